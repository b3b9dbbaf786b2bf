// The renderer on a real GL context (SDL's offscreen driver on Mesa, no X
// server): colours, stacking, button looks, pictures from pixels, the map
// plane under the camera, sprite markers, texts, the caret and clipping are
// checked on the pixels read back.
#include "window/renderer.h"

#include "engine/physics/physics.h"
#include "engine/resources/resources.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "engine/ui/raw_image.h"
#include "window/screenshot.h"
#include "window/support/suite_window.h"
#include "window/window.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace skv {
namespace {

// Draws small scenes described in JSON, copies the finished frame out of the window and compares
// single pixels or counts of pixels with what the layout predicts. In the RendererTest fixture,
// Load fills and activates the scene, Draw renders it at a given clock time and stores the frame,
// and At and Drawn look only at that stored copy. A change to the scene therefore shows in the
// checks only after another draw. The window and resources are shared by the whole suite, while
// the scene and the component registry are new for each test. The viewport and screenshot tests at
// the end need no window and stand outside the fixture.
struct Rgba {
    int R, G, B, A;
};

// What the screen shows where nothing is drawn.
constexpr Rgba kBackground{5, 10, 24, 255};

class RendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::OpenSuiteWindow(assets_, window_); }
    static void TearDownTestSuite() { testing::CloseSuiteWindow(assets_, window_); }

    // A fatal failure here makes GoogleTest skip the test body, so tests may use window_ without
    // checking it again. The registry has to be filled before Load, which looks up the component
    // types named in the JSON through it.
    void SetUp() override {
        ASSERT_NE(window_, nullptr);
        RegisterEngineComponents(registry_);
    }

    // Objects are added first and the scene is activated afterwards, once the whole tree is there.
    // The assertion returns only from this helper: after a parse error the test body still runs
    // on, with a scene that was not activated.
    void Load(const std::string& json) {
        auto added = AddObjectsFromJson(scene_, json, registry_);
        ASSERT_FALSE(added.IsError()) << added.GetError().Message;
        scene_.Activate();
    }

    // The time passed in is the clock for things that blink, so a test picks the phase it wants
    // instead of waiting. Size and pixels are refreshed together because At computes its index
    // from both.
    void Draw(double seconds = 0.0) {
        window_->Draw(&scene_, seconds);
        size_ = window_->DrawableSize();
        pixels_ = ReadFramebuffer(size_);
    }

    // Rows run from the top of the screen, four bytes a pixel. In a frame 540 wide, the pixel (10,
    // 2) starts at byte (2 * 540 + 10) * 4 = 4360. The point must lie inside the last drawn frame.
    Rgba At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * size_.x + x) * 4;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
    }

    // Pixels in [x0,x1) x [y0,y1) that are not the background.
    int Drawn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgba p = At(x, y);
                // The comparison adds 1 or 0 to the count. The differences of the three channels
                // are summed, and a pixel counts from 31 on: (15, 20, 34) differs by 30 and is
                // still background, (16, 20, 34) is not. This keeps the faintest edges of smoothed
                // shapes out of the count.
                n += std::abs(p.R - kBackground.R) + std::abs(p.G - kBackground.G) +
                         std::abs(p.B - kBackground.B) >
                     30;
            }
        return n;
    }

    static Window* window_;
    static Resources* assets_;
    ComponentRegistry registry_;
    Scene scene_{"Test"};
    glm::ivec2 size_{0};
    std::vector<uint8_t> pixels_;
};

// Both stay null until SetUpTestSuite opens the window, which the check in SetUp relies on.
Window* RendererTest::window_ = nullptr;
Resources* RendererTest::assets_ = nullptr;

// Alpha is not compared; the fourth value in the expected colours has no effect on the result.
void ExpectNear(Rgba got, Rgba want, int tolerance, const char* where) {
    EXPECT_NEAR(got.R, want.R, tolerance) << where;
    EXPECT_NEAR(got.G, want.G, tolerance) << where;
    EXPECT_NEAR(got.B, want.B, tolerance) << where;
}

TEST_F(RendererTest, TheWindowShowsTheCanvasOneToOne) {
    Draw();
    EXPECT_EQ(size_, glm::ivec2(540, 960));
    ExpectNear(At(270, 480), kBackground, 0, "empty scene");
}

TEST_F(RendererTest, AnImageFillsExactlyItsRectAndLaterObjectsLieAbove) {
    Load(R"({"objects": [{"name": "Canvas", "rect": {}, "children": [
        {"name": "Red", "rect": {"anchor": [0, 0, 0, 0], "offset": [100, 100, 200, 300]},
         "components": [{"type": "Image", "color": "#ff0000"}]},
        {"name": "Blue", "rect": {"anchor": [0, 0, 0, 0], "offset": [150, 250, 300, 400]},
         "components": [{"type": "Image", "color": "#0000ff"}]}]}]})");
    Draw();
    // The offsets are left, top, right and bottom, with right and bottom exclusive: 100 to 200
    // covers the columns 100 to 199. A tolerance of 0 makes a shift by one pixel, or a blended
    // edge, fail.
    ExpectNear(At(100, 100), {255, 0, 0, 255}, 0, "first pixel of the rect");
    ExpectNear(At(199, 200), {255, 0, 0, 255}, 0, "last column");
    ExpectNear(At(99, 150), kBackground, 0, "left of the rect");
    ExpectNear(At(200, 150), kBackground, 0, "right of the rect");
    ExpectNear(At(150, 99), kBackground, 0, "above the rect");
    // The point (175, 275) is inside both rects: red spans x 100 to 199 and y 100 to 299, blue x
    // 150 to 299 and y 250 to 399.
    ExpectNear(At(175, 275), {0, 0, 255, 255}, 0, "the overlap shows the later sibling");
}

TEST_F(RendererTest, ButtonsLookNormalPressedAndDisabled) {
    Load(R"({"objects": [{"name": "Canvas", "rect": {}, "children": [
        {"name": "Normal", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 0, 100, 100]},
         "components": [{"type": "Image"}, {"type": "Button"}]},
        {"name": "Pressed", "rect": {"anchor": [0, 0, 0, 0], "offset": [100, 0, 200, 100]},
         "components": [{"type": "Image"}, {"type": "Button"}]},
        {"name": "Disabled", "rect": {"anchor": [0, 0, 0, 0], "offset": [200, 0, 300, 100]},
         "components": [{"type": "Image"}, {"type": "Button", "interactable": false}]}]}]})");
    // The flag is set on the component directly, since no pointer input runs in this test; the
    // renderer only reads the state.
    scene_.FindOrNull("/Canvas/Pressed")->GetComponent<Button>()->Pressed = true;
    Draw();
    ExpectNear(At(50, 50), {255, 255, 255, 255}, 0, "normal");
    ExpectNear(At(150, 50), {199, 199, 199, 255}, 1, "pressed");
    // Half transparent over the background.
    const int r = static_cast<int>(0.5 * 199 + 0.5 * kBackground.R),
              g = static_cast<int>(0.5 * 199 + 0.5 * kBackground.G),
              b = static_cast<int>(0.5 * 199 + 0.5 * kBackground.B);
    // With the pressed grey of 199 at half strength over the background the sums are 102, 104.5
    // and 111.5, cut to 102, 104 and 111. The tolerance of 2 absorbs this cut and the rounding of
    // the blend.
    ExpectNear(At(250, 50), {r, g, b, 255}, 2, "disabled");
}

TEST_F(RendererTest, APictureFromPixelsIsUploadedAgainWhenItChanges) {
    Load(R"({"objects": [{"name": "Canvas", "rect": {}, "children": [
        {"name": "Pic", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 0, 200, 100]},
         "components": [{"type": "RawImage"}]}]}]})");
    auto* pic = scene_.FindOrNull("/Canvas/Pic")->GetComponent<RawImage>();
    // Two pixels stretched over 200 columns have their centres at x = 50 and x = 150. The checks
    // at 20 and 180 lie outside these centres, where filtering does not mix the two colours.
    ASSERT_FALSE(pic->SetPixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}).IsError());
    Draw();
    ExpectNear(At(20, 50), {255, 0, 0, 255}, 2, "left pixel");
    ExpectNear(At(180, 50), {0, 0, 255, 255}, 2, "right pixel");
    // The size stays the same here, so only the content tells the renderer that its texture is out
    // of date. The later 1 by 1 picture covers the other case, where the size changes as well.
    ASSERT_FALSE(pic->SetPixels(2, 1, {0, 255, 0, 255, 0, 255, 0, 255}).IsError());
    Draw();
    ExpectNear(At(20, 50), {0, 255, 0, 255}, 2, "after the change");
    ASSERT_FALSE(pic->SetPixels(1, 1, {255, 255, 0, 255}).IsError());
    Draw();
    ExpectNear(At(180, 50), {255, 255, 0, 255}, 2, "after a change of size");
}

TEST_F(RendererTest, TheMapPlaneLiesUprightUnderTheCameraAndMarkersFaceTheScreen) {
    Load(R"({"objects": [
        {"name": "Cam", "position": [0, 100, 0], "rotation": [-90, 0, 0],
         "components": [{"type": "Camera", "orthographic": true, "size": 5, "main": true, "far": 2000}]},
        {"name": "map", "components": [{"type": "RawImage", "plane": "XZ", "size": [10, 10]}],
         "children": [{"name": "ghost", "position": [1, 1, 2], "rotation": [90, 0, 0],
                       "components": [{"type": "Image", "sprite": "Markers/player"}]}]}]})");
    // The orthographic size of 5 is half the visible height, so 10 units fill the 960 rows. The
    // plane of 10 by 10 units thus reaches exactly from top to bottom and runs past both sides of
    // the 540 columns.
    auto* plane = scene_.FindOrNull("/map")->GetComponent<RawImage>();
    // Top row red, bottom row blue.
    ASSERT_FALSE(plane->SetPixels(1, 2, {255, 0, 0, 255, 0, 0, 255, 255}).IsError());
    Draw();
    ExpectNear(At(10, 100), {255, 0, 0, 255}, 2, "top of the screen");
    ExpectNear(At(10, 860), {0, 0, 255, 255}, 2, "bottom of the screen");
    // The marker's centre, where the camera shows it; the sprite is a white
    // ring around a blue dot.
    Camera* cam = MainCamera(scene_);
    // The camera looks straight down without perspective, so the marker's height of 1 puts it
    // above the plane but does not move it on the screen. Its x of 1 unit lands at column 270 + 96
    // = 366.
    const glm::vec2 at =
        WorldToScreenPoint(*cam, scene_.FindOrNull("/map/ghost")->WorldPosition(), {540, 960});
    const Rgba centre = At(static_cast<int>(at.x), static_cast<int>(at.y));
    EXPECT_GT(centre.B, 200);
    EXPECT_LT(centre.R, 120);
    // One world unit is 96 pixels here: the ring's white is 15 px from the centre.
    const Rgba ring = At(static_cast<int>(at.x) + 15, static_cast<int>(at.y));
    EXPECT_GT(ring.R, 200);
    EXPECT_GT(ring.G, 200);
}

// Distance labels read on any ground: a dark outline around the light text,
// drawn above every marker (a nearer ghost too), and pushed inside the canvas
// when their ghost stands at the edge. The ground here is white, as is the
// text: only the outline makes it visible.
TEST_F(RendererTest, MapLabelsAreOutlinedAboveMarkersAndKeptOnTheCanvas) {
    // The same camera scale applies as in the test before, 96 pixels a unit, so the edge ghost at
    // x = 2.6 stands at about column 519. The plane of 20 units covers the whole screen, which
    // leaves no dark background to be counted as outline.
    Load(R"({"objects": [
        {"name": "Cam", "position": [0, 100, 0], "rotation": [-90, 0, 0],
         "components": [{"type": "Camera", "orthographic": true, "size": 5, "main": true, "far": 2000}]},
        {"name": "map", "components": [{"type": "RawImage", "plane": "XZ", "size": [20, 20]}],
         "children": [
           {"name": "ghost", "position": [0, 1, 0], "rotation": [90, 0, 0],
            "components": [{"type": "Image", "sprite": "Markers/ghost"}],
            "children": [{"name": "txtDistance", "position": [0, 0.75, 0],
                          "components": [{"type": "Text", "text": "120 m", "size": 18, "color": "#ffffff"}]}]},
           {"name": "nearer", "position": [0, 2, 0], "rotation": [90, 0, 0], "scale": [3, 3, 3],
            "components": [{"type": "Image", "sprite": "Markers/ghost"}]},
           {"name": "edge", "position": [2.6, 1, -3], "rotation": [90, 0, 0],
            "children": [{"name": "txtDistance",
                          "components": [{"type": "Text", "text": "Banshee 250 m", "size": 18, "color": "#ffffff"}]}]}]}]})");
    ASSERT_FALSE(scene_.FindOrNull("/map")
                     ->GetComponent<RawImage>()
                     ->SetPixels(1, 1, {255, 255, 255, 255})
                     .IsError());
    Camera* cam = MainCamera(scene_);
    GameObject* label = scene_.FindOrNull("/map/ghost/txtDistance");
    // The nearer ghost stands right on the label's point.
    const glm::vec3 p = label->WorldPosition();
    // World coordinates can be assigned as local ones because the parent map is given no position,
    // rotation or scale. The height of 2 puts this ghost above the labelled one at 1, so by height
    // alone it would hide the label.
    scene_.FindOrNull("/map/nearer")->GetTransform().LocalPosition = {p.x, 2, p.z};
    const glm::vec2 at = WorldToScreenPoint(*cam, p, {540, 960});
    const glm::vec2 edge = WorldToScreenPoint(
        *cam, scene_.FindOrNull("/map/edge/txtDistance")->WorldPosition(), {540, 960});
    ASSERT_GT(edge.x, 500.0f) << "the edge ghost's label point lies near the right edge";

    // Dark pixels in a box: the outline (the ground, the text and the ghosts'
    // bodies are light).
    const auto dark = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        // The box is cut to the frame before At is called, because a box around a label near the
        // edge may reach outside it.
        for (int y = std::max(0, y0); y < std::min(size_.y, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(size_.x, x1); ++x) {
                const Rgba c = At(x, y);
                // Dark means a channel sum below 200: a grey of 66 counts with 198, a grey of 67
                // does not with 201.
                n += c.R + c.G + c.B < 200;
            }
        return n;
    };
    const int ax = static_cast<int>(at.x), ay = static_cast<int>(at.y);
    // The lambda holds the fixture by pointer and reads the frame when it is called, so counts
    // taken after this draw see the labels and those after the second draw see the frame without
    // them.
    Draw();
    const int withLabel = dark(ax - 40, ay - 14, ax + 40, ay + 14);
    // The box spans the columns 400 to 439. A label about 130 wide that has to end before 540
    // starts at 410 or further left, so its outline must reach into this box.
    const int leftOfEdge =
        dark(400, static_cast<int>(edge.y) - 14, 440, static_cast<int>(edge.y) + 14);
    // This is the last column alone, over the full height. It has to be counted while the labels
    // are still shown.
    const int pastTheEdge = dark(539, 0, 540, 960);
    // Emptying both texts and drawing again gives a baseline with the same ghosts. Subtracting it
    // leaves the dark pixels that the labels brought, whatever dark parts the sprites have
    // themselves.
    label->GetComponent<Text>()->Value.clear();
    scene_.FindOrNull("/map/edge/txtDistance")->GetComponent<Text>()->Value.clear();
    Draw();
    const int without = dark(ax - 40, ay - 14, ax + 40, ay + 14);
    const int leftOfEdgeWithout =
        dark(400, static_cast<int>(edge.y) - 14, 440, static_cast<int>(edge.y) + 14);
    EXPECT_GT(withLabel - without, 60) << "an outlined label above the nearer ghost's body";
    // Unmoved, a label centred at x > 500 and about 130 wide would start right
    // of 440 and run off the canvas; pushed inside it reaches further left.
    EXPECT_GT(leftOfEdge - leftOfEdgeWithout, 20) << "the edge label is pushed inside";
    EXPECT_EQ(pastTheEdge, 0) << "and keeps a margin to the edge";
}

TEST_F(RendererTest, TextsAreDrawnWhereTheirAlignmentPutsThem) {
    Load(R"({"objects": [{"name": "Canvas", "rect": {}, "children": [
        {"name": "TopLeft", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 0, 400, 200]},
         "components": [{"type": "Text", "text": "Skelvora", "size": 30, "align": "UpperLeft"}]},
        {"name": "BottomRight", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 300, 400, 500]},
         "components": [{"type": "Text", "text": "Skelvora", "size": 30, "align": "LowerRight"}]},
        {"name": "Hidden", "active": false, "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 600, 400, 800]},
         "components": [{"type": "Text", "text": "Skelvora", "size": 30}]}]}]})");
    Draw();
    EXPECT_GT(Drawn(0, 0, 200, 50), 200) << "upper left";
    // The empty area is taken diagonally opposite the corner, leaving out the strips beside and
    // below the first box. Text slightly wider or taller than that box does not fail the check,
    // but text centred in the rect would.
    EXPECT_EQ(Drawn(200, 50, 400, 200), 0) << "nothing far from the upper-left corner";
    EXPECT_GT(Drawn(200, 450, 400, 500), 200) << "lower right";
    EXPECT_EQ(Drawn(0, 300, 200, 450), 0) << "nothing far from the lower-right corner";
    EXPECT_EQ(Drawn(0, 600, 540, 800), 0) << "a hidden object draws nothing";
}

TEST_F(RendererTest, AFocusedInputFieldBlinksItsCaret) {
    Load(R"({"objects": [{"name": "Canvas", "rect": {}, "children": [
        {"name": "Field", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 0, 300, 60]},
         "components": [{"type": "Image", "color": [0, 0, 0, 0]}, {"type": "InputField"}]}]}]})");
    auto* field = scene_.FindOrNull("/Canvas/Field")->GetComponent<InputField>();
    // The field's image is fully transparent, so before the focus nothing may differ from the
    // background, and afterwards the counted pixels belong to the caret or the text.
    Draw(0.0);
    EXPECT_EQ(Drawn(0, 0, 300, 60), 0) << "empty and not focused";
    field->Select();
    Draw(0.1);
    const int caret = Drawn(0, 0, 300, 60);
    EXPECT_GT(caret, 20) << "caret on";
    // Only the columns from 30 on are checked; the caret counted just before must therefore lie
    // entirely in the first 30.
    EXPECT_EQ(Drawn(30, 0, 300, 60), 0) << "the caret stands at the start of an empty field";
    Draw(0.6);
    EXPECT_EQ(Drawn(0, 0, 300, 60), 0) << "caret off half a second later";
    field->Type("Ghost");
    // The clock goes back to 0.1, the phase in which the caret showed before, so that text and
    // caret are drawn together.
    Draw(0.1);
    EXPECT_GT(Drawn(30, 0, 300, 60), 100) << "typed text and the caret after it";
    field->Deselect();
}

// The client draws an idle screen no more: a frame is drawn only when what it
// would draw differs from what the window shows.
TEST_F(RendererTest, AnUnchangedScreenIsNotDrawnAgain) {
    Load(R"({"objects": [{"name": "Canvas", "rect": {}, "children": [
        {"name": "Label", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 0, 300, 60]},
         "components": [{"type": "Text", "text": "Wisp 120 m"}]},
        {"name": "Pic", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 100, 200, 200]},
         "components": [{"type": "RawImage"}]},
        {"name": "Field", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 300, 300, 360]},
         "components": [{"type": "InputField"}]}]}]})");
    auto* pic = scene_.FindOrNull("/Canvas/Pic")->GetComponent<RawImage>();
    ASSERT_FALSE(pic->SetPixels(1, 1, {255, 0, 0, 255}).IsError());
    // The checks come in pairs: a change must cause one draw, and the same call straight after
    // must cause none, which proves that the drawn state was remembered as the new state to
    // compare with.
    EXPECT_TRUE(window_->DrawIfChanged(&scene_, 0.0)) << "the first frame is drawn";
    EXPECT_FALSE(window_->DrawIfChanged(&scene_, 0.0));
    // No field has the focus yet, so there is no caret whose phase could depend on the clock.
    EXPECT_FALSE(window_->DrawIfChanged(&scene_, 0.2)) << "time alone changes nothing here";

    scene_.FindOrNull("/Canvas/Label")->GetComponent<Text>()->Value = "Wisp 118 m";
    EXPECT_TRUE(window_->DrawIfChanged(&scene_, 0.2)) << "a new text";
    EXPECT_FALSE(window_->DrawIfChanged(&scene_, 0.2));

    ASSERT_FALSE(pic->SetPixels(1, 1, {0, 255, 0, 255}).IsError());
    EXPECT_TRUE(window_->DrawIfChanged(&scene_, 0.2)) << "new pixels in the same texture";
    // The frame is read here without the fixture's Draw, because that would draw the scene
    // unconditionally and make the next DrawIfChanged return true.
    size_ = window_->DrawableSize();
    pixels_ = ReadFramebuffer(size_);
    ExpectNear(At(100, 150), {0, 255, 0, 255}, 2, "the new pixels are what was drawn");
    EXPECT_FALSE(window_->DrawIfChanged(&scene_, 0.2));

    scene_.FindOrNull("/Canvas/Label")->SetActive(false);
    EXPECT_TRUE(window_->DrawIfChanged(&scene_, 0.2)) << "something hidden";

    auto* field = scene_.FindOrNull("/Canvas/Field")->GetComponent<InputField>();
    field->Select();
    EXPECT_TRUE(window_->DrawIfChanged(&scene_, 0.1)) << "the caret shows";
    // At 0.1 and 0.2 the caret is in the same phase, so the focused field costs no new frame until
    // the blink at 0.6.
    EXPECT_FALSE(window_->DrawIfChanged(&scene_, 0.2));
    EXPECT_TRUE(window_->DrawIfChanged(&scene_, 0.6)) << "the caret blinks off";
    field->Deselect();

    // An unconditional draw drops the remembered state: the scene and the time are the same in the
    // next call, and yet it has to draw.
    window_->Draw(&scene_, 0.6); // a screenshot's draw: the next frame is drawn again
    EXPECT_TRUE(window_->DrawIfChanged(&scene_, 0.6));
}

TEST_F(RendererTest, AScrollViewClipsItsContent) {
    Load(R"({"objects": [{"name": "Canvas", "rect": {}, "children": [
        {"name": "View", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 0, 100, 100]},
         "components": [{"type": "ScrollRect", "content": "Content"}],
         "children": [{"name": "Content", "rect": {"anchor": [0, 0, 0, 0], "offset": [0, 0, 100, 300]},
                       "components": [{"type": "Image", "color": "#00ff00"}]}]},
        {"name": "Free", "rect": {"anchor": [0, 0, 0, 0], "offset": [200, 0, 300, 300]},
         "components": [{"type": "Image", "color": "#00ff00"}]}]}]})");
    // The content is 300 high in a view of 100, so the point (50, 150) lies inside the content but
    // below the view and must stay empty. The second image comes after the view among the
    // siblings, so it also shows that the clipping is lifted again once the view is done.
    Draw();
    ExpectNear(At(50, 50), {0, 255, 0, 255}, 0, "inside the view");
    ExpectNear(At(50, 150), kBackground, 0, "below the view");
    ExpectNear(At(250, 250), {0, 255, 0, 255}, 0, "outside any view nothing is clipped");
}

TEST(ViewportTest, TheCanvasIsScaledToFitAndCentred) {
    struct Case {
        glm::ivec2 Drawable;
        float Scale;
        glm::ivec2 Origin, Size;
    };
    for (const Case& c : {Case{{540, 960}, 1.0f, {0, 0}, {540, 960}},
                          Case{{1080, 1920}, 2.0f, {0, 0}, {1080, 1920}},
                          Case{{1000, 960}, 1.0f, {230, 0}, {540, 960}},
                          Case{{540, 1200}, 1.0f, {0, 120}, {540, 960}},
                          Case{{270, 960}, 0.5f, {0, 240}, {270, 480}}}) {
        // The scale is the smaller of width / 540 and height / 960, and the space left over is
        // split evenly. For 270 by 960 that is min(0.5, 1) = 0.5, a size of 270 by 480 and an
        // origin of (960 - 480) / 2 = 240 from the edge.
        const Viewport v = FitCanvas(c.Drawable, {540, 960});
        EXPECT_FLOAT_EQ(v.Scale, c.Scale);
        EXPECT_EQ(v.Origin, c.Origin);
        EXPECT_EQ(v.Size, c.Size);
    }
}

TEST(ViewportTest, WindowPixelsMapBackToCanvasPoints) {
    // A wide window: bars left and right.
    const glm::ivec2 drawable{1000, 960};
    const Viewport v = FitCanvas(drawable, {540, 960});
    // Mapping back takes off the origin and divides by the scale. The bars are (1000 - 540) / 2 =
    // 230 wide, so column 230 is canvas x = 0 and column 770 is x = 540.
    EXPECT_EQ(DrawableToCanvas(v, drawable, {230, 0}), glm::vec2(0, 0));
    EXPECT_EQ(DrawableToCanvas(v, drawable, {770, 960}), glm::vec2(540, 960));
    // A tall HiDPI window: bars above and below, two pixels a point.
    const glm::ivec2 tall{1080, 2400};
    const Viewport t = FitCanvas(tall, {540, 960});
    // The scale is 2 and the bars are (2400 - 1920) / 2 = 240 high, so (540, 1200) becomes (540 /
    // 2, 960 / 2), the middle of the canvas.
    EXPECT_EQ(DrawableToCanvas(t, tall, {540, 240 + 960}), glm::vec2(270, 480));
}

TEST(ScreenshotTest, APngKeepsThePixels) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("skv_png_test_" + std::to_string(getpid()));
    // Neither the folder nor its subfolder exists at this point, so WritePng has to create the
    // whole path. The process id in the name keeps test runs going on at the same time apart.
    const auto file = dir / "sub" / "shot.png";
    // The last pixel has a different value in each channel, so swapped channels would show, and
    // the four distinct pixels reveal swapped rows or columns.
    const std::vector<uint8_t> rgba{255, 0, 0,   255, 0,  255, 0,  255,
                                    0,   0, 255, 255, 10, 20,  30, 255};
    ASSERT_FALSE(WritePng(file, {2, 2}, rgba).IsError());
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels makes the loader return RGBA whatever the file stores, so 2 * 2 * 4 =
    // 16 bytes can be compared. The buffer belongs to the caller and is released with
    // stbi_image_free.
    unsigned char* back = stbi_load(file.c_str(), &w, &h, &n, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 16), rgba);
    stbi_image_free(back);
    // A picture of 3 by 3 needs 36 bytes and the buffer holds 16.
    EXPECT_TRUE(WritePng(file, {3, 3}, rgba).IsError()) << "a buffer of the wrong size is refused";
    std::filesystem::remove_all(dir);
}

TEST(ScreenshotTest, F12PicturesGoToThePicturesFolderOrTheCache) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("skv_pictures_test_" + std::to_string(getpid()));
    // The folder must really exist before the first check, because a pictures folder that is
    // missing makes ScreenshotFolder fall back to the cache, as the second check shows.
    std::filesystem::create_directories(dir);
    setenv("XDG_PICTURES_DIR", dir.c_str(), 1);
    EXPECT_EQ(ScreenshotFolder("/cache"), dir / "Skelvora");
    setenv("XDG_PICTURES_DIR", (dir / "missing").c_str(), 1);
    EXPECT_EQ(ScreenshotFolder("/cache"), std::filesystem::path("/cache/screenshots"));
    // The environment belongs to the whole process, so the variable is removed before it can
    // affect later tests.
    unsetenv("XDG_PICTURES_DIR");
    const auto first = NextScreenshotFile(dir);
    // The file has to be written between the two calls: the next name is chosen by what already
    // lies in the folder, and asking for a name alone is not shown to reserve it.
    ASSERT_FALSE(WritePng(first, {1, 1}, {1, 2, 3, 255}).IsError());
    EXPECT_NE(NextScreenshotFile(dir), first) << "an existing picture is never overwritten";
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace skv
