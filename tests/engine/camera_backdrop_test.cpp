// The camera backdrop: YUYV conversion, devices that are no webcam, and the
// generated room taking over, turning with the gyroscope, without a window.
#include "engine/sensors/camera_backdrop.h"

#include "engine/app/services.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "engine/sensors/sensors.h"
#include "engine/sensors/v4l2_camera.h"
#include "engine/ui/raw_image.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// YUYV packs two pixels into four bytes, Y0 U Y1 V, so the pixels of a pair share their colour
// values. A row of 4 pixels is therefore 8 bytes, and an odd width would cut a pair in half.
TEST(CameraBackdropTest, YuyvBecomesRgba) {
    // Two pixel pairs: black, white; then a saturated red and blue pair.
    const std::vector<uint8_t> yuyv{16, 128, 235, 128, 82, 90, 41, 240};
    std::vector<uint8_t> rgba;
    // Brightness uses the video range, where 16 turns into 0 and 235 into 255, and 128 in U and V
    // means no colour.
    ASSERT_TRUE(YuyvToRgba(yuyv, 4, 1, rgba));
    ASSERT_EQ(rgba.size(), 16u);
    const auto px = [&](int i) {
        return std::vector<int>{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
    };
    EXPECT_EQ(px(0), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(px(1), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_GT(px(2)[0], 200); // Y 82 with V 240: red
    EXPECT_LT(px(2)[2], 60);
    EXPECT_FALSE(YuyvToRgba({yuyv.data(), 6}, 4, 1, rgba)) << "too few bytes";
    EXPECT_FALSE(YuyvToRgba(yuyv, 3, 1, rgba)) << "odd width";
}

TEST(CameraBackdropTest, WhatIsNoCaptureDeviceIsRefused) {
    EXPECT_TRUE(V4l2Camera::Open("/nonexistent/video9").IsError());
    // /dev/null exists and can be opened, unlike the path above, so the message has to say that
    // the device itself is the wrong kind.
    auto devnull = V4l2Camera::Open("/dev/null");
    ASSERT_TRUE(devnull.IsError());
    EXPECT_NE(devnull.GetError().Message.find("not a V4L2 device"), std::string::npos);
}

TEST(CameraBackdropTest, WithoutAWebcamTheGeneratedRoomFeedsThePictureAndTurnsWithTheGyro) {
    ComponentRegistry registry;
    RegisterEngineComponents(registry);
    // The gyroscope, sensor set and services are declared before the scene because they are handed
    // on by address and have to outlive it.
    sensors::ScriptedGyroscope gyro;
    sensors::SensorSet sensorSet{.Gyro = &gyro};
    Services services;
    services.Sensors = &sensorSet;
    Scene scene("Battle", &services);
    auto added = AddObjectsFromJson(scene, R"({"objects": [{"name": "Background", "components": [
        {"type": "RawImage"}, {"type": "CameraBackdrop", "device": "/dev/null", "fps": 10,
         "width": 60, "height": 100}]}]})",
                                    registry);
    ASSERT_FALSE(added.IsError()) << added.GetError().Message;
    scene.Activate();
    GameObject* background = scene.FindOrNull("/Background");
    auto* backdrop = background->GetComponent<CameraBackdrop>();
    auto* image = background->GetComponent<RawImage>();
    scene.Update(0.01f);
    EXPECT_EQ(backdrop->Feed(), "generated");
    ASSERT_EQ(image->Width(), 60);
    ASSERT_EQ(image->Height(), 100);
    // This is a copy, taken so that the picture facing ahead survives the redraw below.
    const std::vector<uint8_t> ahead = image->Pixels();
    // At 10 frames a second a picture is due every 0.1 s. After 0.02 s in all the count is still
    // 1, and the 0.1 s step further down brings it to 2.
    scene.Update(0.01f);
    EXPECT_EQ(backdrop->Frames(), 1u) << "ten frames a second, not one a frame";
    gyro.SetDegrees(0, 120, 0);
    scene.Update(0.1f);
    EXPECT_EQ(backdrop->Frames(), 2u);
    size_t differ = 0;
    // More than a third of the bytes have to change, so a small shift of the same view would not
    // pass.
    for (size_t i = 0; i < ahead.size(); ++i) differ += ahead[i] != image->Pixels()[i];
    EXPECT_GT(differ, ahead.size() / 3) << "another wall of the room";

    Scene bad("Bad");
    EXPECT_TRUE(AddObjectsFromJson(bad, R"({"objects": [{"name": "B", "components": [
        {"type": "CameraBackdrop", "source": "film"}]}]})",
                                   registry)
                    .IsError());
}

} // namespace
} // namespace skv
