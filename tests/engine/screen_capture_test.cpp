// The pieces the screenshot share stands on: PNG encoding that decodes back
// to the same pixels, screen captures answered once the frame is over (by the
// engine when nothing draws, by the frontend otherwise), touches that carry a
// frame's movement, and the recorded share sheet.
#include "engine/app/engine.h"
#include "engine/app/screen_capture.h"
#include "engine/input/input.h"
#include "engine/platform/system_services.h"
#include "engine/render/picture.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// Exercises picture encoding, capture requests, touch input and the share services through their
// public calls, with each test building its own objects. Encoded pixels go back through the
// picture decoder to be compared. A capture request leaves a callback behind: Engine::Frame
// answers it, or, after SetFrontendDraws(true), it waits until Fulfil is called. Touches are
// pushed as a full list with SetTouches and read after the next BeginFrame.
TEST(EncodePng, RgbAndRgbaDecodeToTheSamePixels) {
    const int w = 5, h = 3;
    std::vector<uint8_t> rgb(w * h * 3);
    // The step of 7 makes neighbouring bytes differ, so a swapped channel or a shifted row shows
    // up. The 45 values reach 44 * 7 = 308, and the cast wraps those above 255.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    auto png = EncodePng(w, h, 3, rgb);
    ASSERT_FALSE(png.IsError()) << png.GetError().Message;
    auto back = DecodePicture({reinterpret_cast<const uint8_t*>(png->data()), png->size()});
    ASSERT_FALSE(back.IsError()) << back.GetError().Message;
    ASSERT_EQ(back->Width, w);
    ASSERT_EQ(back->Height, h);
    for (int p = 0; p < w * h; ++p) {
        // The decoder gives four bytes a pixel even for a three-channel picture, so pixel p starts
        // at p * 4 there and at p * 3 in the source. The alpha the source lacks must come back as
        // 255.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back->Rgba[p * 4 + c], rgb[p * 3 + c]) << p;
        EXPECT_EQ(back->Rgba[p * 4 + 3], 255);
    }
    std::vector<uint8_t> rgba(w * h * 4, 9);
    EXPECT_FALSE(EncodePng(w, h, 4, rgba).IsError());
}

TEST(EncodePng, RefusesBadSizesAndShortBuffers) {
    // Twelve bytes are just enough for 2x2 RGB. The two-channel case needs 8, so its refusal comes
    // from the channel count and not from the buffer length.
    std::vector<uint8_t> pixels(12);
    EXPECT_TRUE(EncodePng(0, 4, 3, pixels).IsError());
    EXPECT_TRUE(EncodePng(2, 2, 2, pixels).IsError());
    EXPECT_TRUE(EncodePng(3, 2, 3, pixels).IsError()) << "needs 18 bytes";
    EXPECT_TRUE(EncodePng(kMaxPictureSide + 1, 1, 3, pixels).IsError());
}

TEST(ScreenCapture, AnsweredAtTheEndOfTheFrameWhenNothingDraws) {
    Engine engine({.VirtualTime = true});
    int answers = 0;
    ScreenImage got;
    // The callback holds references to this test's locals, so it must run before they go out of
    // scope. Counting the answers shows both an early and a repeated one.
    engine.Capture().Request([&](ErrorOr<ScreenImage> image) {
        ASSERT_FALSE(image.IsError());
        got = image.Value();
        ++answers;
    });
    EXPECT_EQ(answers, 0);
    ASSERT_FALSE(engine.Frame(1.0f / 60).IsError());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(got.Size, glm::ivec2(540, 960));
    EXPECT_EQ(got.Rgb.size(), 540u * 960u * 3u);
    // A second frame shows that the request was dropped once it was answered.
    ASSERT_FALSE(engine.Frame(1.0f / 60).IsError());
    EXPECT_EQ(answers, 1) << "one answer a request";
}

TEST(ScreenCapture, AFrontendThatDrawsAnswersItself) {
    Engine engine({.VirtualTime = true});
    // With this set, the end of Frame leaves the request pending for whoever draws.
    engine.Capture().SetFrontendDraws(true);
    int answers = 0;
    engine.Capture().Request([&](ErrorOr<ScreenImage> image) {
        EXPECT_TRUE(image.IsError());
        ++answers;
    });
    ASSERT_FALSE(engine.Frame(1.0f / 60).IsError());
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(engine.Capture().Pending());
    // Fulfil takes a function that makes the image. An error from it still counts as the answer,
    // so the requester hears of it and nothing stays pending.
    engine.Capture().Fulfil([]() -> ErrorOr<ScreenImage> { return Error::From("no drawable"); });
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(engine.Capture().Pending());
}

TEST(Touches, CarryTheMovementSinceTheLastFrame) {
    Input input;
    input.SetTouches({{0, {100, 100}, {0, 0}}});
    input.BeginFrame();
    ASSERT_EQ(input.Touches().size(), 1u);
    EXPECT_EQ(input.Touches()[0].DeltaPosition, glm::vec2(0, 0));
    // Two moves before the next frame add up.
    input.SetTouches({{0, {110, 100}, {10, 0}}});
    // Movements add up, 10 + 5 = 15 and 0 - 10 = -10, while the position is simply the latest one.
    input.SetTouches({{0, {115, 90}, {5, -10}}});
    input.BeginFrame();
    EXPECT_EQ(input.Touches()[0].Position, glm::vec2(115, 90));
    EXPECT_EQ(input.Touches()[0].DeltaPosition, glm::vec2(15, -10));
    // A finger held still: no movement in the next frame.
    input.BeginFrame();
    // Without a new SetTouches the finger stays in the list, but its movement has been used up by
    // the frame before.
    ASSERT_EQ(input.Touches().size(), 1u);
    EXPECT_EQ(input.Touches()[0].DeltaPosition, glm::vec2(0, 0));
    // A second finger joins with its own movement; lifting ends both.
    input.SetTouches({{0, {115, 90}, {0, 0}}, {1, {300, 90}, {20, 0}}});
    input.BeginFrame();
    ASSERT_EQ(input.Touches().size(), 2u);
    EXPECT_EQ(input.Touches()[1].DeltaPosition, glm::vec2(20, 0));
    // The list replaces the earlier one, so a finger left out of it counts as lifted.
    input.SetTouches({});
    input.BeginFrame();
    EXPECT_TRUE(input.Touches().empty());
}

TEST(RecordedSystemServices, KeepsWhatWasShared) {
    RecordedSystemServices system;
    EXPECT_TRUE(system.ShareFile("/tmp/cache/shared img.png"));
    EXPECT_TRUE(system.ShareText("https://skelvora.example/play"));
    ASSERT_EQ(system.SharedFiles.size(), 1u);
    EXPECT_EQ(system.SharedFiles[0], "/tmp/cache/shared img.png");
    ASSERT_EQ(system.SharedTexts.size(), 1u);
}

TEST(DesktopSystemServices, SharingATextNeedsAClipboard) {
    std::vector<std::string> clipboard;
    // The desktop shares a text by passing it to this function; built without one, ShareText
    // returns false.
    auto desktop = MakeDesktopSystemServices([&](const std::string& text) {
        clipboard.push_back(text);
        return true;
    });
    EXPECT_TRUE(desktop->ShareText("https://skelvora.example/play"));
    EXPECT_EQ(clipboard, (std::vector<std::string>{"https://skelvora.example/play"}));
    EXPECT_FALSE(MakeDesktopSystemServices()->ShareText("x")) << "no clipboard";
}

} // namespace
} // namespace skv
