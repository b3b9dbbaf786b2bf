// UI routing, animator, physics rays and the headless audio device.
#include "engine/anim/animator.h"
#include "engine/app/engine.h"
#include "engine/audio/audio_source.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_input.h"
#include "engine/ui/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skv {
namespace {

// Packs both anchors in one vector: x and y are the minimum corner, z and w the maximum, as
// fractions of the parent. y grows downwards, so {0, 0.25, 1, 0.75} in a parent 960 high covers
// 240..720. The scene owns the object; a null parent puts it at the top level.
GameObject& UiObject(Scene& s, const char* name, GameObject* parent, glm::vec4 anchors) {
    GameObject& o = s.CreateObject(name, parent);
    auto& rt = o.AddComponent<RectTransform>();
    rt.AnchorMin = {anchors.x, anchors.y};
    rt.AnchorMax = {anchors.z, anchors.w};
    return o;
}

TEST(UiInput, TapClicksTheTopmostButtonOnly) {
    Scene scene("ui");
    GameObject& canvas = UiObject(scene, "Canvas", nullptr, {0, 0, 1, 1});
    GameObject& under = UiObject(scene, "Under", &canvas, {0, 0, 1, 0.5f});
    int underClicks = 0, overClicks = 0;
    under.AddComponent<Button>().Listeners.push_back([&] { ++underClicks; });
    // Covers y 240..960 and so overlaps the lower button, which covers 0..480, between 240 and
    // 480. As the later sibling it lies on top there.
    GameObject& over = UiObject(scene, "Dialog", &canvas, {0, 0.25f, 1, 1});
    // The image is what makes the dialog catch taps. It has no listener, so a tap on it is
    // swallowed rather than passed to the button below.
    over.AddComponent<Image>();
    // Its anchors are fractions of the dialog, not of the screen: the dialog is 720 high, so the
    // button starts at 240 + 360 = 600.
    GameObject& ok = UiObject(scene, "Ok", &over, {0.5f, 0.5f, 1, 1});
    ok.AddComponent<Button>().Listeners.push_back([&] { ++overClicks; });
    GameObject& label = UiObject(scene, "Label", &ok, {0, 0, 1, 1});
    label.AddComponent<Text>().Value = "OK";
    scene.Activate();

    Input input;
    UiInput ui;
    // Press and release are both queued before Process runs, so one call has to handle a whole
    // tap.
    auto tap = [&](glm::vec2 p) {
        input.PointerDown(p);
        input.PointerUp(p);
        ui.Process(scene, input);
    };
    tap({100, 100}); // only the lower button is there
    tap({100, 300}); // the dialog's image covers the lower button
    tap({400, 800}); // the label belongs to the OK button
    EXPECT_EQ(underClicks, 1);
    EXPECT_EQ(overClicks, 1);

    ok.GetComponent<Button>()->Interactable = false;
    tap({400, 800});
    over.SetActive(false);
    tap({100, 300});
    EXPECT_EQ(overClicks, 1) << "a disabled button ignores taps";
    EXPECT_EQ(underClicks, 2) << "a hidden dialog no longer covers";

    // Press on one button, release elsewhere: no click.
    input.PointerDown({100, 100});
    // The press was on the lower button, which ends at 480. The release at 900 is outside it, and
    // the hidden dialog is not there to receive it either.
    input.PointerUp({100, 900});
    ui.Process(scene, input);
    EXPECT_EQ(underClicks, 2);
}

TEST(UiInput, TypingGoesToTheFocusedField) {
    Scene scene("ui");
    GameObject& canvas = UiObject(scene, "Canvas", nullptr, {0, 0, 1, 1});
    GameObject& o = UiObject(scene, "Pass", &canvas, {0, 0, 1, 0.2f});
    auto& field = o.AddComponent<InputField>();
    field.CharacterLimit = 4;
    field.Content = ContentType::Password;
    scene.Activate();

    Input input;
    UiInput ui;
    // This text is dropped, not kept for later: it does not show up in the value once the field
    // gets focus below.
    input.TypeText("ignored");
    ui.Process(scene, input);
    EXPECT_EQ(field.Value, "") << "no field has focus yet";
    input.PointerDown({10, 10});
    input.PointerUp({10, 10});
    // Tap and text arrive in the same Process call, so focus has to be set before the characters
    // are applied. With a limit of 4, "a", "é", "b" and "c" go in, "d", "e" and "f" are refused,
    // the backspace takes "c", and "X" fills the free place. The literal is split because "bcdef"
    // would otherwise be read as more hex digits.
    input.TypeText("a\xC3\xA9"
                   "bcdef\bX");
    ui.Process(scene, input);
    EXPECT_TRUE(field.IsFocused());
    EXPECT_EQ(field.Value, "a\xC3\xA9"
                           "bX")
        << "limit counts characters, backspace removes one";
    // One bullet for each character, not for each byte: the value has four characters in five
    // bytes.
    EXPECT_EQ(field.DisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    input.TypeText("\n");
    ui.Process(scene, input);
    EXPECT_FALSE(field.IsFocused());
}

// A panel with a list of 30 rows, 60 apart, in a view 480 high: the rows
// reach 1310 past its bottom.
struct ListScene {
    Scene scene{"list"};
    GameObject* view = nullptr;
    // One counter for each row. The row listeners capture this and write here, so a ListScene has
    // to stay where it was built.
    std::vector<int> clicks = std::vector<int>(30, 0);
    int panelTaps = 0;

    ListScene() {
        GameObject& canvas = UiObject(scene, "Canvas", nullptr, {0, 0, 1, 1});
        GameObject& panel = UiObject(scene, "Panel", &canvas, {0, 0, 1, 1});
        panel.AddComponent<Image>();
        view = &UiObject(scene, "View", &panel, {0, 0.25f, 1, 0.75f}); // y 240..720
        // The scroll view refers to its content by name, and the object with that name is created
        // on the next line.
        view->AddComponent<ScrollRect>().Content = "Content";
        GameObject& content = UiObject(scene, "Content", view, {0, 0, 1, 1});
        for (int i = 0; i < 30; ++i) {
            GameObject& row =
                UiObject(scene, ("Row" + std::to_string(i)).c_str(), &content, {0, 0, 1, 0});
            // Both vertical anchors are 0, so the offsets are distances from the content's top
            // edge. Row 6 covers 360..410 there, which is 600..650 on the screen before any
            // scrolling. The last row ends at 29 * 60 + 50 = 1790, and 1790 - 480 gives the 1310
            // of overflow.
            row.GetComponent<RectTransform>()->OffsetMin = {0.0f, 60.0f * i};
            row.GetComponent<RectTransform>()->OffsetMax = {0.0f, 60.0f * i + 50.0f};
            row.AddComponent<Button>().Listeners.push_back([this, i] { ++clicks[i]; });
        }
        scene.Activate();
    }
    ScrollRect& Scroll() { return *view->GetComponent<ScrollRect>(); }
    // Gives the row's top edge on the screen, with scrolling included, so tests can compare where
    // a row really lies.
    float RowTop(int i) {
        return ScreenRectOf(*scene.FindOrNull("/Canvas/Panel/View/Content/Row" + std::to_string(i)))
            .Min.y;
    }
};

TEST(ScrollRect, ADragMovesTheListWithTheFingerWithinItsClampsAndClicksNothing) {
    ListScene list;
    Input input;
    UiInput ui;
    EXPECT_FLOAT_EQ(list.Scroll().Overflow(), 1310.0f);
    EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), 0.0f);
    // Sends the finger along in ten equal moves and processes them all in one call, as when
    // several pointer events arrive within a frame.
    auto drag = [&](glm::vec2 from, glm::vec2 to) {
        input.PointerDown(from);
        for (int step = 1; step <= 10; ++step)
            input.PointerMove(from + (to - from) * (step / 10.0f));
        input.PointerUp(to);
        ui.Process(list.scene, input);
    };
    // Up by 300 from row 6: the rows follow exactly, and row 6 is not clicked.
    drag({270, 600}, {270, 300});
    EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), 300.0f);
    // Row 0 starts at the view's top, 240, and moves up by the 300 scrolled.
    EXPECT_NEAR(list.RowTop(0), -60.0f, 0.01f);
    // The normalised position is 1 at the top and 0 at the end, so 300 of 1310 gives about 0.771.
    EXPECT_NEAR(list.Scroll().VerticalNormalizedPosition, 1.0f - 300.0f / 1310.0f, 1e-5);
    EXPECT_EQ(std::count(list.clicks.begin(), list.clicks.end(), 0), 30) << "a drag is no tap";

    // A tap reaches the row that now lies there; the rows scrolled above the
    // view are clipped away: a tap there lands on the panel.
    auto tap = [&](glm::vec2 p) {
        input.PointerDown(p);
        input.PointerUp(p);
        ui.Process(list.scene, input);
    };
    tap({270, 250});
    EXPECT_EQ(list.clicks[5], 1) << "row 5 spans 240..290 now";
    EXPECT_EQ(UiHitTest(list.scene, {270, 100}), list.scene.FindOrNull("/Canvas/Panel"))
        << "row 2 lies at 60..110, outside the view";
    tap({270, 100});
    EXPECT_EQ(list.clicks[2], 0);

    // The clamps: the end, then the top.
    drag({270, 700}, {270, -4000});
    // The finger travels 4700 upwards, far more than the 1310 there is to scroll, and the list
    // stops at its end.
    EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), 1310.0f);
    EXPECT_FLOAT_EQ(list.Scroll().VerticalNormalizedPosition, 0.0f);
    EXPECT_NEAR(list.RowTop(29), 720.0f - 50.0f, 0.01f) << "the last row ends at the view's bottom";
    drag({270, 250}, {270, 5000});
    EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), 0.0f);
    EXPECT_NEAR(list.RowTop(0), 240.0f, 0.01f);
    // A small wobble is still a tap.
    input.PointerDown({270, 245});
    // The finger moves by (3, 4), a distance of 5, which still counts as a tap, so the row is
    // clicked.
    input.PointerMove({273, 249});
    input.PointerUp({273, 249});
    ui.Process(list.scene, input);
    EXPECT_EQ(list.clicks[0], 1);
    EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), 0.0f);
}

TEST(ScrollRect, TheWheelOverTheListScrollsItAndCodeSendsItBackToTheTop) {
    ListScene list;
    Input input;
    UiInput ui;
    struct Case {
        float Wheel;
        glm::vec2 At;
        float Scrolled;      // after the wheel
        float LeftForOthers; // what the rest of the game reads of it
    };
    // The rows run in order on one list, so each starts where the last one stopped: 0, 120, 60,
    // 60, then 0. A notch moves the list by 60, so the last case asks for 60 - 300 and is clamped.
    const Case cases[] = {
        {-2.0f, {270, 400}, 120.0f, 0.0f}, // two notches down over the list
        {1.0f, {270, 400}, 60.0f, 0.0f},   // one back up
        {-3.0f, {270, 100}, 60.0f, -3.0f}, // over the panel's header: not the list's
        {5.0f, {270, 700}, 0.0f, 0.0f},    // past the top: clamped
    };
    for (const Case& c : cases) {
        input.Scroll(c.Wheel, c.At);
        // BeginFrame has to come between the wheel event and Process: it makes the wheel part of
        // the current frame. Process then takes the share that belongs to a list, and what remains
        // is read below.
        input.BeginFrame();
        ui.Process(list.scene, input);
        EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), c.Scrolled) << c.Wheel << " at " << c.At.y;
        EXPECT_FLOAT_EQ(input.ScrollThisFrame(), c.LeftForOthers) << c.Wheel;
    }
    // A pinch has no point: it is nobody's wheel.
    input.Scroll(-2.0f);
    input.BeginFrame();
    ui.Process(list.scene, input);
    EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), 0.0f);

    // Code: the normalised position, applied in the frame (a grid shown
    // again), and a velocity towards the top (the leaderboard's spring).
    list.Scroll().ScrollBy(900.0f);
    list.Scroll().VerticalNormalizedPosition = 1.0f;
    list.scene.Update(0.016f);
    EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), 0.0f);
    list.Scroll().ScrollBy(900.0f);
    list.Scroll().Velocity = {0.0f, 1000.0f};
    // At 1000 a second, 0.016 s would move the list by 16, yet it must be at the top after this
    // one update. A velocity thus works as a request to go to that end.
    list.scene.Update(0.016f);
    EXPECT_FLOAT_EQ(list.Scroll().Scrolled(), 0.0f);
    // Rows removed: the list fits and lies at the top whatever was asked.
    list.Scroll().ScrollBy(900.0f);
    for (int i = 5; i < 30; ++i)
        list.scene.FindOrNull("/Canvas/Panel/View/Content/Row" + std::to_string(i))
            ->SetActive(false);
    // Hidden rows no longer count towards the height. The five left reach 4 * 60 + 50 = 290, which
    // fits in the view's 480.
    list.scene.Update(0.016f);
    EXPECT_FLOAT_EQ(list.Scroll().Overflow(), 0.0f);
    EXPECT_NEAR(list.RowTop(0), 240.0f, 0.01f);
}

TEST(ScrollRect, AListStackedUpwardsRestsAtItsNewestLineAndDragsDownToTheOldest) {
    // A chat: 20 lines of 40 from the view's bottom upwards, the newest last.
    Scene scene("chat");
    GameObject& canvas = UiObject(scene, "Canvas", nullptr, {0, 0, 1, 1});
    GameObject& view = UiObject(scene, "View", &canvas, {0, 0.5f, 1, 1}); // y 480..960
    auto& scroll = view.AddComponent<ScrollRect>();
    scroll.Content = "Lines";
    GameObject& lines = UiObject(scene, "Lines", &view, {0, 0, 1, 1});
    for (int i = 0; i < 20; ++i) {
        auto& rt = *UiObject(scene, ("Line" + std::to_string(i)).c_str(), &lines, {0, 1, 1, 1})
                        .GetComponent<RectTransform>();
        rt.OffsetMin = {0.0f, -40.0f * (20 - i)};
        rt.OffsetMax = {0.0f, -40.0f * (19 - i)};
    }
    scene.Activate();
    const auto top = [&](int i) {
        return ScreenRectOf(*scene.FindOrNull("/Canvas/View/Lines/Line" + std::to_string(i))).Min.y;
    };
    EXPECT_FLOAT_EQ(scroll.Overflow(), 320.0f) << "800 of lines in a view of 480";
    // The newest line in view: the end, where a new line springs the view.
    scroll.Velocity = {0.0f, -1000.0f};
    scene.Update(0.016f);
    EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition, 0.0f);
    EXPECT_NEAR(top(19), 920.0f, 0.01f);
    // The finger moves down: older lines come down into view, up to the first.
    Input input;
    UiInput ui;
    input.PointerDown({270, 600});
    input.PointerMove({270, 800});
    input.PointerMove({270, 960});
    input.PointerUp({270, 960});
    ui.Process(scene, input);
    EXPECT_FLOAT_EQ(scroll.Scrolled(), -320.0f);
    EXPECT_NEAR(top(0), 480.0f, 0.01f) << "the oldest line at the view's top";
    EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition, 1.0f);
}

TEST(Animator, PlaysTriggersAndReportsStateExit) {
    Scene scene("a");
    auto& anim = scene.CreateObject("A").AddComponent<Animator>();
    // Each state gives its name, its length in seconds, whether it loops and the state that
    // follows it. Open moves on to Idle by itself, while Coin stays finished until something else
    // happens.
    anim.States = {
        {"Idle", 1.0f, true, ""}, {"Coin", 0.5f, false, ""}, {"Open", 1.0f, false, "Idle"}};
    anim.Transitions = {{"Show", "", "Open"}};
    anim.DefaultState = "Idle";
    std::vector<std::string> left;
    anim.OnStateExit = [&](int, const std::string& s) { left.push_back(s); };
    scene.Activate();
    scene.Update(0.25f);
    EXPECT_EQ(anim.CurrentState(), "Idle");
    EXPECT_NEAR(anim.NormalizedTime(), 0.25f, 1e-5);

    // The last argument is the starting point as a fraction of the state, not in seconds: 0.05
    // plus 0.2 s of a 0.5 s state gives the 0.45 below.
    anim.Play("Coin", 0, 0.05f);
    scene.Update(0.2f);
    EXPECT_NEAR(anim.NormalizedTime(), 0.45f, 1e-5);
    EXPECT_FALSE(anim.IsFinished());
    scene.Update(0.5f);
    EXPECT_TRUE(anim.IsFinished());

    anim.SetTrigger("Show");
    // An update with no time is enough to act on the trigger, so Open starts from its beginning
    // and the full second below brings it exactly to its end.
    scene.Update(0.0f);
    EXPECT_EQ(anim.CurrentState(), "Open");
    scene.Update(1.0f);
    EXPECT_EQ(anim.CurrentState(), "Idle") << "a finished state moves to its next";
    // Every way of leaving a state is reported: Idle was left through Play, Coin through the
    // trigger and Open by running out.
    EXPECT_EQ(left, (std::vector<std::string>{"Idle", "Coin", "Open"}));

    anim.Play("NoSuchState");
    EXPECT_EQ(anim.CurrentState(), "Idle");
}

TEST(Physics, RayFromOrthographicCameraHitsTheBoxUnderThePoint) {
    Scene scene("p");
    GameObject& cam = scene.CreateObject("Cam");
    cam.GetTransform().LocalPosition = {0, 100, 0};
    cam.GetTransform().LocalRotation = EulerDegrees(-90, 0, 0); // looking down
    auto& camera = cam.AddComponent<Camera>();
    camera.OrthographicSize = 10;
    GameObject& near = scene.CreateObject("Near");
    near.GetTransform().LocalPosition = {3, 1, -2};
    near.AddComponent<BoxCollider>();
    GameObject& ground = scene.CreateObject("Ground");
    ground.AddComponent<BoxCollider>().Size = {100, 0.1f, 100};
    scene.Activate();

    const glm::vec2 screen{540, 960};
    // Projects the box's position to a pixel and turns that pixel back into a ray below, so the
    // two conversions are checked against each other.
    const glm::vec2 p = WorldToScreenPoint(camera, near.WorldPosition(), screen);
    auto hit = Raycast(scene, ScreenPointToRay(camera, p, screen));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->Object, &near) << "the nearer box wins";
    // The ray starts on the near plane (0.3), the box top is at y = 1.5.
    EXPECT_NEAR(hit->Distance, 100 - 0.3f - 1.5f, 1e-3);

    auto elsewhere = Raycast(scene, ScreenPointToRay(camera, {10, 10}, screen));
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->Object, &ground);
    // An inactive object no longer stops the ray, so the same pixel now reaches the ground behind
    // it.
    near.SetActive(false);
    EXPECT_EQ(Raycast(scene, ScreenPointToRay(camera, p, screen))->Object, &ground);
}

TEST(Audio, HeadlessPlaybackAdvancesWithTimeAndStopsAtTheEnd) {
    Engine engine({.AssetsDir = SKV_TEST_DATA_DIR "/assets", .VirtualTime = true});
    // The scene shares the engine's services, so the source it creates plays on the same audio
    // device that the test moves forward by hand.
    Scene scene("s", &engine.GetServices());
    auto& source = scene.CreateObject("Me").AddComponent<AudioSource>();
    scene.Activate();
    // 11025 samples of one channel at 11025 a second: the clip lasts exactly one second, so
    // seconds and samples are easy to convert below.
    auto clip = engine.Audio().CreateClip("Peer", 11025, 1, 11025, false);
    const std::vector<float> samples(100, 0.5f);
    // From 11000 there is room for 25 of the 100 samples. A partial write counts as success; a
    // write that starts at the very end does not.
    EXPECT_TRUE(clip->SetData(samples, 11000));
    EXPECT_FALSE(clip->SetData(samples, 11025)) << "nothing fits past the end";
    std::vector<float> out(30);
    // The clip has 15 samples left from 11010, so out[0] is sound and out[20] lies past the end.
    clip->GetData(out, 11010);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[20], 0.0f) << "reads past the end are silence";

    source.SetClip(clip);
    source.Play();
    engine.Audio().Advance(0.5);
    EXPECT_TRUE(source.IsPlaying());
    // Half a second is 5512.5 samples, hence the tolerance of 1.
    EXPECT_NEAR(source.TimeSamples(), 5512, 1);
    source.Pause();
    engine.Audio().Advance(0.2);
    EXPECT_NEAR(source.TimeSamples(), 5512, 1);
    source.UnPause();
    // The pause added nothing, so the position would be 0.5 + 0.6 = 1.1 seconds, past the end of
    // the clip.
    engine.Audio().Advance(0.6);
    EXPECT_FALSE(source.IsPlaying());
}

} // namespace
} // namespace skv
