// glReadPixels to PNG through stb_image_write; the XDG pictures folder.
#include "window/screenshot.h"

#include "window/gl.h"

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>

namespace skv {

namespace fs = std::filesystem;

// Turns the bound framebuffer into RGBA bytes, stores such bytes as a PNG, and picks the folder
// and name for the file. ReadFramebuffer returns the row order and buffer size that WritePng
// takes, while the folder from ScreenshotFolder is meant for NextScreenshotFile. The folder search
// passes from the environment to the user-dirs text and then to the cache folder, an empty path
// meaning that no pictures folder was named. Nothing is kept between calls.
std::vector<uint8_t> ReadFramebuffer(glm::ivec2 size) {
    std::vector<uint8_t> bottomUp(static_cast<size_t>(size.x) * size.y * 4);
    // Rows must arrive without padding, as the offsets below assume; the setting stays in the GL
    // context afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> out(bottomUp.size());
    const size_t row = static_cast<size_t>(size.x) * 4;
    // GL delivers the bottom row first: with a height of 3, output row 0 comes from row 2.
    for (int y = 0; y < size.y; ++y)
        std::copy_n(&bottomUp[(size.y - 1 - y) * row], row, &out[y * row]);
    // The window is opaque whatever the scene's alpha.
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

ErrorOr<void> WritePng(const fs::path& file, glm::ivec2 size, const std::vector<uint8_t>& rgba) {
    // The signs are tested first, so a negative size never reaches the unsigned product; a 2x2
    // picture needs exactly 16 bytes.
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

// Unusable lines are skipped and the last usable entry wins.
fs::path PicturesDirFromUserDirs(const std::string& userDirs, const fs::path& home) {
    std::istringstream in(userDirs);
    std::string line;
    fs::path found;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
        std::string value = line.substr(start + kKey.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
        // The length test rejects a lone quote, which would otherwise count as both the opening
        // and the closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // The file escapes quotes, backslashes and dollars with a backslash.
        std::string path;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            path += value[i];
        }
        if (path.starts_with("$HOME")) {
            const std::string rest = path.substr(5);
            // Rejects a longer variable name such as $HOMEDIR.
            if (!rest.empty() && rest.front() != '/') continue;
            // The slash is dropped because joining an absolute path would replace home:
            // "/Pictures" under /home/me gives /home/me/Pictures.
            found = rest.empty() || rest == "/" ? home : home / rest.substr(1);
        } else if (path.starts_with("/")) {
            found = path;
        }
    }
    // An entry set to the home folder means the folder is switched off.
    std::error_code ec;
    if (!found.empty() && fs::weakly_canonical(found, ec) == fs::weakly_canonical(home, ec))
        return {};
    return found;
}

fs::path PicturesDir() {
    // A set variable is returned as it stands; ScreenshotFolder tests whether it exists.
    if (const char* pictures = std::getenv("XDG_PICTURES_DIR"); pictures && *pictures)
        return pictures;
    const char* homeVar = std::getenv("HOME");
    const fs::path home = homeVar && *homeVar ? homeVar : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path configDir =
        config && *config && fs::path(config).is_absolute() ? fs::path(config) : home / ".config";
    std::ifstream in(configDir / "user-dirs.dirs");
    // Without a home folder, a "$HOME/..." entry could not be resolved.
    if (!in || home.empty()) return {};
    std::stringstream text;
    text << in.rdbuf();
    return PicturesDirFromUserDirs(text.str(), home);
}

fs::path ScreenshotFolder(const fs::path& cacheDir) {
    std::error_code ec;
    if (const fs::path pictures = PicturesDir();
        !pictures.empty() && fs::is_directory(pictures, ec))
        return pictures / "Skelvora";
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
    // The first taken name is followed by "-2", then "-3".
    for (int n = 2; fs::exists(file, ec); ++n)
        file = folder / ("skelvora-" + std::string(stamp) + "-" + std::to_string(n) + ".png");
    return file;
}

} // namespace skv
