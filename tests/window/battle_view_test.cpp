// The battle's 3D view on a real GL context: a model package built here is
// instantiated in a scene with a perspective camera, and its pixels are read
// back where the camera projects the animated bone, at two normalised times;
// primitives, the camera backdrop under the view and the UI above it.
#include "window/renderer.h"

#include "engine/anim/animator.h"
#include "engine/app/services.h"
#include "engine/input/input.h"
#include "engine/model3d/model_renderer.h"
#include "engine/physics/physics.h"
#include "engine/resources/resources.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "engine/sensors/camera_backdrop.h"
#include "engine/sensors/sensors.h"
#include "window/screenshot.h"
#include "window/support/suite_window.h"
#include "window/window.h"

#include "engine/support/ghost_glb.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

namespace skv {
namespace {

constexpr const char* kPackage = "the_housekeeper_bgr_mirror";

struct Rgba {
    int R, G, B;
};

class BattleViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::OpenSuiteWindow(assets_, window_); }
    static void TearDownTestSuite() { testing::CloseSuiteWindow(assets_, window_); }

    void SetUp() override {
        ASSERT_NE(window_, nullptr);
        RegisterEngineComponents(registry_);
    }

    // A camera at the origin looking down -Z, the ghost 5 m ahead.
    void Build(const std::string& extraObjects = "", testing::GhostGlbOptions options = {}) {
        const std::string json = R"({"objects": [
            {"name": "ARCamera", "components": [{"type": "Camera", "orthographic": false,
                "fov": 60, "near": 0.1, "far": 100}]})" +
                                 extraObjects + "]}";
        auto added = AddObjectsFromJson(scene_, json, registry_);
        ASSERT_FALSE(added.IsError()) << added.GetError().Message;
        auto pkg = LoadModelPackage(testing::MakeGhostGlb(options));
        ASSERT_FALSE(pkg.IsError()) << pkg.GetError().Message;
        ghost_ = InstantiateModel(scene_, pkg.Value(), kPackage, {0, 0, -5}, glm::quat(1, 0, 0, 0));
        ASSERT_NE(ghost_, nullptr);
        animator_ = &ghost_->AddComponent<Animator>();
        animator_->States =
            pkg.Value()->FindController(std::string(kPackage) + "_controller")->States;
        scene_.Activate();
        camera_ = scene_.FindOrNull("/ARCamera")->GetComponent<Camera>();
    }

    void Draw() {
        window_->Draw(&scene_, 0.0);
        size_ = window_->DrawableSize();
        pixels_ = ReadFramebuffer(size_);
    }

    // The drawable pixel where a world point lands.
    glm::ivec2 PixelOf(glm::vec3 world) const {
        const glm::vec2 canvas{540, 960};
        const Viewport v = FitCanvas(size_, canvas);
        const glm::vec2 at = WorldToScreenPoint(*camera_, world, canvas);
        const int top = size_.y - v.Origin.y - v.Size.y;
        return {v.Origin.x + static_cast<int>(at.x * v.Scale),
                top + static_cast<int>(at.y * v.Scale)};
    }

    Rgba At(glm::ivec2 p) const {
        const size_t i = (static_cast<size_t>(p.y) * size_.x + p.x) * 4;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }

    // The ghost's lit purple (vertex colour 0.9, 0.2, 0.9).
    static bool Ghostly(Rgba c) { return c.R > 120 && c.B > 120 && c.G < 90; }

    static Window* window_;
    static Resources* assets_;
    ComponentRegistry registry_;
    Scene scene_{"Battle"};
    GameObject* ghost_ = nullptr;
    Animator* animator_ = nullptr;
    Camera* camera_ = nullptr;
    glm::ivec2 size_{0};
    std::vector<uint8_t> pixels_;
};

Window* BattleViewTest::window_ = nullptr;
Resources* BattleViewTest::assets_ = nullptr;

TEST_F(BattleViewTest, TheGhostIsDrawnWhereTheCameraProjectsItsBoneAndFollowsTheAnimation) {
    Build();
    const glm::vec3 left(-1, 0, -5), right(1, 0, -5), high(1, 2, -5);
    // Normalised time 0: the bone at x = -1.
    animator_->Play("BGR_Mirror", 0, 0.0f);
    Draw();
    const Rgba atLeft = At(PixelOf(left));
    EXPECT_TRUE(Ghostly(atLeft)) << atLeft.R << "," << atLeft.G << "," << atLeft.B;
    EXPECT_FALSE(Ghostly(At(PixelOf(right))));
    EXPECT_FALSE(Ghostly(At(PixelOf(high))));
    // Nothing beyond the box's half metre around the bone.
    EXPECT_FALSE(Ghostly(At(PixelOf({-1.7f, 0, -5}))));
    EXPECT_TRUE(Ghostly(At(PixelOf({-1.4f, 0, -5})))) << "the front face is 0.5 nearer";

    // 0.5: at x = +1; 1: at (1, 2), scaled twice by the step key.
    animator_->Play("BGR_Mirror", 0, 0.5f);
    Draw();
    EXPECT_FALSE(Ghostly(At(PixelOf(left))));
    EXPECT_TRUE(Ghostly(At(PixelOf(right))));
    animator_->Play("BGR_Mirror", 0, 1.0f);
    Draw();
    EXPECT_TRUE(Ghostly(At(PixelOf(high))));
    EXPECT_FALSE(Ghostly(At(PixelOf(right))));
    EXPECT_TRUE(Ghostly(At(PixelOf({1, 1.2f, -5})))) << "twice the size reaches down";

    // An idle view is not drawn again; a new pose is.
    window_->DrawIfChanged(&scene_, 0.0);
    EXPECT_FALSE(window_->DrawIfChanged(&scene_, 0.0));
    animator_->Play("BGR_Mirror", 0, 0.75f);
    EXPECT_TRUE(window_->DrawIfChanged(&scene_, 0.0));
}

TEST_F(BattleViewTest, ABaseColourPictureColoursTheModel) {
    const std::vector<uint8_t> green{0, 220, 0, 255, 0, 220, 0, 255,
                                     0, 220, 0, 255, 0, 220, 0, 255};
    testing::GhostGlbOptions o;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(ctx);
            out->insert(out->end(), static_cast<uint8_t*>(data),
                        static_cast<uint8_t*>(data) + size);
        },
        &o.BaseColourPng, 2, 2, 4, green.data(), 8);
    Build("", o);
    animator_->Play("BGR_Mirror", 0, 0.5f);
    Draw();
    const Rgba c = At(PixelOf({1, 0, -5}));
    EXPECT_GT(c.G, 150);
    EXPECT_LT(c.R, 30);
    EXPECT_LT(c.B, 30);
}

TEST_F(BattleViewTest, NearerThingsHideFartherOnesAndTheUiLiesOnTop) {
    Build(R"(,
        {"name": "Bullet", "position": [-0.5, 0, -3], "components": [{"type": "PrimitiveRenderer",
            "shape": "Sphere", "color": "#ffff00", "size": 0.4}]},
        {"name": "Behind", "position": [1, 1.2, -8], "components": [{"type": "PrimitiveRenderer",
            "shape": "Box", "color": "#00ff00", "size": 1}]},
        {"name": "RedBar", "position": [0, 1.5, -4], "scale": [2, 0.2, 1],
         "components": [{"type": "Image", "color": "#ff0000"}]},
        {"name": "Canvas", "rect": {}, "children": [
            {"name": "Bar", "rect": {"anchor": [0, 0, 1, 0], "offset": [0, 0, 0, 60]},
             "components": [{"type": "Image", "color": "#ff0000"}]}]})");
    animator_->Play("BGR_Mirror", 0, 0.5f); // the ghost at x = 1, in front of the green box
    Draw();
    const Rgba bullet = At(PixelOf({-0.5f, 0, -3}));
    EXPECT_GT(bullet.R, 150);
    EXPECT_GT(bullet.G, 150);
    EXPECT_LT(bullet.B, 80) << "a yellow sphere";
    // The box's lower edge lies behind the ghost, its top above it.
    EXPECT_TRUE(Ghostly(At(PixelOf({1, 0.75f, -7.5f})))) << "the ghost hides the box behind it";
    const Rgba box = At(PixelOf({1, 1.4f, -7.5f}));
    EXPECT_GT(box.G, 120);
    EXPECT_LT(box.R, 60) << "the box shows beside the ghost";
    // A world picture is a quad in its plane, scaled with its object.
    const Rgba redBar = At(PixelOf({-0.9f, 1.5f, -4}));
    EXPECT_GT(redBar.R, 240);
    EXPECT_LT(redBar.G + redBar.B, 20);
    const Rgba beyond = At(PixelOf({1.1f, 1.5f, -4}));
    EXPECT_LT(beyond.R, 100) << "two units wide, no more";
    const Rgba bar = At({size_.x / 2, 10});
    EXPECT_GT(bar.R, 240);
    EXPECT_LT(bar.G, 10) << "the UI above the 3D view";
}

TEST_F(BattleViewTest, TheBackdropFillsTheViewBehindTheGhostAndTurnsWithTheGyroscope) {
    Build(R"(,
        {"name": "Background", "components": [{"type": "RawImage"},
            {"type": "CameraBackdrop", "source": "generated", "fps": 30}]})");
    auto* backdrop = scene_.FindOrNull("/Background")->GetComponent<CameraBackdrop>();
    scene_.Update(0.05f);
    EXPECT_EQ(backdrop->Feed(), "generated");
    EXPECT_GE(backdrop->Frames(), 1u);
    animator_->Play("BGR_Mirror", 0, 0.0f);
    Draw();
    // The room everywhere the ghost is not: no navy screen left.
    const Rgba corner = At({20, size_.y - 20});
    const Rgba empty{5, 10, 24};
    EXPECT_GT(std::abs(corner.R - empty.R) + std::abs(corner.G - empty.G) +
                  std::abs(corner.B - empty.B),
              30);
    EXPECT_TRUE(Ghostly(At(PixelOf({-1, 0, -5})))) << "the ghost over the room";

    // Another heading shows another part of the room.
    const auto ahead = CameraBackdrop::GeneratedView(90, 160, 0, 0, 1.0);
    const auto turned = CameraBackdrop::GeneratedView(90, 160, 90, 0, 1.0);
    size_t differ = 0;
    for (size_t i = 0; i < ahead.size(); ++i) differ += ahead[i] != turned[i];
    EXPECT_GT(differ, ahead.size() / 3);
}

void Push(SDL_Event e) {
    e.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST_F(BattleViewTest, TheMouseDragAndTheArrowKeysTurnTheDesktopGyroscopeInTheBattleView) {
    sensors::ScriptedGyroscope gyro;
    sensors::SensorSet sensorSet{.Gyro = &gyro};
    Services services;
    services.Sensors = &sensorSet;
    window_->DriveGyroscope(&services);
    Input input;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // Not in the battle view: the arrows walk, the gyroscope stays.
    Scene map("Map");
    window_->Draw(&map, 0.0);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_LEFT;
    Push(key);
    window_->Pump(input);
    EXPECT_TRUE(input.KeyHeld(Key::Left));
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    Push(key);
    window_->Pump(input);
    EXPECT_FLOAT_EQ(gyro.Degrees().y, 0.0f);

    Build();
    Draw();
    ASSERT_TRUE(window_->DrawableSize() == glm::ivec2(540, 960)); // canvas units are pixels
    // A drag 100 to the right and 40 down: the world follows the pointer.
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = 200;
    e.button.y = 400;
    Push(e);
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 300;
    e.motion.y = 440;
    e.motion.state = SDL_BUTTON_LMASK;
    Push(e);
    e = {};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_RELEASED;
    e.button.x = 300;
    e.button.y = 440;
    Push(e);
    window_->Pump(input);
    EXPECT_NEAR(gyro.Degrees().y, 15.0f, 0.01f);
    EXPECT_NEAR(gyro.Degrees().x, 6.0f, 0.01f);

    // The left arrow held turns left and does not walk.
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    Push(key);
    window_->Pump(input);
    EXPECT_FALSE(input.KeyHeld(Key::Left));
    SDL_Delay(50);
    window_->Pump(input);
    EXPECT_GT(gyro.Degrees().y, 15.5f);
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    Push(key);
    window_->Pump(input);
    const float held = gyro.Degrees().y;
    SDL_Delay(20);
    window_->Pump(input);
    EXPECT_FLOAT_EQ(gyro.Degrees().y, held) << "released";
    window_->DriveGyroscope(nullptr);
}

// The picture in docs/screenshots/battle_view.png: a sheet ghost in the
// generated room, a bullet on its way, a hit burst, a life bar and two fire
// buttons (stand-ins for the battle scene's own).
TEST_F(BattleViewTest, AGhostInTheRoomWithABulletAHitAndTheButtons) {
    testing::GhostGlbOptions ghost;
    ghost.GhostBody = true;
    ghost.MoveX = {0, 0, 0};
    ghost.MoveY = {0, 0.15f, 0};
    ghost.Scales = {1, 1};
    Build(R"(,
        {"name": "Background", "components": [{"type": "RawImage"},
            {"type": "CameraBackdrop", "source": "generated"}]},
        {"name": "Bullet", "position": [0.35, -0.55, -2.2], "components": [
            {"type": "PrimitiveRenderer", "shape": "Sphere", "color": "#ffd23f", "size": 0.09}]},
        {"name": "Hit", "position": [-0.25, 0.15, -4.6], "components": [
            {"type": "ParticleEffect", "duration": 1, "color": "#7fe8ff", "count": 40,
             "speed": 0.9, "size": 0.1}]},
        {"name": "Canvas", "rect": {}, "children": [
            {"name": "LifeBack", "rect": {"anchor": [0.5, 0, 0.5, 0], "offset": [-180, 40, 180, 64]},
             "components": [{"type": "Image", "color": [0, 0, 0, 0.55]}]},
            {"name": "RedBar", "rect": {"anchor": [0.5, 0, 0.5, 0], "offset": [-176, 44, 100, 60]},
             "components": [{"type": "Image", "color": "#e0323c"}]},
            {"name": "AttackLeft", "rect": {"anchor": [0, 1, 0, 1], "offset": [30, -130, 150, -30]},
             "components": [{"type": "Image", "color": [1, 0.42, 0.24, 0.85]}, {"type": "Button"}],
             "children": [{"name": "Label", "rect": {}, "components": [
                {"type": "Text", "text": "FIRE", "size": 28, "bold": true}]}]},
            {"name": "AttackRight", "rect": {"anchor": [1, 1, 1, 1], "offset": [-150, -130, -30, -30]},
             "components": [{"type": "Image", "color": [1, 0.42, 0.24, 0.85]}, {"type": "Button"}],
             "children": [{"name": "Label", "rect": {}, "components": [
                {"type": "Text", "text": "FIRE", "size": 28, "bold": true}]}]}]})",
          ghost);
    ghost_->GetTransform().LocalRotation = glm::angleAxis(glm::radians(-12.0f), glm::vec3(0, 1, 0));
    scene_.Update(0.3f); // the burst under way, a frame of the room
    animator_->Play("BGR_Mirror", 0, 0.3f);
    Draw();
    const Rgba body = At(PixelOf({0, -0.3f, -5}));
    EXPECT_GT(body.R + body.G + body.B, 450) << "the pale sheet";
    const Rgba bullet = At(PixelOf({0.35f, -0.55f, -2.2f}));
    EXPECT_GT(bullet.R, 180);
    EXPECT_LT(bullet.B, 120);
    const std::filesystem::path shot = std::filesystem::path(SKV_BINARY_DIR) / "battle_view.png";
    EXPECT_FALSE(WritePng(shot, size_, pixels_).IsError());
}

} // namespace
} // namespace skv
