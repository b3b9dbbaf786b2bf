// glReadPixels to PNG through stb_image_write.
#include "window/screenshot.h"

#include "window/gl.h"

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace skv {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFramebuffer(glm::ivec2 size) {
    std::vector<uint8_t> bottomUp(static_cast<size_t>(size.x) * size.y * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> out(bottomUp.size());
    const size_t row = static_cast<size_t>(size.x) * 4;
    for (int y = 0; y < size.y; ++y)
        std::copy_n(&bottomUp[(size.y - 1 - y) * row], row, &out[y * row]);
    // The window is opaque whatever the scene's alpha.
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

ErrorOr<void> WritePng(const fs::path& file, glm::ivec2 size, const std::vector<uint8_t>& rgba) {
    if (size.x <= 0 || size.y <= 0 || rgba.size() != static_cast<size_t>(size.x) * size.y * 4)
        return Error::From("nothing to save");
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    if (ec)
        return Error::From("cannot create " + file.parent_path().string() + ": " + ec.message());
    if (!stbi_write_png(file.c_str(), size.x, size.y, 4, rgba.data(), size.x * 4))
        return Error::From("cannot write " + file.string());
    return {};
}

fs::path ScreenshotFolder(const fs::path& cacheDir) {
    std::error_code ec;
    if (const char* pictures = std::getenv("XDG_PICTURES_DIR");
        pictures && *pictures && fs::is_directory(pictures, ec))
        return fs::path(pictures) / "Skelvora";
    return cacheDir / "screenshots";
}

fs::path NextScreenshotFile(const fs::path& folder) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::error_code ec;
    fs::path file = folder / ("skelvora-" + std::string(stamp) + ".png");
    for (int n = 2; fs::exists(file, ec); ++n)
        file = folder / ("skelvora-" + std::string(stamp) + "-" + std::to_string(n) + ".png");
    return file;
}

} // namespace skv
