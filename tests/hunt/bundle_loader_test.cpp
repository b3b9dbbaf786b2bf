// Downloading the tracked ghost's model package: its address, the three tries
// in a row and what a failure leaves, against a loopback server.
#include "map/support/map_fixture.h"

#include "engine/base/log.h"

#include <random>

namespace skv::test {
namespace {

const std::string kGhost = "the housekeeper_0_120_N1_1_10";

// Points the package address at the loopback server and tracks a ghost, without choosing a plan. A
// download begins only when a test calls Plan.
class Bundles : public MapScene {
protected:
    void SetUp() override {
        // A random suffix gives each run its own data directory, so nothing stored by another run
        // is found.
        std::random_device random;
        dir = std::filesystem::temp_directory_path() /
              ("skv-bundle-test-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        ClientSettings s;
        s.DataDir = dir;
        s.PackageContainerUrl = server.BaseUrl() + "/skelvora-android/";
        // Has to reach the server exactly as written: the %2B must be neither decoded nor encoded
        // a second time.
        s.PackageAccessQuery = "?sv=2&sig=abc%2B";
        // Made before the base set-up, so the scene is built on a context with these settings.
        game = std::make_unique<GameContext>(s);
        context = game.get();
        MapScene::SetUp();
        UntilFirstImage();
        Connection& c = Controller();
        auto profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerName = "me";
        c.Player.Gamer = profile;
        c.Tracking.GhostInTrack.GhostId = kGhost;
        c.Battle.TrackGhost = true;
    }
    void TearDown() override {
        // With an error code given, a failed removal is ignored instead of throwing out of the
        // tear-down.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // The same server also delivers the map's images, so only targets under the package path are
    // counted.
    std::vector<std::string> PackageRequests() {
        std::vector<std::string> out;
        for (const std::string& t : server.Targets())
            if (t.starts_with("/skelvora-android/")) out.push_back(t);
        return out;
    }
    void Plan(const std::string& plan) {
        ActionToTake a = MakeAction(actions::LoadSkelvoraBundle, std::nullopt, plan);
        (*Controller().Actions.Find(actions::LoadSkelvoraBundle.Text))(Controller(), a);
    }
    bool Settled(size_t requests) {
        // Two waits, because the server notes a request before the client has its answer. The
        // second lets the answer come in, and a retry with it.
        return FramesUntil([&] { return PackageRequests().size() >= requests; }) &&
               FramesUntil([&] { return http.Pending() == 0; });
    }

    std::filesystem::path dir;
    std::unique_ptr<GameContext> game;
};

TEST_F(Bundles, AFailedPackageIsTriedThreeTimesInARowThenTheNextPlanOnce) {
    server.SetMode(ImageServer::Mode::ServerError);
    Plan("BGR_Mirror");
    ASSERT_TRUE(Settled(3));
    // Time for a fourth request to appear, if one were made.
    Frames(30);
    const auto tries = PackageRequests();
    ASSERT_EQ(tries.size(), 3u);
    for (const std::string& t : tries)
        EXPECT_EQ(t, "/skelvora-android/the_housekeeper_bgr_mirror?sv=2&sig=abc%2B");
    Connection& c = Controller();
    // Two for three tries: the counter stands for the repeats, 0 to 1 to 2, and at 2 a failure is
    // not followed by another try.
    EXPECT_EQ(c.Tracking.NoErrorLoadingSkelvoraBundle, 2);
    EXPECT_FALSE(c.Battle.BundleReady);
    EXPECT_EQ(c.Tracking.GhostInTrack.AnimationPlan, "BGR_Mirror");

    // The counter stays: the next plan is tried once.
    Plan("RBG");
    ASSERT_TRUE(Settled(4));
    Frames(30);
    EXPECT_EQ(PackageRequests().size(), 4u);
    EXPECT_EQ(PackageRequests().back(), "/skelvora-android/the_housekeeper_rbg?sv=2&sig=abc%2B");
    EXPECT_EQ(c.Tracking.NoErrorLoadingSkelvoraBundle, 2);
}

TEST_F(Bundles, BytesThatAreNoPackageBuildNothingAndResetTheCounter) {
    server.SetMode(ImageServer::Mode::Image); // a PNG, not a glTF binary
    Connection& c = Controller();
    // Starts above zero, so that the reset by a finished download can be seen.
    c.Tracking.NoErrorLoadingSkelvoraBundle = 1;
    Plan("GRB");
    ASSERT_TRUE(Settled(1));
    Frames(5);
    EXPECT_EQ(c.Tracking.NoErrorLoadingSkelvoraBundle, 0) << "the download itself worked";
    EXPECT_FALSE(c.Battle.BundleReady);
    EXPECT_EQ(c.Tracking.SkelvoraBattleScene, nullptr);
    EXPECT_EQ(PackageRequests().size(), 1u) << "not tried again";
}

TEST_F(Bundles, APlanWithNoGhostTrackedFetchesNothing) {
    // The plan action still runs its handler, which must stop before any request when no ghost is
    // being tracked.
    Controller().Battle.TrackGhost = false;
    Plan("GRB");
    Frames(10);
    EXPECT_TRUE(PackageRequests().empty());
}

} // namespace
} // namespace skv::test
