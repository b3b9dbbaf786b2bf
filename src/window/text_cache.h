// Texts rendered by SDL2_ttf into GL textures, kept while they are drawn and
// dropped a little while after they stop being drawn.
#pragma once

#include "engine/base/error.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

typedef struct _TTF_Font TTF_Font;

namespace skv {

enum class TextHAlign { Left, Center, Right };

struct TextTexture {
    unsigned Texture = 0;
    glm::ivec2 Size{0}; // pixels
};

class TextCache {
public:
    // Finds the regular and bold fonts (DejaVu Sans from fonts-dejavu-core, or
    // $SKELVORA_FONT_DIR). Fails when neither can be opened.
    static ErrorOr<std::filesystem::path> FindFont(bool bold);

    TextCache();
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // White text of `pixelSize`, wrapped at `wrapWidth` pixels (0: no wrap).
    // Returns an empty texture when the text is empty or no font is found.
    TextTexture Get(const std::string& text, int pixelSize, bool bold, int wrapWidth,
                    TextHAlign align);
    // Width in pixels of one line of text.
    int Measure(const std::string& text, int pixelSize, bool bold);
    // The height of one line in pixels.
    int LineHeight(int pixelSize, bool bold);

    // Ends a frame: texts not drawn for a while are freed.
    void EndFrame();

private:
    TTF_Font* Font(int pixelSize, bool bold);

    using Key = std::tuple<std::string, int, bool, int, int>;
    struct Entry {
        TextTexture Tex;
        uint64_t LastUsed = 0;
    };
    std::map<Key, Entry> entries_;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    std::filesystem::path regular_, bold_;
    bool warned_ = false;
    uint64_t frame_ = 0;
};

} // namespace skv
