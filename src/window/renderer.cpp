// The GL renderer: one textured-quad shader, sprites from the assets folder,
// pictures from RawImage pixels, texts from the text cache.
#include "window/renderer.h"

#include "engine/base/log.h"
#include "engine/model3d/model_renderer.h"
#include "engine/model3d/particle_effect.h"
#include "engine/model3d/primitive_renderer.h"
#include "engine/physics/physics.h"
#include "engine/render/picture.h"
#include "engine/resources/resources.h"
#include "engine/scene/scene.h"
#include "engine/sensors/camera_backdrop.h"
#include "engine/ui/raw_image.h"
#include "window/gl.h"

#include <nlohmann/json.hpp>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace skv {

namespace {

// Draws a scene in two stages: a walk over the objects records quads and mesh batches, and Execute
// then issues them to OpenGL. Draw runs the walks from back to front: camera backdrops, the flat
// world, the 3D view, then the UI. Because a frame is plain recorded data, Draw can compare it
// with the last one shown and skip the GL drawing when nothing changed. Textures are uploaded
// during recording and cached by path, object or model texture; the raw and model ones are freed
// after a spell without use. Init must succeed before Draw.
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
out vec2 vUv;
void main() { vUv = aUv; gl_Position = uMvp * vec4(aPos, 1.0); }
)";

// The texture is multiplied by the tint, so the one-pixel white texture turns the same shader into
// a plain colour fill.
constexpr const char* kFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTex;
uniform vec4 uTint;
out vec4 frag;
void main() { frag = texture(uTex, vUv) * uTint; }
)";

// The 3D view: vertices already in world space (skinned on the CPU), lit by
// one light with an ambient floor.
constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
uniform mat4 uVp;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUv;
void main() {
    vNormal = aNormal; vColor = aColor; vUv = aUv;
    gl_Position = uVp * vec4(aPos, 1.0);
}
)";

// The absolute value lights a surface alike from either side, so normals facing away do not turn
// it dark. Lit shade runs from 0.38 to 1.10 and the colour is capped at 1; with uLit at 0 the
// shade is 1 and the light has no effect.
constexpr const char* kMeshFragment = R"(#version 330 core
in vec3 vNormal;
in vec4 vColor;
in vec2 vUv;
uniform sampler2D uTex;
uniform vec3 uLight;
uniform float uLit;
out vec4 frag;
void main() {
    vec4 c = vColor * texture(uTex, vUv);
    float d = abs(dot(normalize(vNormal), uLight));
    float shade = mix(1.0, 0.38 + 0.72 * d, uLit);
    frag = vec4(min(c.rgb * shade, vec3(1.0)), c.a);
}
)";

// Position 3, normal 3, colour 4 and texture coordinates 2. Init's attribute offsets and
// AddTriangleVertex's order must change together with this number.
constexpr int kMeshFloats = 12; // per vertex

// The colour around and behind the canvas: the game's darkest navy.
constexpr Color kBackground{0.020f, 0.039f, 0.094f, 1.0f};
// Unity-like button looks: pressed darkens, disabled greys out.
constexpr Color kPressed{0.78f, 0.78f, 0.78f, 1.0f};
constexpr Color kDisabled{0.78f, 0.78f, 0.78f, 0.5f};
constexpr Color kInputBack{0.055f, 0.102f, 0.220f, 1.0f};
constexpr Color kPlaceholder{0.60f, 0.66f, 0.84f, 0.75f};
constexpr Color kScrollHandle{0.36f, 0.48f, 0.84f, 0.9f};
constexpr Color kScrollTrack{0.05f, 0.09f, 0.19f, 0.6f};
// Map labels: a dark outline keeps a light text readable on a ghost's white
// body or a bright road alike.
constexpr Color kLabelOutline{0.016f, 0.035f, 0.09f, 0.9f};
// How far a label stays from the canvas edge, canvas units.
constexpr float kLabelMargin = 2.0f;
// On success the caller owns the shader; on failure it is deleted here and the driver's log goes
// into the error.
ErrorOr<unsigned> Compile(unsigned kind, const char* source) {
    const unsigned shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    int ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    return Error::From(std::string("shader: ") + log);
}

Color Mul(Color a, Color b) { return a * b; }

TextHAlign HAlignOf(TextAlign a) {
    switch (a) {
    case TextAlign::UpperLeft:
    case TextAlign::MiddleLeft:
    case TextAlign::LowerLeft:
        return TextHAlign::Left;
    case TextAlign::UpperRight:
    case TextAlign::MiddleRight:
    case TextAlign::LowerRight:
        return TextHAlign::Right;
    default:
        return TextHAlign::Center;
    }
}

int VAlignOf(TextAlign a) { // 0 top, 1 middle, 2 bottom
    switch (a) {
    case TextAlign::UpperLeft:
    case TextAlign::UpperCenter:
    case TextAlign::UpperRight:
        return 0;
    case TextAlign::LowerLeft:
    case TextAlign::LowerCenter:
    case TextAlign::LowerRight:
        return 2;
    default:
        return 1;
    }
}

Rect Intersect(const Rect& a, const Rect& b) {
    Rect r{glm::max(a.Min, b.Min), glm::min(a.Max, b.Max)};
    // Rectangles that do not meet would give a negative size. Raising Max to Min makes an empty
    // one instead, which matters because a negative scissor width means no clipping in Execute.
    r.Max = glm::max(r.Max, r.Min);
    return r;
}

} // namespace

// Fits the canvas into the drawable at one scale and centres it. A 500x1000 canvas in a 1000x1000
// drawable gets scale 1, size 500x1000 and origin (250, 0), leaving bars at the sides.
Viewport FitCanvas(glm::ivec2 drawable, glm::vec2 canvas) {
    Viewport v;
    if (drawable.x <= 0 || drawable.y <= 0 || canvas.x <= 0 || canvas.y <= 0) return v;
    v.Scale = std::min(drawable.x / canvas.x, drawable.y / canvas.y);
    v.Size = {static_cast<int>(std::lround(canvas.x * v.Scale)),
              static_cast<int>(std::lround(canvas.y * v.Scale))};
    v.Origin = (drawable - v.Size) / 2;
    return v;
}

// The inverse of FitCanvas for pointer positions. With a 1000x1200 drawable and a 500x500 canvas
// the scale is 2 and the top bar 100 pixels, so pixel (500, 600) maps to (250, 250). Points on the
// bars give coordinates outside the canvas.
glm::vec2 DrawableToCanvas(const Viewport& v, glm::ivec2 drawable, glm::vec2 pixel) {
    if (v.Scale <= 0) return pixel;
    // Window pixels count from the top; the viewport origin from the bottom.
    const float top = static_cast<float>(drawable.y - v.Origin.y - v.Size.y);
    return {(pixel.x - v.Origin.x) / v.Scale, (pixel.y - top) / v.Scale};
}

namespace {

ErrorOr<unsigned> Link(const char* vertex, const char* fragment) {
    SKV_TRY_ASSIGN(unsigned vs, Compile(GL_VERTEX_SHADER, vertex));
    auto fs = Compile(GL_FRAGMENT_SHADER, fragment);
    if (fs.IsError()) {
        // The vertex shader has no other owner yet, so it has to be released before the early
        // return.
        glDeleteShader(vs);
        return fs.GetError();
    }
    const unsigned program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, *fs);
    glLinkProgram(program);
    // Once linked, the program no longer needs the shader objects, and deleting them here covers
    // both the success and the failure path.
    glDeleteShader(vs);
    glDeleteShader(*fs);
    int ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        return Error::From(std::string("shader link: ") + log);
    }
    return program;
}

// The first active, enabled perspective camera: the battle's AR camera.
const Camera* SceneCamera(Scene& scene) {
    const Camera* found = nullptr;
    auto walk = [&](auto& self, const GameObject& o) -> void {
        // The walk is depth first in child order. Testing found here as well ends the search in
        // the remaining siblings, and an inactive object hides its whole subtree.
        if (found || !o.ActiveSelf()) return;
        if (auto* c = o.GetComponent<Camera>(); c && c->Enabled() && !c->Orthographic) {
            found = c;
            return;
        }
        for (size_t i = 0; i < o.ChildCount(); ++i) self(self, o.Child(i));
    };
    walk(walk, scene.Root());
    return found;
}

} // namespace

Renderer::Renderer(const Resources& assets) : assets_(assets) {}

// Releases the GL objects, so the context they were made in must still be current. The tests for
// zero cover an Init that stopped halfway.
Renderer::~Renderer() {
    for (auto& [path, t] : sprites_)
        if (t.Id) glDeleteTextures(1, &t.Id);
    for (auto& [id, t] : raw_) glDeleteTextures(1, &t.Tex.Id);
    if (white_) glDeleteTextures(1, &white_);
    if (dot_) glDeleteTextures(1, &dot_);
    for (auto& [key, t] : modelTextures_) glDeleteTextures(1, &t.Id);
    if (meshVbo_) glDeleteBuffers(1, &meshVbo_);
    if (meshVao_) glDeleteVertexArrays(1, &meshVao_);
    if (meshProgram_) glDeleteProgram(meshProgram_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
}

// Needs a current GL context. It builds two pipelines, one for quads and one for the 3D view, each
// with its own program, vertex array and buffer. An error returns early and leaves what was
// already made to the destructor.
ErrorOr<void> Renderer::Init() {
    SKV_TRY_ASSIGN(program_, Link(kVertex, kFragment));
    mvpLoc_ = glGetUniformLocation(program_, "uMvp");
    tintLoc_ = glGetUniformLocation(program_, "uTint");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Room for one quad: 6 vertices of 3 position and 2 texture floats. Execute overwrites it for
    // each command.
    glBufferData(GL_ARRAY_BUFFER, 6 * 5 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<void*>(3 * sizeof(float)));
    const uint8_t white[4] = {255, 255, 255, 255};
    white_ = MakeTexture(1, 1, white, false);
    // Particles are soft round dots.
    constexpr int kDot = 32;
    std::vector<uint8_t> dot(kDot * kDot * 4, 255);
    for (int y = 0; y < kDot; ++y)
        for (int x = 0; x < kDot; ++x) {
            const float dx = (x + 0.5f) / kDot * 2 - 1, dy = (y + 0.5f) / kDot * 2 - 1;
            // The value falls from 1 at the centre to 0 at the rim. Multiplied by 2.5 and capped,
            // it keeps the dot opaque out to 0.6 of the radius, about half transparent at 0.8, and
            // clear in the corners.
            const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            dot[(y * kDot + x) * 4 + 3] = static_cast<uint8_t>(std::min(1.0f, a * 2.5f) * 255);
        }
    dot_ = MakeTexture(kDot, kDot, dot.data(), false);
    SKV_TRY_ASSIGN(meshProgram_, Link(kMeshVertex, kMeshFragment));
    meshVpLoc_ = glGetUniformLocation(meshProgram_, "uVp");
    meshLightLoc_ = glGetUniformLocation(meshProgram_, "uLight");
    meshLitLoc_ = glGetUniformLocation(meshProgram_, "uLit");
    glGenVertexArrays(1, &meshVao_);
    glGenBuffers(1, &meshVbo_);
    glBindVertexArray(meshVao_);
    glBindBuffer(GL_ARRAY_BUFFER, meshVbo_);
    const int stride = kMeshFloats * sizeof(float);
    // Counted in floats within one vertex: position at 0, normal at 3, colour at 6, texture
    // coordinates at 10.
    const int offsets[4] = {0, 3, 6, 10}, sizes[4] = {3, 3, 4, 2};
    for (int i = 0; i < 4; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsets[i] * sizeof(float)));
    }
    glBindVertexArray(0);
    return {};
}

const Renderer::Texture* Renderer::Sprite(const std::string& path) {
    if (auto it = sprites_.find(path); it != sprites_.end())
        return it->second.Id ? &it->second : nullptr;
    // The entry is stored before loading, so a sprite that fails stays cached with Id 0: it is
    // warned about once and not read from disk again on later frames.
    Texture& t = sprites_[path];
    auto file = assets_.SpritePath(path);
    if (file.IsError()) {
        SKV_LOG_WARN("renderer: no sprite \"{}\"", path);
        return nullptr;
    }
    auto picture = ReadPicture(*file);
    if (picture.IsError()) {
        SKV_LOG_WARN("renderer: sprite \"{}\" cannot be read: {}", path,
                     picture.GetError().Message);
        return nullptr;
    }
    t.Id = MakeTexture(picture->Width, picture->Height, picture->Rgba.data(), true);
    t.Size = {picture->Width, picture->Height};
    // A sidecar "<sprite>.json" with {"border": [l, t, r, b]} makes a
    // nine-slice picture whose corners keep their size.
    auto meta = *file;
    meta.replace_extension(".json");
    if (std::ifstream in(meta); in) {
        // Parsing without exceptions turns a malformed file into a discarded value, which fails
        // the object test; the sprite then draws without a border.
        const auto j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_object() && j.contains("border") && j["border"].is_array() &&
            j["border"].size() == 4) {
            const auto& b = j["border"];
            if (std::all_of(b.begin(), b.end(), [](const auto& v) { return v.is_number(); }))
                t.Border = {b[0].get<float>(), b[1].get<float>(), b[2].get<float>(),
                            b[3].get<float>()};
        }
    }
    return &t;
}

// Gives the texture for an object's raw image, cached by the object's id. The pixels are uploaded
// again when the image's version differs from the cached one, and an image without a size yields
// null.
const Renderer::Texture* Renderer::Picture(const GameObject& owner, const RawImage& image) {
    if (image.Width() <= 0 || image.Height() <= 0) return nullptr;
    RawTexture& r = raw_[owner.Id()];
    r.LastUsed = frame_;
    if (r.Tex.Id && r.Version == image.Version()) return &r.Tex;
    // Recorded commands hold just the texture's name, so comparing them cannot reveal new pixels;
    // this flag forces Draw to issue the frame.
    texturesChanged_ = true; // same texture name, new pixels
    // A change of size needs new storage; with the same size the existing texture is overwritten
    // in place.
    if (!r.Tex.Id || r.Tex.Size != glm::ivec2(image.Width(), image.Height())) {
        if (r.Tex.Id) glDeleteTextures(1, &r.Tex.Id);
        r.Tex.Id = MakeTexture(image.Width(), image.Height(), image.Pixels().data(), false);
    } else {
        glBindTexture(GL_TEXTURE_2D, r.Tex.Id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.Width(), image.Height(), GL_RGBA,
                        GL_UNSIGNED_BYTE, image.Pixels().data());
    }
    r.Tex.Size = {image.Width(), image.Height()};
    r.Version = image.Version();
    return &r.Tex;
}

// Records one quad and makes no GL call. Corners run top left, top right, bottom right, bottom
// left, and Uv holds left, top, right, bottom. The clip in force is copied into the command, so
// later pushes and pops do not affect it. A fully transparent tint records nothing.
void Renderer::DrawQuad(const Quad& q, unsigned texture, Color tint, const glm::mat4& mvp) {
    if (tint.a <= 0.0f) return;
    const glm::vec2 uv[4] = {
        {q.Uv.x, q.Uv.y}, {q.Uv.z, q.Uv.y}, {q.Uv.z, q.Uv.w}, {q.Uv.x, q.Uv.w}};
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    Command& c = commands_.emplace_back();
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        c.Vertices[i * 5 + 0] = q.Corners[k].x;
        c.Vertices[i * 5 + 1] = q.Corners[k].y;
        c.Vertices[i * 5 + 2] = q.Corners[k].z;
        c.Vertices[i * 5 + 3] = uv[k].x;
        c.Vertices[i * 5 + 4] = uv[k].y;
    }
    std::memcpy(c.Mvp, glm::value_ptr(mvp), sizeof c.Mvp);
    std::memcpy(c.Tint, glm::value_ptr(tint), sizeof c.Tint);
    c.Texture = texture ? texture : white_;
    std::memcpy(c.Scissor, scissor_, sizeof c.Scissor);
}

void Renderer::Execute(glm::ivec2 drawable) {
    // Clearing obeys the scissor box, so the test goes off first; otherwise parts of the window
    // could keep old pixels.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, drawable.x, drawable.y);
    glClearColor(kBackground.r, kBackground.g, kBackground.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (commands_.empty() && batches_.empty()) return;
    // The clear covered the whole drawable, bars included; from here on drawing is mapped to the
    // canvas area.
    glViewport(viewport_.Origin.x, viewport_.Origin.y, viewport_.Size.x, viewport_.Size.y);
    glEnable(GL_BLEND);
    // The alpha channel uses its own factors so that the window stays opaque: over a cleared alpha
    // of 1, a source alpha of 0.5 gives 0.5 + 1 * 0.5 = 1.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Remembers the clip last applied, to spare needless state changes; null means that the GL
    // state is not known and must be set again.
    const int32_t* scissor = nullptr;
    for (size_t i = 0; i < commands_.size(); ++i) {
        // Commands before sceneAt_ lie under the 3D view and the rest lie over it. ExecuteScene
        // changes the program, the bindings and the scissor, so they are restored before the quads
        // go on.
        if (i == sceneAt_ && !batches_.empty()) {
            ExecuteScene();
            glUseProgram(program_);
            glBindVertexArray(vao_);
            glBindBuffer(GL_ARRAY_BUFFER, vbo_);
            scissor = nullptr;
        }
        const Command& c = commands_[i];
        if (!scissor || std::memcmp(scissor, c.Scissor, sizeof c.Scissor) != 0) {
            scissor = c.Scissor;
            if (scissor[2] < 0) {
                glDisable(GL_SCISSOR_TEST);
            } else {
                glEnable(GL_SCISSOR_TEST);
                glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
            }
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof c.Vertices, c.Vertices);
        glUniformMatrix4fv(mvpLoc_, 1, GL_FALSE, c.Mvp);
        glUniform4fv(tintLoc_, 1, c.Tint);
        glBindTexture(GL_TEXTURE_2D, c.Texture);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    // Covers a frame where no quad follows the 3D view, since the loop then ends without reaching
    // that index.
    if (sceneAt_ >= commands_.size() && !batches_.empty()) ExecuteScene();
    glDisable(GL_SCISSOR_TEST);
}

void Renderer::ExecuteScene() {
    // The 3D view fills the canvas; its depth is its own.
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Depth is cleared only while depth writing is on, so this has to come before the clear.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(meshProgram_);
    glBindVertexArray(meshVao_);
    glBindBuffer(GL_ARRAY_BUFFER, meshVbo_);
    const size_t bytes = mesh_.size() * sizeof(float);
    // The buffer grows to twice what is needed and is kept, so a scene of slowly growing size does
    // not reallocate every frame.
    if (bytes > meshCapacity_) {
        meshCapacity_ = bytes * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(meshCapacity_), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), mesh_.data());
    glUniformMatrix4fv(meshVpLoc_, 1, GL_FALSE, sceneVp_);
    glUniform3fv(meshLightLoc_, 1, sceneLight_);
    glActiveTexture(GL_TEXTURE0);
    for (const MeshBatch& b : batches_) {
        if (b.Count == 0) continue;
        // Blended batches test depth without writing it: nearer solid surfaces hide them, but they
        // hide nothing drawn after them.
        glDepthMask(b.DepthWrite ? GL_TRUE : GL_FALSE);
        glUniform1f(meshLitLoc_, b.Lit);
        glBindTexture(GL_TEXTURE_2D, b.Texture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.First), static_cast<GLsizei>(b.Count));
    }
    // Put back for the clears and batches of the next frame, after a last batch that may have
    // turned it off.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

// Draws a plain, textured or partly filled rectangle. Fill cuts the quad and its texture at the
// same fraction from the left, so the picture is cropped and not squeezed: 0.25 of a 200-wide bar
// draws 50 units with the first quarter of the texture. Nine-slicing applies just to a full
// rectangle.
void Renderer::DrawRect(const Rect& r, const Texture* texture, Color tint, float fill) {
    if (texture && texture->Border != glm::vec4(0.0f) && fill >= 1.0f)
        return DrawSliced(r, *texture, tint);
    fill = std::clamp(fill, 0.0f, 1.0f);
    if (fill <= 0.0f) return;
    const float right = r.Min.x + (r.Max.x - r.Min.x) * fill;
    Quad q{{{r.Min.x, r.Min.y, 0}, {right, r.Min.y, 0}, {right, r.Max.y, 0}, {r.Min.x, r.Max.y, 0}},
           {0, 0, fill, 1}};
    DrawQuad(q, texture ? texture->Id : 0, tint, uiMvp_);
}

void Renderer::DrawSliced(const Rect& r, const Texture& t, Color tint) {
    // Border widths in canvas units equal texture pixels, shrunk to fit.
    const glm::vec2 size = r.Size();
    float l = t.Border.x, top = t.Border.y, rt = t.Border.z, b = t.Border.w;
    // Borders that do not fit are shrunk in proportion: 20 and 20 in a width of 30 are scaled by
    // 0.75 to 15 each. The two axes are treated separately.
    const float sx = (l + rt) > size.x ? size.x / (l + rt) : 1.0f;
    const float sy = (top + b) > size.y ? size.y / (top + b) : 1.0f;
    l *= sx, rt *= sx, top *= sy, b *= sy;
    const float xs[4] = {r.Min.x, r.Min.x + l, r.Max.x - rt, r.Max.x};
    const float ys[4] = {r.Min.y, r.Min.y + top, r.Max.y - b, r.Max.y};
    // The texture cuts use the unshrunk borders, so a shrunk corner still shows its whole picture.
    const float us[4] = {0, t.Border.x / t.Size.x, 1 - t.Border.z / t.Size.x, 1};
    const float vs[4] = {0, t.Border.y / t.Size.y, 1 - t.Border.w / t.Size.y, 1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // A border of zero, or borders that use up the whole size, leave cells without area.
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
            Quad q{{{xs[i], ys[j], 0},
                    {xs[i + 1], ys[j], 0},
                    {xs[i + 1], ys[j + 1], 0},
                    {xs[i], ys[j + 1], 0}},
                   {us[i], vs[j], us[i + 1], vs[j + 1]}};
            DrawQuad(q, t.Id, tint, uiMvp_);
        }
}

// Draws a text centred on a canvas point with a dark outline, kept whole inside the canvas.
// DrawWorld uses it for the texts of world objects.
void Renderer::DrawLabel(const std::string& text, glm::vec2 at, int fontSize, bool bold,
                         Color color) {
    const float s = viewport_.Scale;
    const int pixelSize = std::max(1, static_cast<int>(std::lround(fontSize * s)));
    const TextTexture tex = text_.Get(text, pixelSize, bold, 0, TextHAlign::Center);
    if (!tex.Texture) return;
    // The text is rasterised in device pixels, so its size is divided by the scale to get back to
    // canvas units.
    const glm::vec2 size = glm::vec2(tex.Size) / s;
    // A label whose point is well off the canvas belongs to a ghost out of
    // sight; one near an edge is pushed inside so it reads whole.
    if (at.x < -size.x / 2 || at.x > canvas_.x + size.x / 2 || at.y < -size.y / 2 ||
        at.y > canvas_.y + size.y / 2)
        return;
    glm::vec2 min = at - size / 2.0f;
    min.x =
        std::clamp(min.x, kLabelMargin, std::max(kLabelMargin, canvas_.x - kLabelMargin - size.x));
    min.y =
        std::clamp(min.y, kLabelMargin, std::max(kLabelMargin, canvas_.y - kLabelMargin - size.y));
    min = glm::round(min * s) / s; // whole pixels keep glyphs sharp
    const auto quadAt = [&](glm::vec2 m) {
        return Quad{{{m.x, m.y, 0},
                     {m.x + size.x, m.y, 0},
                     {m.x + size.x, m.y + size.y, 0},
                     {m.x, m.y + size.y, 0}}};
    };
    // The outline: the glyphs in the dark colour around the text, about a
    // twelfth of the font size wide (at least a pixel).
    const float width = std::max(1.0f, std::round(fontSize * s / 12.0f)) / s;
    const Color outline{kLabelOutline.r, kLabelOutline.g, kLabelOutline.b,
                        kLabelOutline.a * color.a};
    // Eight shifted copies form the outline, and the text itself goes over them last.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                DrawQuad(quadAt(min + glm::vec2(dx, dy) * width), tex.Texture, outline, uiMvp_);
    DrawQuad(quadAt(min), tex.Texture, color, uiMvp_);
}

// Draws a text aligned within a rectangle and returns the area it covers, or an empty one at the
// corner when no texture could be made. Text larger than the rectangle runs over its edges unless
// a clip is set.
Rect Renderer::DrawText(const std::string& text, const Rect& r, int fontSize, bool bold,
                        Color color, TextAlign align, bool wrap) {
    const float s = viewport_.Scale;
    // Glyphs are made at the size they will have on the device, at least one pixel, so that they
    // are not stretched afterwards.
    const int pixelSize = std::max(1, static_cast<int>(std::lround(fontSize * s)));
    const int wrapWidth = wrap ? std::max(1, static_cast<int>(r.Size().x * s)) : 0;
    const TextTexture tex = text_.Get(text, pixelSize, bold, wrapWidth, HAlignOf(align));
    if (!tex.Texture) return {r.Min, r.Min};
    const glm::vec2 size = glm::vec2(tex.Size) / s;
    glm::vec2 at;
    const TextHAlign h = HAlignOf(align);
    at.x = h == TextHAlign::Left    ? r.Min.x
           : h == TextHAlign::Right ? r.Max.x - size.x
                                    : r.Center().x - size.x / 2;
    const int v = VAlignOf(align);
    at.y = v == 0 ? r.Min.y : v == 2 ? r.Max.y - size.y : r.Center().y - size.y / 2;
    // Whole pixels keep glyphs sharp.
    at = glm::round(at * s) / s;
    const Rect drawn{at, at + size};
    Quad q{{{drawn.Min.x, drawn.Min.y, 0},
            {drawn.Max.x, drawn.Min.y, 0},
            {drawn.Max.x, drawn.Max.y, 0},
            {drawn.Min.x, drawn.Max.y, 0}}};
    DrawQuad(q, tex.Texture, color, uiMvp_);
    return drawn;
}

// Narrows the clip to the part shared with the one in force, so a nested area cannot draw outside
// its parent. Every push needs a matching PopClip, which expects a clip on the stack.
void Renderer::PushClip(const Rect& r) {
    clips_.push_back(clips_.empty() ? r : Intersect(clips_.back(), r));
    ApplyClip();
}

void Renderer::PopClip() {
    clips_.pop_back();
    ApplyClip();
}

void Renderer::ApplyClip() {
    if (clips_.empty()) {
        scissor_[0] = scissor_[1] = 0;
        // A negative size is the mark for no clipping, which Execute answers by switching the
        // scissor test off.
        scissor_[2] = scissor_[3] = -1;
        return;
    }
    const Rect& r = clips_.back();
    const float s = viewport_.Scale;
    scissor_[0] = viewport_.Origin.x + static_cast<int>(std::floor(r.Min.x * s));
    // The canvas counts from the top and GL from the bottom, so the lower edge gives the origin.
    // On a canvas 1000 high at scale 0.5, a rect from y 100 to 300 starts (1000 - 300) * 0.5 = 350
    // pixels above the viewport's bottom and is 100 high.
    scissor_[1] = viewport_.Origin.y + static_cast<int>(std::floor((canvas_.y - r.Max.y) * s));
    scissor_[2] = static_cast<int>(std::ceil(r.Size().x * s));
    scissor_[3] = static_cast<int>(std::ceil(r.Size().y * s));
}

// Records a frame, and issues it unless onlyIfChanged is set and the record equals the last one.
// The return value tells whether anything was issued, so a caller can tell when there is a new
// image. A null scene still clears the window.
bool Renderer::Draw(Scene* scene, glm::ivec2 drawable, glm::vec2 canvas, double seconds,
                    bool onlyIfChanged) {
    ++frame_;
    canvas_ = canvas;
    seconds_ = seconds;
    viewport_ = FitCanvas(drawable, canvas);
    // Record first: the walk below only adds commands (and uploads what a
    // texture needs); Execute issues them.
    commands_.clear();
    mesh_.clear();
    batches_.clear();
    sceneAt_ = 0;
    drewScene_ = false;
    texturesChanged_ = false;
    clips_.clear();
    ApplyClip();
    if (scene && viewport_.Scale > 0) {
        // Maps canvas units to the viewport with the origin at the top left and y pointing down.
        uiMvp_ = glm::ortho(0.0f, canvas.x, canvas.y, 0.0f, -1.0f, 1.0f);
        // Letterbox bars stay clear: everything is clipped to the canvas.
        clips_.clear();
        PushClip({{0, 0}, canvas});
        std::vector<GameObject*> uiRoots;
        DrawBackdrops(*scene);
        DrawWorld(*scene, uiRoots);
        // Splits the command list: backdrops and the flat world before this index, the UI after
        // it.
        sceneAt_ = commands_.size();
        if (const Camera* camera = SceneCamera(*scene)) DrawSceneView(*scene, *camera);
        for (GameObject* root : uiRoots) DrawUi(*root);
        PopClip();
    }
    text_.EndFrame();
    std::erase_if(raw_, [&](auto& entry) {
        // A texture used in this frame has a difference of zero. One that has gone unused for more
        // than the allowed number of frames is deleted together with its entry, so an object that
        // returns uploads its picture again.
        if (frame_ - entry.second.LastUsed <= kTextureKeepFrames) return false;
        glDeleteTextures(1, &entry.second.Tex.Id);
        return true;
    });
    std::erase_if(modelTextures_, [&](auto& entry) {
        if (frame_ - entry.second.LastUsed <= kTextureKeepFrames) return false;
        glDeleteTextures(1, &entry.second.Id);
        return true;
    });
    // The sizes and vertices are compared first, so the byte comparison runs over lists of equal
    // length.
    const auto sameBatches = [&] {
        if (batches_.size() != shownBatches_.size() || mesh_ != shownMesh_) return false;
        return batches_.empty() || std::memcmp(batches_.data(), shownBatches_.data(),
                                               batches_.size() * sizeof(MeshBatch)) == 0;
    };
    // A window of another size, new pixels or any recorded difference forces the drawing; a
    // blinking caret does so simply by adding or dropping its quad.
    const bool unchanged =
        onlyIfChanged && !texturesChanged_ && drawable == shownDrawable_ &&
        commands_.size() == shown_.size() && sceneAt_ == shownSceneAt_ && sameBatches() &&
        (commands_.empty() ||
         std::memcmp(commands_.data(), shown_.data(), commands_.size() * sizeof(Command)) == 0);
    if (!unchanged) Execute(drawable);
    // Swapping makes this frame the reference for the next comparison and hands the old vectors
    // back with their memory, ready to be cleared and refilled.
    shown_.swap(commands_);
    shownMesh_.swap(mesh_);
    shownBatches_.swap(batches_);
    shownSceneAt_ = sceneAt_;
    shownDrawable_ = drawable;
    return !unchanged;
}

void Renderer::DrawWorld(Scene& scene, std::vector<GameObject*>& uiRoots) {
    struct Item {
        // The z in view space, where the camera looks towards -z: -50 lies behind -10, so
        // ascending order paints the far one first. The sort is stable, so equal depths keep their
        // scene order.
        float Depth;
        GameObject* Object;
    };
    std::vector<Item> items;
    Camera* camera = MainCamera(scene);
    // A perspective camera's world (the battle's) is the 3D view's to draw.
    if (camera && !camera->Orthographic) camera = nullptr;
    const glm::mat4 view = camera ? camera->View() : glm::mat4(1.0f);
    const glm::mat4 proj = camera ? camera->Projection(canvas_) : glm::mat4(1.0f);
    auto walk = [&](auto& self, GameObject& o) -> void {
        if (!o.ActiveSelf()) return;
        // A RectTransform starts a UI subtree. It is handed over whole and not entered here, so
        // its parts are not drawn twice.
        if (o.GetComponent<RectTransform>()) {
            uiRoots.push_back(&o);
            return;
        }
        if (camera &&
            (o.GetComponent<RawImage>() || o.GetComponent<Image>() || o.GetComponent<Text>()))
            items.push_back({(view * glm::vec4(o.WorldPosition(), 1.0f)).z, &o});
        for (size_t i = 0; i < o.ChildCount(); ++i) self(self, o.Child(i));
    };
    GameObject& root = scene.Root();
    for (size_t i = 0; i < root.ChildCount(); ++i) walk(walk, root.Child(i));
    if (!camera) return;
    // Farthest first, so nearer markers cover the ground.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.Depth < b.Depth; });
    const glm::mat4 vp = proj * view;
    const glm::mat4 toCanvas = glm::inverse(view);
    // The first column of the inverse view is the camera's right axis in world space, used below
    // to measure a marker's width on the screen.
    const glm::vec3 cameraRight = glm::normalize(glm::vec3(toCanvas[0]));
    // Labels go on top of every marker, so a nearer ghost never hides the
    // distance of another.
    struct Label {
        const Text* Source;
        glm::vec2 At;
    };
    std::vector<Label> labels;
    for (const Item& item : items) {
        GameObject& o = *item.Object;
        const glm::mat4 world = o.WorldMatrix();
        if (auto* raw = o.GetComponent<RawImage>();
            raw && raw->Enabled() && !o.GetComponent<CameraBackdrop>()) { // drawn first
            if (const Texture* t = Picture(o, *raw)) {
                const float w = raw->WorldSize.x / 2, h = raw->WorldSize.y / 2;
                Quad q;
                // XY: picture top at local +Y, left at local -X. XZ, the
                // ground in the map's frame (x east, z north, seen from above
                // through the map camera's mirror): top at local -Z, left at
                // local +X, so the plane turned half round about y, as the
                // live map's is, reads north up and east right.
                if (raw->Plane == QuadPlane::XY)
                    q = {{{-w, h, 0}, {w, h, 0}, {w, -h, 0}, {-w, -h, 0}}};
                else
                    q = {{{w, 0, -h}, {-w, 0, -h}, {-w, 0, h}, {w, 0, h}}};
                DrawQuad(q, t->Id, raw->Tint, vp * world);
            }
        }
        const glm::vec3 pos = o.WorldPosition();
        const glm::vec4 clip = vp * glm::vec4(pos, 1.0f);
        if (clip.w <= 0.0f) continue;
        const glm::vec2 at = WorldToScreenPoint(*camera, pos, canvas_);
        if (auto* image = o.GetComponent<Image>();
            image && image->Enabled() && !image->Sprite.empty()) {
            // Sprite markers face the screen, one world unit wide times the
            // object's scale.
            const float scale = glm::length(glm::vec3(world[0]));
            // A second point one marker width to the right is projected as well, and the distance
            // between the two is the width in canvas units. If they land at 100 and 140, a 64x32
            // sprite is drawn 40 by 20.
            const glm::vec2 edge = WorldToScreenPoint(*camera, pos + cameraRight * scale, canvas_);
            const float width = glm::length(edge - at);
            if (const Texture* t = Sprite(image->Sprite); t && width > 0.5f) {
                const float height = width * t->Size.y / std::max(1, t->Size.x);
                DrawRect(
                    {at - glm::vec2(width, height) / 2.0f, at + glm::vec2(width, height) / 2.0f}, t,
                    image->Tint, image->FillAmount);
            }
        }
        if (auto* text = o.GetComponent<Text>(); text && text->Enabled() && !text->Value.empty())
            labels.push_back({text, at});
    }
    for (const Label& l : labels)
        DrawLabel(l.Source->Value, l.At, l.Source->FontSize, l.Source->Bold, l.Source->TextColor);
}

// Draws an object and then its children, so a child covers its parent and a later sibling an
// earlier one. An inactive object hides its whole subtree.
void Renderer::DrawUi(GameObject& o) {
    if (!o.ActiveSelf()) return;
    const Rect rect = ScreenRectOf(o);
    auto* image = o.GetComponent<Image>();
    auto* button = o.GetComponent<Button>();
    Color look{1.0f};
    // The button's state tints the object's own image and raw picture; its texts keep their
    // colour.
    if (button && button->Enabled())
        look = !button->Interactable ? kDisabled : button->Pressed ? kPressed : look;
    if (image && image->Enabled()) {
        const Texture* t = image->Sprite.empty() ? nullptr : Sprite(image->Sprite);
        DrawRect(rect, t, Mul(image->Tint, look), image->FillAmount);
    }
    if (auto* raw = o.GetComponent<RawImage>();
        raw && raw->Enabled() && !o.GetComponent<CameraBackdrop>()) // drawn first
        if (const Texture* t = Picture(o, *raw)) DrawRect(rect, t, Mul(raw->Tint, look));
    if (auto* field = o.GetComponent<InputField>(); field && field->Enabled()) {
        // A field without an Image gets the shared skin, or a plain fill when that sprite cannot
        // be loaded.
        if (!image) {
            const Texture* skin = Sprite("UI/input");
            DrawRect(rect, skin, skin ? Color{1.0f} : kInputBack);
        }
        DrawInputField(*field, rect);
    }
    if (auto* text = o.GetComponent<Text>(); text && text->Enabled() && !text->Value.empty())
        DrawText(text->Value, rect, text->FontSize, text->Bold, text->TextColor, text->Alignment);
    if (auto* bar = o.GetComponent<Scrollbar>(); bar && bar->Enabled())
        DrawScrollbar(*bar, rect, image != nullptr);
    const bool clips = o.GetComponent<ScrollRect>() != nullptr;
    // Pushed after the object's own parts are drawn, so the scroll area limits its children and
    // not its own background.
    if (clips) PushClip(rect);
    for (size_t i = 0; i < o.ChildCount(); ++i) DrawUi(o.Child(i));
    if (clips) PopClip();
}

void Renderer::DrawInputField(const InputField& field, const Rect& rect) {
    // A Text below the field sets the look of its text; otherwise a size that
    // fits the field.
    int fontSize = std::clamp(static_cast<int>(rect.Size().y * 0.45f), 12, 28);
    Color color = colors::White;
    const float pad = std::min(12.0f, rect.Size().x * 0.1f);
    const Rect inner{{rect.Min.x + pad, rect.Min.y}, {rect.Max.x - pad, rect.Max.y}};
    const std::string shown = field.DisplayText();
    const bool placeholder = shown.empty();
    const std::string& text = placeholder ? field.Placeholder : shown;
    const float s = viewport_.Scale;
    const int pixelSize = std::max(1, static_cast<int>(std::lround(fontSize * s)));
    const float width = text_.Measure(text, pixelSize, false) / s;
    // Long text scrolls left so the end (and the caret) stays in view.
    const float shift = (!placeholder && width > inner.Size().x) ? width - inner.Size().x : 0.0f;
    PushClip(inner);
    // The line box is as wide as the text plus a little slack and starts further left when the
    // text is too long. A text of 250 in an inner width of 200 starts 50 units to the left, and
    // the clip hides that part.
    Rect line{{inner.Min.x - shift, inner.Min.y},
              {inner.Min.x - shift + std::max(width, 1.0f) + 1, inner.Max.y}};
    if (!text.empty())
        DrawText(text, line, fontSize, false, placeholder ? kPlaceholder : color,
                 TextAlign::MiddleLeft, false);
    // The caret shows for the first half of each 1.06 second cycle, timed by the seconds given to
    // Draw.
    const bool caretOn = std::fmod(seconds_, 1.06) < 0.53;
    if (field.IsFocused() && field.Interactable && caretOn) {
        const float x = inner.Min.x - shift + (placeholder ? 0.0f : width) + 1.0f;
        const float h = text_.LineHeight(pixelSize, false) / s;
        const float cy = inner.Center().y;
        // At least two device pixels wide, so that the caret does not vanish at a small scale.
        DrawRect({{x, cy - h / 2}, {x + std::max(2.0f / s, 1.5f), cy + h / 2}}, nullptr, color);
    }
    PopClip();
}

void Renderer::DrawScrollbar(const Scrollbar& bar, const Rect& rect, bool hasImage) {
    if (!hasImage) DrawRect(rect, nullptr, kScrollTrack);
    const glm::vec2 size = rect.Size();
    const float value = std::clamp(bar.Value, 0.0f, 1.0f), part = std::clamp(bar.Size, 0.05f, 1.0f);
    Rect handle = rect;
    if (size.y >= size.x) { // vertical: value 1 is the top
        const float len = size.y * part;
        // In a bar 200 high with Size 0.25 the handle is 50 long: Value 1 puts it at the top and
        // Value 0 puts it 150 lower. The minimum Size of 0.05 keeps a handle visible for very long
        // content.
        handle.Min.y = rect.Min.y + (1.0f - value) * (size.y - len);
        handle.Max.y = handle.Min.y + len;
    } else {
        const float len = size.x * part;
        handle.Min.x = rect.Min.x + value * (size.x - len);
        handle.Max.x = handle.Min.x + len;
    }
    DrawRect(handle, nullptr, kScrollHandle);
}

void Renderer::DrawBackdrops(Scene& scene) {
    auto walk = [&](auto& self, GameObject& o) -> void {
        if (!o.ActiveSelf()) return;
        auto* backdrop = o.GetComponent<CameraBackdrop>();
        auto* raw = o.GetComponent<RawImage>();
        if (backdrop && backdrop->Enabled() && raw && raw->Enabled()) {
            if (const Texture* t = Picture(o, *raw)) {
                // Cover the rect keeping the picture's shape, as a phone's
                // camera view fills the screen.
                const Rect r =
                    o.GetComponent<RectTransform>() ? ScreenRectOf(o) : Rect{{0, 0}, canvas_};
                const glm::vec2 size = r.Size();
                const float rectAspect = size.x / std::max(size.y, 1.0f);
                const float picAspect = static_cast<float>(t->Size.x) / std::max(1, t->Size.y);
                glm::vec4 uv{0, 0, 1, 1};
                // The picture is wider than the rect, so its sides are cut equally. A 16:9 picture
                // in a 9:16 rect keeps about 0.316 of its width, from u 0.342 to 0.658. The other
                // branch cuts top and bottom in the same way.
                if (picAspect > rectAspect) {
                    const float keep = rectAspect / picAspect;
                    uv.x = (1 - keep) / 2;
                    uv.z = 1 - uv.x;
                } else if (picAspect > 0) {
                    const float keep = picAspect / rectAspect;
                    uv.y = (1 - keep) / 2;
                    uv.w = 1 - uv.y;
                }
                Quad q{{{r.Min.x, r.Min.y, 0},
                        {r.Max.x, r.Min.y, 0},
                        {r.Max.x, r.Max.y, 0},
                        {r.Min.x, r.Max.y, 0}},
                       uv};
                DrawQuad(q, t->Id, raw->Tint, uiMvp_);
            }
        }
        for (size_t i = 0; i < o.ChildCount(); ++i) self(self, o.Child(i));
    };
    walk(walk, scene.Root());
}

// Makes sure the last batch has this texture and these settings, so neighbours that match share
// one draw call. A last batch that received no vertices is overwritten instead of being left
// behind empty.
void Renderer::BeginBatch(unsigned texture, bool lit, bool depthWrite) {
    const uint32_t first = static_cast<uint32_t>(mesh_.size() / kMeshFloats);
    if (!batches_.empty()) {
        MeshBatch& last = batches_.back();
        if (last.Texture == texture && last.Lit == (lit ? 1.0f : 0.0f) &&
            last.DepthWrite == (depthWrite ? 1u : 0u))
            return;
        if (last.Count == 0) {
            last = {texture, lit ? 1.0f : 0.0f, depthWrite ? 1u : 0u, first, 0};
            return;
        }
    }
    batches_.push_back({texture, lit ? 1.0f : 0.0f, depthWrite ? 1u : 0u, first, 0});
}

// Appends one vertex in the mesh layout and counts it for the last batch, so BeginBatch must have
// been called first.
void Renderer::AddTriangleVertex(glm::vec3 p, glm::vec3 n, glm::vec4 c, glm::vec2 uv) {
    const float v[kMeshFloats] = {p.x, p.y, p.z, n.x, n.y, n.z, c.r, c.g, c.b, c.a, uv.x, uv.y};
    mesh_.insert(mesh_.end(), v, v + kMeshFloats);
    ++batches_.back().Count;
}

// Gives the texture for a model's picture, cached by the picture's address. The weak owner
// reference proves that the address still belongs to the same package; otherwise the old texture
// is deleted and a new one is made.
unsigned Renderer::ModelTextureId(const std::shared_ptr<const void>& owner, const ModelTexture& t) {
    ModelTex& entry = modelTextures_[&t];
    entry.LastUsed = frame_;
    // A freed package's texture may share an address with a new one's.
    if (entry.Id && entry.Owner.lock() == owner) return entry.Id;
    if (entry.Id) glDeleteTextures(1, &entry.Id);
    entry.Id = MakeTexture(t.Width, t.Height, t.Rgba.data(), true);
    entry.Owner = owner;
    texturesChanged_ = true;
    return entry.Id;
}

namespace {

// Unit shapes centred on the origin: triangles of (position, normal).
const std::vector<std::pair<glm::vec3, glm::vec3>>& UnitBox() {
    // Built at the first call and reused after that.
    static const auto box = [] {
        std::vector<std::pair<glm::vec3, glm::vec3>> out;
        for (int axis = 0; axis < 3; ++axis)
            for (float sign : {-1.0f, 1.0f}) {
                glm::vec3 n(0.0f);
                n[axis] = sign;
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                glm::vec3 c[4];
                const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (int k = 0; k < 4; ++k) {
                    c[k][axis] = 0.5f * sign;
                    c[k][u] = 0.5f * corners[k][0];
                    c[k][v] = 0.5f * corners[k][1];
                }
                // The corner order is the same for both signs, so opposite faces wind differently
                // when seen from outside. That is harmless because Execute turns face culling off.
                for (int k : {0, 1, 2, 0, 2, 3}) out.push_back({c[k], n});
            }
        return out;
    }();
    return box;
}

// Builds 10 rings of 16 segments, two triangles each, 960 vertices in all. A point on the radius 1
// sphere serves as its own normal and is halved for the position, which gives a diameter of 1. At
// the poles one triangle of each pair has no area.
const std::vector<std::pair<glm::vec3, glm::vec3>>& UnitSphere() {
    static const auto sphere = [] {
        std::vector<std::pair<glm::vec3, glm::vec3>> out;
        constexpr int kRings = 10, kSegments = 16;
        auto at = [](int ring, int seg) {
            const float th = glm::pi<float>() * ring / kRings;
            const float ph = 2 * glm::pi<float>() * seg / kSegments;
            return glm::vec3(std::sin(th) * std::cos(ph), std::cos(th),
                             std::sin(th) * std::sin(ph));
        };
        for (int r = 0; r < kRings; ++r)
            for (int s = 0; s < kSegments; ++s) {
                const glm::vec3 a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1),
                                d = at(r, s + 1);
                for (const glm::vec3& p : {a, b, c, a, c, d}) out.push_back({p * 0.5f, p});
            }
        return out;
    }();
    return sphere;
}

} // namespace

// Records the 3D view for a perspective camera in an order that blending needs: solid models and
// primitives first, then world pictures, then particles. It collects the components in one walk
// and adds vertices already in world space, so one matrix serves every batch.
void Renderer::DrawSceneView(Scene& scene, const Camera& camera) {
    drewScene_ = true;
    const glm::mat4 view = camera.View();
    const glm::mat4 vp = camera.Projection(canvas_) * view;
    std::memcpy(sceneVp_, glm::value_ptr(vp), sizeof sceneVp_);
    // A light from above and behind the camera's shoulder.
    const glm::mat4 toWorld = glm::inverse(view);
    const glm::vec3 light =
        glm::normalize(glm::mat3(toWorld) * glm::normalize(glm::vec3(-0.35f, 0.6f, 0.75f)));
    sceneLight_[0] = light.x;
    sceneLight_[1] = light.y;
    sceneLight_[2] = light.z;
    const glm::vec3 right = glm::normalize(glm::vec3(toWorld[0]));
    const glm::vec3 up = glm::normalize(glm::vec3(toWorld[1]));

    std::vector<ModelRenderer*> models;
    std::vector<PrimitiveRenderer*> primitives;
    std::vector<ParticleEffect*> effects;
    std::vector<Component*> pictures; // world Images and RawImages
    auto walk = [&](auto& self, GameObject& o) -> void {
        // UI subtrees are left to DrawUi.
        if (!o.ActiveSelf() || o.GetComponent<RectTransform>()) return;
        for (size_t i = 0; i < o.ComponentCount(); ++i) {
            Component& c = o.ComponentAt(i);
            if (!c.Enabled()) continue;
            if (auto* m = dynamic_cast<ModelRenderer*>(&c)) models.push_back(m);
            if (auto* p = dynamic_cast<PrimitiveRenderer*>(&c)) primitives.push_back(p);
            if (auto* e = dynamic_cast<ParticleEffect*>(&c)) effects.push_back(e);
            if (dynamic_cast<Image*>(&c) ||
                (dynamic_cast<RawImage*>(&c) && !o.GetComponent<CameraBackdrop>()))
                pictures.push_back(&c);
        }
        for (size_t i = 0; i < o.ChildCount(); ++i) self(self, o.Child(i));
    };
    walk(walk, scene.Root());

    std::vector<glm::vec3> positions, normals;
    for (ModelRenderer* model : models) {
        for (const ModelRenderer::MeshDraw& draw : model->Draws()) {
            const ModelPrimitive& p = *draw.Primitive;
            ModelRenderer::WorldVertices(draw, positions, normals);
            // A texture makes sense only with coordinates to look it up; without them the white
            // texture lets the vertex colours show alone.
            const unsigned texture = draw.Texture && !p.Uvs.empty()
                                         ? ModelTextureId(model->Package, *draw.Texture)
                                         : white_;
            BeginBatch(texture, true, true);
            // Indices are expanded into full vertices because the batches are drawn without an
            // index buffer.
            for (uint32_t index : p.Indices) {
                const glm::vec4 colour =
                    p.Colors.empty() ? p.BaseColor : p.Colors[index] * p.BaseColor;
                const glm::vec2 uv = p.Uvs.empty() ? glm::vec2(0.5f) : p.Uvs[index];
                AddTriangleVertex(positions[index], normals[index], colour, uv);
            }
        }
    }
    for (PrimitiveRenderer* prim : primitives) {
        const glm::mat4 world =
            prim->Owner().WorldMatrix() * glm::scale(glm::mat4(1.0f), prim->Size);
        // The inverse transpose keeps normals at right angles to the surface when Size or the
        // object's scale differs between axes; the plain matrix would tilt them.
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(world)));
        BeginBatch(white_, true, true);
        const auto& shape = prim->Shape == PrimitiveShape::Sphere ? UnitSphere() : UnitBox();
        for (const auto& [p, n] : shape)
            AddTriangleVertex(glm::vec3(world * glm::vec4(p, 1.0f)),
                              glm::normalize(normalMatrix * n), prim->Tint, glm::vec2(0.5f));
    }
    // World pictures (a bar over the ghost, a sign) are quads in their
    // object's XY plane, one unit square for an Image (its fill from the
    // left), WorldSize for a RawImage; blended, hiding nothing behind them.
    for (Component* c : pictures) {
        const glm::mat4 world = c->Owner().WorldMatrix();
        unsigned texture = white_;
        Color tint = colors::White;
        glm::vec2 half{0.5f};
        float fill = 1.0f;
        if (auto* image = dynamic_cast<Image*>(c)) {
            if (!image->Sprite.empty()) {
                const Texture* t = Sprite(image->Sprite);
                if (!t) continue;
                texture = t->Id;
            }
            tint = image->Tint;
            fill = std::clamp(image->FillAmount, 0.0f, 1.0f);
        } else {
            auto* raw = static_cast<RawImage*>(c);
            const Texture* t = Picture(c->Owner(), *raw);
            if (!t) continue;
            texture = t->Id;
            tint = raw->Tint;
            half = raw->WorldSize / 2.0f;
        }
        // Skipped before a batch is begun, so an empty bar or an invisible picture costs nothing.
        if (fill <= 0.0f || tint.a <= 0.0f) continue;
        BeginBatch(texture, false, false);
        // The right edge moves with the fill: a half width of 0.5 and a fill of 0.25 put it at
        // -0.25, a quarter of the way across. The texture coordinates stop at the same fraction.
        const float edge = -half.x + 2 * half.x * fill;
        const glm::vec3 local[4] = {
            {-half.x, half.y, 0}, {edge, half.y, 0}, {edge, -half.y, 0}, {-half.x, -half.y, 0}};
        const glm::vec2 uv[4] = {{0, 0}, {fill, 0}, {fill, 1}, {0, 1}};
        const glm::vec3 normal = glm::normalize(glm::mat3(world) * glm::vec3(0, 0, 1));
        for (int k : {0, 1, 2, 0, 2, 3})
            AddTriangleVertex(glm::vec3(world * glm::vec4(local[k], 1.0f)), normal, tint, uv[k]);
    }
    // Particles last, facing the camera, blended over what is drawn and
    // hiding nothing behind them.
    for (ParticleEffect* effect : effects) {
        const auto particles = effect->Particles();
        if (particles.empty()) continue;
        BeginBatch(dot_, false, false);
        for (const auto& part : particles) {
            // Half a particle's size along the camera's right and up axes, which turns its square
            // to face the viewer.
            const glm::vec3 r = right * (part.Size / 2), u = up * (part.Size / 2);
            const glm::vec3 c[4] = {part.Position - r + u, part.Position + r + u,
                                    part.Position + r - u, part.Position - r - u};
            const glm::vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k : {0, 1, 2, 0, 2, 3})
                AddTriangleVertex(c[k], -glm::vec3(toWorld[2]), part.Tint, uv[k]);
        }
    }
    // A batch begun for a mesh without indices may be left empty at the end. Removing it keeps an
    // empty batch list meaning that there is nothing to draw in 3D.
    if (!batches_.empty() && batches_.back().Count == 0) batches_.pop_back();
}

} // namespace skv
