// Draws a scene with OpenGL: first the camera backdrops (the battle's camera
// picture), then the world under the main camera (picture planes, sprite
// markers facing the screen, then their labels outlined above all markers
// and kept on the canvas), then the 3D view of an active perspective camera
// (models posed and skinned, primitives, world pictures, particles;
// depth-tested, the solid ones lit),
// then every UI tree in scene order (later objects above earlier ones, as
// the hit test sees them). The canvas is scaled to fit the drawable and
// centred. Reads the scene only; needs a current GL 3.3 context.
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
struct ModelTexture;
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
    // Whether the last frame drew a 3D view (a perspective camera was active).
    bool DrewSceneView() const { return drewScene_; }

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

    // A run of 3D triangles sharing a texture and a mode, over mesh_.
    struct MeshBatch {
        uint32_t Texture;
        float Lit; // 1: lit by the light, 0: flat colour
        uint32_t DepthWrite;
        uint32_t First, Count; // vertices
    };
    struct ModelTex {
        unsigned Id = 0;
        std::weak_ptr<const void> Owner;
        uint64_t LastUsed = 0;
    };

    const Texture* Sprite(const std::string& path);
    const Texture* Picture(const GameObject& owner, const class RawImage& image);
    void DrawQuad(const Quad& quad, unsigned texture, Color tint, const glm::mat4& mvp);
    void DrawRect(const Rect& rect, const Texture* texture, Color tint, float fill = 1.0f);
    void DrawSliced(const Rect& rect, const Texture& texture, Color tint);
    // A map label centred on a screen point, outlined, kept inside the canvas.
    void DrawLabel(const std::string& text, glm::vec2 at, int fontSize, bool bold, Color color);
    // Text inside rect with the given alignment; returns the drawn rect.
    Rect DrawText(const std::string& text, const Rect& rect, int fontSize, bool bold, Color color,
                  TextAlign align, bool wrap = true);

    void DrawWorld(Scene& scene, std::vector<GameObject*>& uiRoots);
    void DrawBackdrops(Scene& scene);
    // The 3D view of `camera`: models, primitives and particles.
    void DrawSceneView(Scene& scene, const class Camera& camera);
    void AddTriangleVertex(glm::vec3 p, glm::vec3 n, glm::vec4 c, glm::vec2 uv);
    void BeginBatch(unsigned texture, bool lit, bool depthWrite);
    unsigned ModelTextureId(const std::shared_ptr<const void>& owner, const ModelTexture& t);
    void ExecuteScene();
    void DrawUi(GameObject& object);
    void DrawInputField(const class InputField& field, const Rect& rect);
    void DrawScrollbar(const class Scrollbar& bar, const Rect& rect, bool hasImage);
    void PushClip(const Rect& rect);
    void PopClip();
    void ApplyClip();
    void Execute(glm::ivec2 drawable);

    const Resources& assets_;
    TextCache text_;
    unsigned program_ = 0, vao_ = 0, vbo_ = 0, white_ = 0, dot_ = 0;
    int mvpLoc_ = -1, tintLoc_ = -1;
    std::map<std::string, Texture> sprites_; // Id 0: failed to load
    std::unordered_map<uint64_t, RawTexture> raw_;
    std::vector<Rect> clips_;
    int32_t scissor_[4] = {0, 0, -1, -1};
    unsigned meshProgram_ = 0, meshVao_ = 0, meshVbo_ = 0;
    int meshVpLoc_ = -1, meshLightLoc_ = -1, meshLitLoc_ = -1;
    size_t meshCapacity_ = 0;
    std::vector<float> mesh_, shownMesh_; // 12 floats a vertex: pos, normal, colour, uv
    std::vector<MeshBatch> batches_, shownBatches_;
    float sceneVp_[16] = {};
    float sceneLight_[3] = {};
    size_t sceneAt_ = 0, shownSceneAt_ = 0; // the 3D view goes before this command
    bool drewScene_ = false;
    std::unordered_map<const void*, ModelTex> modelTextures_;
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
