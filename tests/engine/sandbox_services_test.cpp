// The sandbox store's purchase sheet and the sandbox video player over a
// scene: what shows, what each button answers, and the clip that plays out.
#include "engine/app/engine.h"
#include "engine/platform/purchases.h"
#include "engine/platform/rewarded_videos.h"
#include "engine/scene/scene.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_input.h"
#include "engine/ui/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skv {
namespace {

// Listens to both services and turns their callbacks into lines of text in one list, so a test can
// check what was heard, and in what order, by comparing strings.
struct Heard : PurchaseListener, RewardedVideoListener {
    std::vector<std::string> Lines;
    void OnInitialized() override { Lines.push_back("initialized"); }
    void OnInitializeFailed(InitializationFailureReason r) override {
        Lines.push_back("init failed " + std::string(ReasonName(r)));
    }
    void ProcessPurchase(const std::string& id) override { Lines.push_back("bought " + id); }
    void OnPurchaseFailed(const std::string& id, PurchaseFailureReason r) override {
        Lines.push_back("failed " + id + " " + std::string(ReasonName(r)));
    }
    // Readiness adds no line, so it cannot push aside the last line that the tests read with
    // back().
    void OnVideoReady(const std::string&) override {}
    void OnVideoStarted(const std::string& p) override { Lines.push_back("started " + p); }
    void OnVideoFinished(const std::string& p, ShowResult r) override {
        Lines.push_back("ended " + p + " " + ResultName(r));
    }
    void OnVideoError(const std::string& m) override { Lines.push_back("error " + m); }
};

// Runs both sandbox services in a real engine with a loaded scene. The engine is declared first
// and so destroyed last, after the services installed into it and the listener.
class Sandbox : public testing::Test {
protected:
    void SetUp() override {
        // The services go in before the scene loads, so they are already in place when its objects
        // are made.
        store.InstallInto(engine.GetServices());
        videos.InstallInto(engine.GetServices());
        ASSERT_FALSE(engine.Scenes().LoadNow("Keys").IsError());
    }
    // ASSERT_FALSE returns from this helper only: a failed frame ends the loop and marks the test
    // failed, but the calling test goes on.
    void Frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine.Frame(dt).IsError());
    }
    GameObject* At(const std::string& path) { return engine.Scenes().Current()->FindOrNull(path); }
    // A destroyed object can still be found until the frame ends, so finding it is not enough: it
    // must also be active with all its ancestors and not be waiting for removal.
    bool Shown(const std::string& path) {
        GameObject* o = At(path);
        return o && o->ActiveInHierarchy() && !o->IsPendingDestroy();
    }
    // A tap as the window gives it, at the object's centre.
    void Tap(const std::string& path) {
        GameObject* o = At(path);
        ASSERT_NE(o, nullptr) << path;
        const glm::vec2 p = ScreenRectOf(*o).Center();
        // Press and release land on the same point with no frame between them. The two frames that
        // follow let the tap and its effects run before the test looks.
        engine.GetInput().PointerDown(p);
        engine.GetInput().PointerUp(p);
        Frames(2);
    }

    Engine engine{{.AssetsDir = SKV_TEST_DATA_DIR "/assets", .VirtualTime = true}};
    SandboxPurchaseService store;
    SandboxVideoService videos;
    Heard heard;
};

TEST_F(Sandbox, TheSheetAsksThePlayerAndAnswersConfirmOrCancel) {
    store.Initialize({{"coins_3k", true}, {"coins_16k", true}}, &heard);
    EXPECT_FALSE(store.IsInitialized()) << "the answer comes on a frame";
    Frames(1);
    ASSERT_EQ(heard.Lines, std::vector<std::string>{"initialized"});
    EXPECT_FALSE(store.FindProduct("coins_99k"));
    ASSERT_TRUE(store.FindProduct("coins_3k")->AvailableToPurchase);

    store.InitiatePurchase("coins_3k");
    Frames(1);
    const std::string sheet = std::string("/") + SandboxPurchaseService::kSheetName;
    ASSERT_TRUE(Shown(sheet));
    EXPECT_EQ(At(sheet + "/Sheet/Product")->GetComponent<Text>()->Value, "coins_3k");
    // The point hits the root of the sheet and none of its parts, which shows that the root itself
    // covers the scene there.
    EXPECT_EQ(UiHitTest(*engine.Scenes().Current(), {270, 100}), At(sheet))
        << "the game under the sheet takes no taps";
    // The second request is answered at once, with no frame in between, and the first sheet stays
    // open to be confirmed below.
    store.InitiatePurchase("coins_16k");
    EXPECT_EQ(heard.Lines.back(), "failed coins_16k ExistingPurchasePending");
    Tap(sheet + "/Sheet/Confirm");
    EXPECT_EQ(heard.Lines.back(), "bought coins_3k");
    EXPECT_FALSE(Shown(sheet));
    // A bought product stays pending after the listener has heard of it, until it is confirmed by
    // id.
    EXPECT_EQ(store.Pending(), std::vector<std::string>{"coins_3k"});
    store.ConfirmPendingPurchase("coins_3k");
    EXPECT_TRUE(store.Pending().empty());

    store.InitiatePurchase("coins_16k");
    Frames(1);
    Tap(sheet + "/Sheet/Cancel");
    EXPECT_EQ(heard.Lines.back(), "failed coins_16k UserCancelled");
    EXPECT_FALSE(Shown(sheet));
    // Counts the coins_3k purchase, the coins_16k one refused while the sheet was open, and the
    // coins_16k one cancelled: a refused request counts too.
    EXPECT_EQ(store.PurchasesStarted(), 3);
}

TEST_F(Sandbox, EscapeCancelsTheSheet) {
    store.Initialize({{"coins_3k", true}}, &heard);
    Frames(1);
    store.InitiatePurchase("coins_3k");
    Frames(1);
    // The key is down for one whole frame and up for the next, so the engine sees both the press
    // and the release.
    engine.GetInput().SetKey(Key::Escape, true);
    Frames(1);
    engine.GetInput().SetKey(Key::Escape, false);
    Frames(1);
    EXPECT_EQ(heard.Lines.back(), "failed coins_3k UserCancelled");
}

TEST_F(Sandbox, TheVideoPlaysItsClipToTheEndOrIsSkippedOrClosed) {
    const std::string player = std::string("/") + SandboxVideoService::kPlayerName;
    videos.AddListener(&heard);
    EXPECT_FALSE(videos.IsReady("Ads")) << "no game id yet";
    // Five digits leave the service not ready, but they do not block the later call with seven.
    videos.Initialize("12345", false);
    EXPECT_FALSE(videos.IsReady("Ads")) << "a game id is 7 digits";
    videos.Initialize("1234567", false);
    ASSERT_TRUE(videos.IsReady("Ads"));

    videos.Show("Ads");
    EXPECT_FALSE(videos.IsReady("Ads")) << "one at a time";
    Frames(1);
    ASSERT_TRUE(Shown(player));
    // This pointer belongs to the open player, so it is last used before the clip ends and the
    // player goes away.
    auto* clip = At(player + "/Clip")->GetComponent<RawImage>();
    ASSERT_GT(clip->Width(), 0);
    const auto first = clip->Version();
    // Thirty frames of 0.1 s are about 3 s, and the clip is still running. Forty more bring it to
    // about 7 s, past its end, so a clip of another length may need other counts here.
    Frames(30, 0.1f);
    EXPECT_NE(clip->Version(), first) << "the clip moves";
    EXPECT_EQ(heard.Lines.back(), "started Ads");
    Frames(40, 0.1f);
    EXPECT_EQ(heard.Lines.back(), "ended Ads Finished");
    Frames(1);
    EXPECT_FALSE(Shown(player));

    // Each Show follows a video that has ended, since only one may run at a time. Skip and Close
    // both stop the clip early but are told apart by their results.
    videos.Show("Ads");
    Frames(2);
    Tap(player + "/Skip");
    EXPECT_EQ(heard.Lines.back(), "ended Ads Skipped");
    videos.Show("Ads");
    Frames(2);
    Tap(player + "/Close");
    EXPECT_EQ(heard.Lines.back(), "ended Ads Failed");

    // The error is heard inside Show, without a frame. It is spent by that one call: the last Show
    // below opens the player again, or Tap would not find its Skip button.
    videos.ErrorNext = "no fill";
    videos.Show("Ads");
    EXPECT_EQ(heard.Lines.back(), "error no fill");
    videos.Available = false;
    EXPECT_FALSE(videos.IsReady("Ads"));
    // The video still opens and is skipped after this, so the silence comes from the removed
    // listener and not from a video that never ran.
    videos.RemoveListener(&heard);
    videos.Available = true;
    videos.Show("Ads");
    Frames(2);
    Tap(player + "/Skip");
    EXPECT_EQ(heard.Lines.back(), "error no fill") << "a listener gone hears nothing";
}

} // namespace
} // namespace skv
