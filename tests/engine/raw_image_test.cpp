// RawImage: pixels set by code, JPEG/PNG decoding, refusal of bad or hostile
// bytes, and pictures named in the scene file.
#include "engine/ui/raw_image.h"

#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace skv {
namespace {

// Packs RGBA bytes, four to a pixel, into a JPEG or PNG held in memory, so the decoding tests need
// no picture files. The stb writers are given no buffer length, so rgba must hold at least w * h *
// 4 bytes.
std::vector<uint8_t> Encode(bool jpeg, int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    // stb hands the file over in pieces, so the sink appends each one to the vector that ctx
    // points to. The lambda captures nothing, which is what lets it convert to the plain function
    // pointer stb takes.
    auto sink = [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    // The last argument differs by format: for JPEG it is the quality, for PNG the length of a row
    // in bytes.
    if (jpeg)
        stbi_write_jpg_to_func(sink, &out, w, h, 4, rgba.data(), 95);
    else
        stbi_write_png_to_func(sink, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

TEST(RawImageTest, SetPixelsTakesOnlyAMatchingBufferAndChangesTheVersion) {
    RawImage image;
    const uint64_t before = image.Version();
    // Two pixels by one at four bytes each make exactly the 8 bytes given here.
    ASSERT_FALSE(image.SetPixels(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}).IsError());
    EXPECT_EQ(image.Width(), 2);
    EXPECT_NE(image.Version(), before);
    const uint64_t set = image.Version();
    struct Case {
        int W, H;
        size_t Bytes;
    };
    // 2x2 needs 16 bytes and gets 8. 0x1 comes with a matching empty buffer, so the zero width
    // alone must refuse it. 9000x1 comes with its full 36000 bytes, so there only the size can be
    // the reason.
    for (const Case c : {Case{2, 2, 8}, Case{0, 1, 0}, Case{-1, 1, 4}, Case{9000, 1, 36000}}) {
        EXPECT_TRUE(image.SetPixels(c.W, c.H, std::vector<uint8_t>(c.Bytes)).IsError())
            << c.W << "x" << c.H;
        EXPECT_EQ(image.Version(), set) << "a refused picture changes nothing";
        EXPECT_EQ(image.Width(), 2);
    }
}

TEST(RawImageTest, PngAndJpegBytesDecodeToTheirPixels) {
    // Red and blue over green and white, all opaque because JPEG carries no alpha and could not
    // give another value back.
    const std::vector<uint8_t> rgba{255, 0,   0, 255, 0,   0,   255, 255,
                                    0,   255, 0, 255, 255, 255, 255, 255};
    for (bool jpeg : {false, true}) {
        RawImage image;
        ASSERT_FALSE(image.LoadImage(Encode(jpeg, 2, 2, rgba)).IsError())
            << (jpeg ? "jpeg" : "png");
        EXPECT_EQ(image.Width(), 2);
        EXPECT_EQ(image.Height(), 2);
        // Both formats must come out as four bytes per pixel, 2 * 2 * 4 = 16. This is an ASSERT
        // because the first byte is read below.
        ASSERT_EQ(image.Pixels().size(), 16u);
        if (!jpeg)
            EXPECT_EQ(image.Pixels(), rgba);
        else
            EXPECT_GT(image.Pixels()[0], 150) << "red stays reddish through JPEG";
    }
}

TEST(RawImageTest, BadBytesAreRefusedAndThePictureStays) {
    RawImage image;
    // A known picture goes in first, so each refusal can be seen to leave both its bytes and its
    // version alone.
    ASSERT_FALSE(image.SetPixels(1, 1, {9, 9, 9, 255}).IsError());
    const uint64_t version = image.Version();
    std::vector<uint8_t> png = Encode(false, 1, 1, {1, 2, 3, 255});
    // Twenty bytes keep the 8-byte PNG signature but cut the header chunk short, so the data
    // starts as a PNG and then breaks off.
    std::vector<uint8_t> truncated(png.begin(), png.begin() + 20);
    // A BMP header: stb reads it, the game takes only JPEG and PNG.
    std::vector<uint8_t> bmp{'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0};
    // A real PNG 9000 pixels wide: refused before decoding.
    std::vector<uint8_t> huge = Encode(false, 9000, 2, std::vector<uint8_t>(9000 * 2 * 4, 7));
    // The table points at the buffers above instead of copying them. Each text must appear in the
    // error, so an input refused for the wrong reason fails the test.
    const std::vector<std::pair<const std::vector<uint8_t>*, std::string>> cases{
        {&truncated, "not a picture"}, {&bmp, "not a JPEG or PNG"}, {&huge, "out of range"}};
    for (const auto& [bytes, why] : cases) {
        auto loaded = image.LoadImage(*bytes);
        ASSERT_TRUE(loaded.IsError()) << why;
        EXPECT_NE(loaded.GetError().Message.find(why), std::string::npos)
            << loaded.GetError().Message;
        EXPECT_EQ(image.Version(), version);
        EXPECT_EQ(image.Pixels(), (std::vector<uint8_t>{9, 9, 9, 255}));
    }
    EXPECT_TRUE(image.LoadImage({}).IsError());
}

TEST(RawImageTest, ASceneFileNamesItsPictureInsideTheAssets) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const auto dir =
        std::filesystem::temp_directory_path() / ("skv_raw_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "scene");
    std::filesystem::create_directories(dir / "pics");
    const auto png = Encode(false, 3, 2, std::vector<uint8_t>(24, 200));
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before the engine reads it.
    std::ofstream(dir / "pics" / "map.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), png.size());
    std::ofstream(dir / "scene" / "Pic.json") << R"({"objects": [
        {"name": "map", "components": [{"type": "RawImage", "plane": "XZ", "size": [10, 8], "source": "pics/map.png"}]},
        {"name": "escape", "components": [{"type": "RawImage", "source": "../outside.png"}]}]})";
    {
        // The inner block ends the engine's life before the folder under it is removed.
        Engine engine({.AssetsDir = dir, .VirtualTime = true});
        ASSERT_FALSE(engine.Scenes().LoadNow("Pic").IsError());
        auto* map = engine.Scenes().Current()->FindOrNull("/map")->GetComponent<RawImage>();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->Plane, QuadPlane::XZ);
        EXPECT_EQ(map->WorldSize, glm::vec2(10, 8));
        EXPECT_EQ(map->Width(), 3);
        EXPECT_EQ(map->Height(), 2);
        // The refused path does not fail the scene load above: the object and its component are
        // there, only without a picture.
        auto* escape = engine.Scenes().Current()->FindOrNull("/escape")->GetComponent<RawImage>();
        EXPECT_EQ(escape->Width(), 0) << "a path out of the assets folder loads nothing";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace skv
