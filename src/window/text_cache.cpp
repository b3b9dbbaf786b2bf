// SDL2_ttf text rendering into textures.
#include "window/text_cache.h"

#include "engine/base/log.h"
#include "window/gl.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>

namespace skv {

namespace fs = std::filesystem;

// Renders UTF-8 strings with SDL_ttf and keeps them as GL textures, one for each mix of text,
// size, weight, wrap width and alignment. The font files are looked up once, at construction, with
// the folder from the environment tried first; Get then opens a font at the wanted size on first
// use. Get stamps entries with the current frame, and EndFrame advances that count and drops stale
// ones, so it belongs at the end of each frame. Creating and deleting textures needs the GL
// context current.
ErrorOr<fs::path> TextCache::FindFont(bool bold) {
    const char* name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    std::vector<fs::path> dirs;
    if (const char* dir = std::getenv("SKELVORA_FONT_DIR")) dirs.emplace_back(dir);
    dirs.emplace_back("/usr/share/fonts/truetype/dejavu");
    std::error_code ec;
    for (const auto& dir : dirs)
        if (fs::is_regular_file(dir / name, ec)) return dir / name;
    return Error::From(std::string("font ") + name + " not found (install fonts-dejavu-core)");
}

TextCache::TextCache() {
    if (!TTF_WasInit() && TTF_Init() != 0)
        SKV_LOG_ERROR("text: TTF_Init failed: {}", TTF_GetError());
    if (auto f = FindFont(false); !f.IsError()) regular_ = *f;
    if (auto f = FindFont(true); !f.IsError()) bold_ = *f;
    // Either weight stands in for the other, so both paths are empty only when neither font was
    // found.
    if (bold_.empty()) bold_ = regular_;
    if (regular_.empty()) regular_ = bold_;
    if (regular_.empty())
        SKV_LOG_ERROR("text: no font found (install fonts-dejavu-core); texts are not drawn");
}

TextCache::~TextCache() {
    for (auto& [key, e] : entries_) glDeleteTextures(1, &e.Tex.Texture);
    // Fonts have to be closed before TTF_Quit shuts the library down.
    for (auto& [key, font] : fonts_) TTF_CloseFont(font);
    TTF_Quit();
}

TTF_Font* TextCache::Font(int pixelSize, bool bold) {
    const auto key = std::make_pair(pixelSize, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const fs::path& file = bold ? bold_ : regular_;
    TTF_Font* font = file.empty() ? nullptr : TTF_OpenFont(file.c_str(), pixelSize);
    if (!font && !warned_) {
        SKV_LOG_ERROR("text: cannot open {}: {}", file.string(), TTF_GetError());
        warned_ = true;
    }
    // A failed open is stored as null too, so it is not tried again on every call.
    fonts_[key] = font;
    return font;
}

TextTexture TextCache::Get(const std::string& text, int pixelSize, bool bold, int wrapWidth,
                           TextHAlign align) {
    if (text.empty() || pixelSize <= 0) return {};
    Key key{text, pixelSize, bold, wrapWidth, static_cast<int>(align)};
    if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.LastUsed = frame_;
        return it->second.Tex;
    }
    TTF_Font* font = Font(pixelSize, bold);
    if (!font) return {};
    // The alignment is state of the shared font, so it is set anew before each rendering.
    TTF_SetFontWrappedAlign(font, align == TextHAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                  : align == TextHAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                               : TTF_WRAPPED_ALIGN_CENTER);
    // White glyphs let a tint give the colour at drawing time, which is why the key has no colour.
    const SDL_Color white{255, 255, 255, 255};
    // A wrap width of 0 breaks lines only at newlines; negative widths are treated the same.
    SDL_Surface* rendered = TTF_RenderUTF8_Blended_Wrapped(
        font, text.c_str(), white, static_cast<Uint32>(std::max(0, wrapWidth)));
    if (!rendered) return {};
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(rendered);
    if (!surface) return {};
    TextTexture tex;
    tex.Size = {surface->w, surface->h};
    // The pitch is in bytes and may include padding; at 4 bytes a pixel, a pitch of 256 is a row
    // of 64 pixels.
    tex.Texture = MakeTexture(surface->w, surface->h, surface->pixels, false, surface->pitch / 4);
    SDL_FreeSurface(surface);
    entries_[key] = {tex, frame_};
    return tex;
}

// Width without wrapping; 0 for empty text or when no font opens.
int TextCache::Measure(const std::string& text, int pixelSize, bool bold) {
    TTF_Font* font = text.empty() ? nullptr : Font(pixelSize, bold);
    int w = 0, h = 0;
    if (font) TTF_SizeUTF8(font, text.c_str(), &w, &h);
    return w;
}

int TextCache::LineHeight(int pixelSize, bool bold) {
    TTF_Font* font = Font(pixelSize, bold);
    return font ? TTF_FontLineSkip(font) : pixelSize;
}

void TextCache::EndFrame() {
    ++frame_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // An entry last used in frame 10 survives until frame_ exceeds 10 plus the limit; texture
        // ids handed out for it are dead afterwards.
        if (frame_ - it->second.LastUsed > kTextureKeepFrames) {
            glDeleteTextures(1, &it->second.Tex.Texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace skv
