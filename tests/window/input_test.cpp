// The keyboard and wheel as a player uses them, through real SDL events into
// the window's event pump (SDL's offscreen driver): Escape closes the topmost
// panel, Tab and Shift+Tab walk a form's fields, Enter submits it, the wheel
// changes nothing where the game has no zoom, a mouse drag is one touch
// carrying each frame's movement, and both scroll a list under the pointer.
#include "engine/app/engine.h"
#include "engine/physics/physics.h"
#include "engine/resources/resources.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "window/screenshot.h"
#include "window/support/suite_window.h"
#include "window/window.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace skv {
namespace {

// Tests push SDL events into the queue, let the window pump them into the engine's input, run
// frames of a sixtieth of a second and then read widgets, touches or pixels. The window and art
// are shared by the whole suite, while Load builds a fresh engine and scene. Push only queues: an
// event has no effect until a pump and a frame follow, which Key, Type and Click do themselves.
// Load must come first in a test, because the other helpers reach through engine_.
class WindowInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::OpenSuiteWindow(art_, window_); }
    static void TearDownTestSuite() { testing::CloseSuiteWindow(art_, window_); }

    void Load(const std::string& assets, const std::string& scene) {
        // Without a window nothing can be pumped, so no engine is built. A failed ASSERT in a
        // helper returns from that helper only, not from the test that called it.
        ASSERT_NE(window_, nullptr);
        engine_ = std::make_unique<Engine>(EngineOptions{.AssetsDir = assets, .VirtualTime = true});
        auto loaded = engine_->Scenes().LoadNow(scene);
        ASSERT_FALSE(loaded.IsError()) << loaded.GetError().Message;
        Frames(2);
    }
    void TearDown() override {
        // The focused field is found without going through the engine, yet it belongs to the
        // scene, so the focus is given up while the field still exists, before the engine goes.
        if (auto* f = FocusedInputField()) f->Deselect();
        engine_.reset();
        // SDL's event queue belongs to the whole process; what a test leaves in it would otherwise
        // be pumped into the next test's engine.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // Pumps what was pushed, then runs frames as the client's loop does.
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Pumping before the frame lets that same frame act on the events just pushed.
            window_->Pump(engine_->GetInput());
            ASSERT_FALSE(engine_->Frame(1.0f / 60).IsError());
        }
    }

    // Takes a copy, so callers can change their event and push it again. It is static so that the
    // tests' lambdas can call it without capturing anything.
    static void Push(SDL_Event e) {
        e.common.timestamp = SDL_GetTicks();
        // SDL returns 1 only for an event it has queued; 0 means that a filter dropped it, which
        // has to fail here too.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // A key pressed and released, as one frame sees it.
    void Key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        Push(e);
        // The frame between press and release lets the game see the key held once; the release
        // then reuses the event with its key and modifiers.
        Frames();
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        Push(e);
        Frames();
    }
    void Type(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // The event has a fixed buffer of 32 bytes, so one call carries at most 31 bytes of text
        // and cuts off the rest.
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        Push(e);
        Frames();
    }
    // A left click at a canvas point (the offscreen window is canvas-sized).
    void Click(glm::vec2 at) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.x = static_cast<int>(at.x);
        e.button.y = static_cast<int>(at.y);
        // Press and release are queued together and reach the game in a single frame, unlike those
        // of Key. Fractions of the point are cut off: 123.7 becomes 123.
        Push(e);
        e.type = SDL_MOUSEBUTTONUP;
        e.button.state = SDL_RELEASED;
        Push(e);
        Frames();
    }
    // The path must exist, since the object is used without a null check.
    glm::vec2 CentreOf(const std::string& path) { return ScreenRectOf(*At(path)).Center(); }

    GameObject* At(const std::string& path) {
        return engine_->Scenes().Current()->FindOrNull(path);
    }
    // A missing object counts as not visible, so a mistyped path would satisfy an EXPECT_FALSE;
    // the tests also expect the same path to be visible at some point or click inside it.
    bool Visible(const std::string& path) {
        GameObject* o = At(path);
        return o && o->ActiveInHierarchy();
    }
    InputField* Field(const std::string& name) {
        return At("/Canvas/Form/" + name)->GetComponent<InputField>();
    }
    // Gives a name even when nothing has the focus, so a failed comparison prints something
    // readable.
    std::string Focused() {
        InputField* f = FocusedInputField();
        return f ? f->Owner().Name() : "(none)";
    }

    static Resources* art_;
    static Window* window_;
    std::unique_ptr<Engine> engine_;
};

// Static because the suite's set-up runs before any fixture object exists.
Resources* WindowInput::art_ = nullptr;
Window* WindowInput::window_ = nullptr;

TEST_F(WindowInput, TabAndShiftTabWalkTheFormsFieldsAndEnterSubmitsIt) {
    Load(std::string(SKV_TEST_DATA_DIR) + "/assets", "Keys");
    Click(CentreOf("/Canvas/Form/Name"));
    ASSERT_EQ(Focused(), "Name");
    Type("wisp");
    EXPECT_EQ(Field("Name")->Value, "wisp");
    Key(SDLK_TAB);
    EXPECT_EQ(Focused(), "Password");
    EXPECT_EQ(At("/Canvas/Echo")->GetComponent<Text>()->Value, "wisp")
        << "leaving a field ends its edit, as a tap elsewhere does";
    Type("boo");
    EXPECT_EQ(Field("Password")->Value, "boo") << "typed text follows the focus";
    Key(SDLK_TAB);
    EXPECT_EQ(Focused(), "Email");
    Key(SDLK_TAB);
    EXPECT_EQ(Focused(), "Name") << "Tab wraps round the form";
    // The order is Name, Password, Email, so going back from Name has to wrap round to the last
    // field.
    Key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_EQ(Focused(), "Email") << "Shift+Tab goes back";
    // Left and right Shift are separate modifier bits, so both are tried.
    Key(SDLK_TAB, KMOD_RSHIFT);
    EXPECT_EQ(Focused(), "Password");
    // Checked just before Enter, so that the message seen afterwards can only come from that key.
    EXPECT_FALSE(Visible("/Canvas/Sent"));
    Key(SDLK_RETURN);
    EXPECT_TRUE(Visible("/Canvas/Sent")) << "Enter in a field clicks the form's submit button";
    EXPECT_EQ(Focused(), "(none)");

    // Nothing focused: Tab starts at the form's first field.
    Key(SDLK_TAB);
    EXPECT_EQ(Focused(), "Name");
}

TEST_F(WindowInput, EnterDoesNotClickADisabledSubmitButton) {
    Load(std::string(SKV_TEST_DATA_DIR) + "/assets", "Keys");
    At("/Canvas/Form/Send")->GetComponent<Button>()->Interactable = false;
    Click(CentreOf("/Canvas/Form/Email"));
    Type("x@example.org");
    // The keypad's Enter has a key code of its own; using it here covers the second way to submit.
    Key(SDLK_KP_ENTER);
    EXPECT_FALSE(Visible("/Canvas/Sent"));
    EXPECT_EQ(Focused(), "(none)") << "Enter still ends the edit";
}

TEST_F(WindowInput, EscapeClosesTheTopmostPanelButNotOneACoverHides) {
    Load(std::string(SKV_TEST_DATA_DIR) + "/assets", "Keys");
    Key(SDLK_ESCAPE);
    EXPECT_FALSE(Visible("/Canvas/Panel")) << "nothing to close: nothing happens";
    Click(CentreOf("/Canvas/Form/Open"));
    ASSERT_TRUE(Visible("/Canvas/Panel"));
    // A box without a back button over the panel: Escape must not reach
    // what the box hides.
    At("/Canvas/Blocker")->SetActive(true);
    Key(SDLK_ESCAPE);
    EXPECT_TRUE(Visible("/Canvas/Panel"));
    EXPECT_TRUE(Visible("/Canvas/Blocker")) << "the box has no way back; it stays";
    // Removing the box with its own button leaves the panel on top, so the same Escape that did
    // nothing before must now close it.
    Click(CentreOf("/Canvas/Blocker/Restart"));
    ASSERT_FALSE(Visible("/Canvas/Blocker"));
    Key(SDLK_ESCAPE);
    EXPECT_FALSE(Visible("/Canvas/Panel")) << "Escape clicked the panel's back button";
}

TEST_F(WindowInput, TheWheelChangesNothingWhereThereIsNoZoom) {
    Load(SKV_ASSETS_DIR, "Showcase");
    Camera* camera = MainCamera(*engine_->Scenes().Current());
    ASSERT_NE(camera, nullptr);
    const float size = camera->OrthographicSize;
    const glm::vec3 where = camera->Owner().WorldPosition();
    // The picture before the wheel moves, for the comparison at the end.
    window_->Draw(engine_->Scenes().Current(), 0.0);
    const auto before = ReadFramebuffer(window_->DrawableSize());

    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 3;
    e.wheel.preciseY = 3.0f;
    SDL_WarpMouseInWindow(nullptr, 270, 300);
    Push(e);
    window_->Pump(engine_->GetInput());
    ASSERT_FALSE(engine_->Frame(1.0f / 60).IsError());
    // Without this check, an unchanged picture could just as well mean that the event was lost on
    // the way.
    EXPECT_FLOAT_EQ(engine_->GetInput().ScrollThisFrame(), 3.0f) << "the wheel reached the game";
    e.wheel.y = -5;
    e.wheel.preciseY = -5.0f;
    Push(e);
    // Several frames, so that a change spread over time would show as well.
    Frames(3);

    EXPECT_EQ(camera->OrthographicSize, size);
    EXPECT_EQ(camera->Owner().WorldPosition(), where);
    window_->Draw(engine_->Scenes().Current(), 0.0);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole pictures byte by
    // byte.
    EXPECT_TRUE(ReadFramebuffer(window_->DrawableSize()) == before)
        << "the picture is the same after the wheel";
}

TEST_F(WindowInput, AMouseDragIsOneTouchCarryingEachFramesMovement) {
    Load(SKV_ASSETS_DIR, "Showcase");
    auto push = [](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        // Motion and button data share the same memory in SDL_Event, so only the part that fits
        // the type is filled in.
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
        }
        Push(e);
    };
    // Held by reference: the checks below read the list again after each frame.
    const auto& touches = engine_->GetInput().Touches();
    push(SDL_MOUSEBUTTONDOWN, 200, 400);
    Frames();
    ASSERT_EQ(touches.size(), 1u);
    // The press sets where the touch starts and is not itself a movement.
    EXPECT_EQ(touches[0].DeltaPosition, glm::vec2(0, 0));
    // Two motions in one frame: their movement adds up.
    push(SDL_MOUSEMOTION, 210, 400);
    push(SDL_MOUSEMOTION, 230, 390);
    Frames();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].Position, glm::vec2(230, 390));
    // From (200, 400) the steps are (10, 0) and (20, -10), which add up to (30, -10); the position
    // is simply the last one.
    EXPECT_EQ(touches[0].DeltaPosition, glm::vec2(30, -10));
    // Held still, the next frame sees no movement.
    Frames();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].DeltaPosition, glm::vec2(0, 0));
    push(SDL_MOUSEBUTTONUP, 230, 390);
    Frames();
    EXPECT_TRUE(touches.empty());
}

TEST_F(WindowInput, TheWheelAndAMouseDragScrollTheListUnderThePointer) {
    Load(SKV_ASSETS_DIR, "Showcase");
    auto* ranks = At("/Canvas/Ranks")->GetComponent<ScrollRect>();
    ASSERT_NE(ranks, nullptr);
    // The furthest the list can scroll. The 120 reached by the wheel below lies within it, so that
    // result is not cut short by the end of the list.
    ASSERT_FLOAT_EQ(ranks->Overflow(), 196.0f) << "seven badges in a view of five";
    const auto viewPixels = [&] {
        window_->Draw(engine_->Scenes().Current(), 0.0);
        const auto all = ReadFramebuffer(window_->DrawableSize());
        std::vector<uint8_t> view;
        // Copies only the list's part of the screen: rows 96 to 419 and columns 12 to 83, 72
        // pixels or 288 bytes a row. The first row starts at byte (96 * 540 + 12) * 4 = 207408.
        // This relies on a screen 540 pixels wide.
        for (int y = 96; y < 420; ++y)
            view.insert(view.end(), all.begin() + (y * 540 + 12) * 4,
                        all.begin() + (y * 540 + 84) * 4);
        return view;
    };
    const auto atTop = viewPixels();

    // Two notches down, the pointer over the list.
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -2;
    e.wheel.preciseY = -2.0f;
    // The event itself carries the pointer's place, so the mouse need not be moved over the list
    // first.
    e.wheel.mouseX = 48;
    e.wheel.mouseY = 250;
    Push(e);
    Frames();
    // Two notches give 120, so one notch scrolls by 60.
    EXPECT_FLOAT_EQ(ranks->Scrolled(), 120.0f);
    EXPECT_FLOAT_EQ(engine_->GetInput().ScrollThisFrame(), 0.0f) << "the list took the wheel";
    EXPECT_FALSE(viewPixels() == atTop) << "the drawn list moved";

    // A drag: the badges follow the pointer down, and stop at the top.
    auto push = [](Uint32 type, int x, int y) {
        SDL_Event m{};
        m.type = type;
        if (type == SDL_MOUSEMOTION) {
            m.motion.x = x;
            m.motion.y = y;
            m.motion.state = SDL_BUTTON_LMASK;
        } else {
            m.button.button = SDL_BUTTON_LEFT;
            m.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            m.button.x = x;
            m.button.y = y;
        }
        Push(m);
    };
    push(SDL_MOUSEBUTTONDOWN, 48, 300);
    Frames();
    push(SDL_MOUSEMOTION, 48, 330);
    Frames();
    // The pointer went from 300 to 330, and dragging down scrolls back by as much: 120 - 30 = 90.
    EXPECT_FLOAT_EQ(ranks->Scrolled(), 90.0f);
    push(SDL_MOUSEMOTION, 48, 600);
    push(SDL_MOUSEBUTTONUP, 48, 600);
    Frames();
    // The last motion goes 270 further down, which would give 90 - 270 = -180; the list stops at
    // 0.
    EXPECT_FLOAT_EQ(ranks->Scrolled(), 0.0f);
    EXPECT_TRUE(viewPixels() == atTop) << "back at the top, as drawn at first";
}

TEST_F(WindowInput, TheScreenReadsBackAsRgbOfTheDrawableSize) {
    Load(SKV_ASSETS_DIR, "Showcase");
    window_->Draw(engine_->Scenes().Current(), 0.0);
    auto screen = window_->ReadScreen();
    ASSERT_FALSE(screen.IsError()) << screen.GetError().Message;
    EXPECT_EQ(screen->Size, window_->DrawableSize());
    // Three bytes a pixel and nothing between the rows, which the index in the loop below relies
    // on.
    ASSERT_EQ(screen->Rgb.size(), static_cast<size_t>(screen->Size.x) * screen->Size.y * 3);
    const auto rgba = ReadFramebuffer(window_->DrawableSize());
    // Checks a sample rather than the whole screen. 1013 is no multiple of a 540-pixel row, so the
    // samples move across the columns. Pixel 1013 is compared from byte 3039 of the RGB data and
    // byte 4052 of the RGBA data, whose fourth channel is left out.
    for (size_t p = 0; p < rgba.size() / 4; p += 1013)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(screen->Rgb[p * 3 + c], rgba[p * 4 + c]) << p;
}

} // namespace
} // namespace skv
