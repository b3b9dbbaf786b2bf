// Draws a scene with OpenGL: first the world under the main camera (picture
// planes, sprite markers facing the screen, their labels), then every UI tree
// in scene order (later objects above earlier ones, as the hit test sees
// them). The canvas is scaled to fit the drawable and centred. Reads the
// scene only; needs a current GL 3.3 context.
#pragma once

#include "engine/base/error.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "window/text_cache.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace skv {

class GameObject;
class Resources;
class Scene;

// Where the canvas lands in the drawable: origin and size in pixels (GL's
// bottom-left origin) and pixels per canvas unit.
struct Viewport {
    glm::ivec2 Origin{0};
    glm::ivec2 Size{0};
    float Scale = 1.0f;
};

// The largest centred rect of the canvas's aspect inside the drawable.
Viewport FitCanvas(glm::ivec2 drawable, glm::vec2 canvas);
// A drawable pixel (y down, as window events give it) in canvas units.
glm::vec2 DrawableToCanvas(const Viewport& viewport, glm::ivec2 drawable, glm::vec2 pixel);

class Renderer {
public:
    explicit Renderer(const Resources& assets);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Compiles the shaders. Fails with GL's message.
    ErrorOr<void> Init();

    // Draws `scene` (null: an empty screen) into the bound framebuffer. With
    // `onlyIfChanged` the frame is first recorded and drawn only when it
    // differs from the one drawn last (another draw list, a re-uploaded
    // picture, another drawable size): an idle screen costs no GL work.
    // Returns whether it drew.
    bool Draw(Scene* scene, glm::ivec2 drawable, glm::vec2 canvas, double seconds,
              bool onlyIfChanged = false);

private:
    struct Texture {
        unsigned Id = 0;
        glm::ivec2 Size{0};
        glm::vec4 Border{0.0f}; // left, top, right, bottom in texture pixels
    };
    struct RawTexture {
        Texture Tex;
        uint64_t Version = 0;
        uint64_t LastUsed = 0;
    };
    struct Quad {
        glm::vec3 Corners[4]; // top-left, top-right, bottom-right, bottom-left
        glm::vec4 Uv{0, 0, 1, 1};
    };
    // One recorded draw call. Plain 4-byte fields only, so that two frames
    // compare with memcmp.
    struct Command {
        float Vertices[30]; // two triangles: position xyz, uv
        float Mvp[16];
        float Tint[4];
        uint32_t Texture;
        int32_t Scissor[4]; // x, y, w, h; w < 0: none
    };

    const Texture* Sprite(const std::string& path);
    const Texture* Picture(const GameObject& owner, const class RawImage& image);
    void DrawQuad(const Quad& quad, unsigned texture, Color tint, const glm::mat4& mvp);
    void DrawRect(const Rect& rect, const Texture* texture, Color tint, float fill = 1.0f);
    void DrawSliced(const Rect& rect, const Texture& texture, Color tint);
    // Text inside rect with the given alignment; returns the drawn rect.
    Rect DrawText(const std::string& text, const Rect& rect, int fontSize, bool bold, Color color,
                  TextAlign align, bool wrap = true);

    void DrawWorld(Scene& scene, std::vector<GameObject*>& uiRoots);
    void DrawUi(GameObject& object);
    void DrawInputField(const class InputField& field, const Rect& rect);
    void DrawScrollbar(const class Scrollbar& bar, const Rect& rect, bool hasImage);
    void PushClip(const Rect& rect);
    void PopClip();
    void ApplyClip();
    void Execute(glm::ivec2 drawable);

    const Resources& assets_;
    TextCache text_;
    unsigned program_ = 0, vao_ = 0, vbo_ = 0, white_ = 0;
    int mvpLoc_ = -1, tintLoc_ = -1;
    std::map<std::string, Texture> sprites_; // Id 0: failed to load
    std::unordered_map<uint64_t, RawTexture> raw_;
    std::vector<Rect> clips_;
    int32_t scissor_[4] = {0, 0, -1, -1};
    std::vector<Command> commands_; // this frame's
    std::vector<Command> shown_;    // what the framebuffer holds
    glm::ivec2 shownDrawable_{0};
    bool texturesChanged_ = false;
    glm::vec2 canvas_{540.0f, 960.0f};
    glm::mat4 uiMvp_{1.0f};
    Viewport viewport_;
    double seconds_ = 0;
    uint64_t frame_ = 0;
};

} // namespace skv
