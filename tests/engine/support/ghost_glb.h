// A small ghost package written with tinygltf for the model tests: a root
// named like the package with "Joints/Root_M" and a box skinned to Root_M,
// one animation moving the bone (linear translation, step scale) and the
// controller in the root extras.
#pragma once

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace skv::testing {

// Builds a rigged, animated model in memory and gives it out as an editable tinygltf model or as
// binary glTF bytes. The options pick the names, the animation keys and one of two bodies.
// MakeGhostModel fills plain vertex arrays and appends them to one shared buffer through
// GlbWriter, whose returned accessor numbers the mesh, skin and animation then refer to. Nodes,
// samplers and materials are linked by their position in their lists, so the order in which they
// are added matters.
struct GhostGlbOptions {
    // Names the root node and, with "_controller" added, the controller in the extras.
    std::string Package = "the_housekeeper_bgr_mirror";
    // Names the animation and also the controller state that plays it, which keeps the two in
    // step.
    std::string Plan = "BGR_Mirror";
    float HalfSize = 0.5f;                 // the box's half edge
    // MoveX and MoveY need an entry for each time, as they are read by the same index. By default
    // the bone goes from x = -1 to 1 in the first second, passing 0 at 0.5, then rises to y = 2.
    std::vector<float> MoveTimes{0, 1, 2}; // Root_M's translation keys (linear)
    std::vector<float> MoveX{-1.0f, 1.0f, 1.0f};
    std::vector<float> MoveY{0.0f, 0.0f, 2.0f};
    // One scale per time. A step holds its value until the next key: 1 up to 1.5 seconds, then 2.
    std::vector<float> ScaleTimes{0, 1.5f}; // Root_M's scale keys (step)
    std::vector<float> Scales{1.0f, 2.0f};
    float ColourRed = 0.9f; // vertex colour (r, 0.2, 0.9)
    // A sheet-ghost body (head, flaring robe, wavy hem, eyes) skinned to
    // Root_M and a "Spine_M" above it that sways, instead of the box.
    bool GhostBody = false;
    // Texture coordinates and a base-colour picture (PNG bytes in the binary
    // chunk; vertex colours white), for the texture path.
    std::vector<uint8_t> BaseColourPng;
};

// Holds a model with a single buffer. Add appends one view and one accessor per call, so indices
// handed out earlier stay valid.
class GlbWriter {
public:
    tinygltf::Model Model;

    GlbWriter() {
        // Add writes into buffer 0, so it has to exist before the first call.
        Model.buffers.emplace_back();
        Model.asset.version = "2.0";
    }

    // Returns the new accessor's index. The buffer is first padded to a multiple of 4, because
    // glTF wants data aligned to its component size: after 6 bytes, two zeros follow and the next
    // block starts at 8.
    int Add(const void* data, size_t bytes, int componentType, int type, size_t count) {
        auto& buffer = Model.buffers[0].data;
        while (buffer.size() % 4) buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        // Read after the padding and before the insert, which makes it the start of this block.
        view.byteOffset = buffer.size();
        view.byteLength = bytes;
        const auto* p = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), p, p + bytes);
        Model.bufferViews.push_back(view);
        tinygltf::Accessor a;
        a.bufferView = static_cast<int>(Model.bufferViews.size()) - 1;
        a.componentType = componentType;
        a.type = type;
        a.count = count;
        Model.accessors.push_back(a);
        return static_cast<int>(Model.accessors.size()) - 1;
    }
    // The accessor counts elements, not floats: 12 floats with 3 components are 4 vectors. The
    // type and the component count must agree.
    int Floats(const std::vector<float>& v, int type, int components) {
        return Add(v.data(), v.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, type,
                   v.size() / components);
    }

    std::vector<uint8_t> Bytes() {
        tinygltf::TinyGLTF writer;
        std::ostringstream out;
        // The two flags turn pretty printing off and binary output on.
        writer.WriteGltfSceneToStream(&Model, out, false, true);
        const std::string s = out.str();
        return {s.begin(), s.end()};
    }
};

// The package as a tinygltf model, for tests that spoil one part of it.
inline GlbWriter MakeGhostModel(const GhostGlbOptions& o = {}) {
    GlbWriter w;
    tinygltf::Model& m = w.Model;
    // Nodes: 0 root, 1 Joints, 2 Root_M, 3 Body.
    m.nodes.resize(4);
    m.nodes[0].name = o.Package;
    m.nodes[0].children = {1, 3};
    m.nodes[1].name = "Joints";
    m.nodes[1].children = {2};
    m.nodes[2].name = "Root_M";
    m.nodes[3].name = "Body";
    // Mesh 0 and skin 0 are pushed further down; the numbers hold because each is the first of its
    // kind.
    m.nodes[3].mesh = 0;
    m.nodes[3].skin = 0;
    tinygltf::Scene scene;
    scene.nodes = {0};
    m.scenes.push_back(scene);
    m.defaultScene = 0;

    // Parallel arrays: a vertex adds 3 positions, 3 normal parts, 4 colour parts, 4 joints and 4
    // weights. Leaving one out would make the accessor counts disagree.
    std::vector<float> pos, nrm, col;
    std::vector<uint16_t> idx, joints;
    std::vector<float> weights;
    if (o.GhostBody) {
        // A lathe: rings from the hem (h = 0) to the crown (h = 1.6), the
        // model's origin 0.8 above the hem.
        constexpr int kRings = 40, kSegments = 48;
        // Up to 1.2 the robe narrows in a straight line from 0.58 at the hem to 0.42. Above that
        // an elliptic cap closes to 0 at 1.6, since 0.4 squared is 0.16; at 1.4 the radius is
        // about 0.36. The max keeps rounding from putting a negative number under the root.
        auto radius = [](float h) {
            if (h > 1.2f)
                return 0.42f * std::sqrt(std::max(0.0f, 1.0f - (h - 1.2f) * (h - 1.2f) / 0.16f));
            return 0.42f + 0.16f * (1.2f - h) / 1.2f;
        };
        for (int r = 0; r <= kRings; ++r) {
            const float h = 1.6f * r / kRings;
            // Runs one past the last segment, so a ring has 49 vertices and its last repeats the
            // first's position. The index loop then needs no wrap, and 41 * 49 = 2009 vertices fit
            // 16-bit indices.
            for (int k = 0; k <= kSegments; ++k) {
                const float a = 6.2831853f * k / kSegments;
                const float rr = radius(h);
                // Only the lowest ring is waved, with seven waves of 0.07 up and down around the
                // hem.
                const float hem = r == 0 ? 0.07f * std::sin(a * 7.0f) : 0.0f;
                const float x = rr * std::sin(a), z = rr * std::cos(a), y = h - 0.8f + hem;
                pos.insert(pos.end(), {x, y, z});
                // The slope is the radius just below minus the radius just above, so a body that
                // narrows upwards gets a normal that leans up. The clamps keep both samples within
                // the body's height.
                const float slope =
                    (radius(std::max(0.0f, h - 0.02f)) - radius(std::min(1.6f, h + 0.02f))) / 0.04f;
                const float n[3] = {std::sin(a), slope, std::cos(a)};
                const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                nrm.insert(nrm.end(), {n[0] / len, n[1] / len, n[2] / len});
                col.insert(col.end(), {0.86f, 0.9f, 1.0f, 1.0f});
                // Blends the bones by height: Root_M alone up to 0.6, Spine_M alone from 1.2, half
                // each at 0.9. The two weights add up to 1.
                const float up = std::clamp((h - 0.6f) / 0.6f, 0.0f, 1.0f);
                // These are positions in skin.joints and not node numbers: 0 is Root_M, 1 is
                // Spine_M.
                joints.insert(joints.end(), {0, 1, 0, 0});
                weights.insert(weights.end(), {1.0f - up, up, 0, 0});
            }
        }
        for (int r = 0; r < kRings; ++r)
            for (int k = 0; k < kSegments; ++k) {
                const auto a = static_cast<uint16_t>(r * (kSegments + 1) + k);
                // The vertex straight above a, one ring of 49 further on.
                const auto b = static_cast<uint16_t>(a + kSegments + 1);
                idx.insert(idx.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
            }
        // Two eyes and a mouth: dark flattened blobs on the face, moving
        // with the upper body.
        struct Blob {
            float X, Y, Rx, Ry;
        };
        for (const Blob& blob :
             {Blob{-0.13f, 0.5f, 0.055f, 0.08f}, Blob{0.13f, 0.5f, 0.055f, 0.08f},
              Blob{0.0f, 0.28f, 0.07f, 0.045f}}) {
            // Finds the robe's front surface at the blob from x² + z² = r², with 0.8 turning model
            // y into height above the hem. For an eye at y 0.5 the height is 1.3, the radius about
            // 0.407 and z about 0.385.
            const float face = std::sqrt(
                std::max(0.0f, radius(blob.Y + 0.8f) * radius(blob.Y + 0.8f) - blob.X * blob.X));
            const auto base = static_cast<uint16_t>(pos.size() / 3);
            constexpr int kSteps = 20;
            // The centre stands 0.012 off the robe and the rim 0.004, so the blob bulges slightly
            // and does not coincide with the surface behind it.
            pos.insert(pos.end(), {blob.X, blob.Y, face + 0.012f});
            nrm.insert(nrm.end(), {0, 0, 1});
            for (int k = 0; k < kSteps; ++k) {
                const float a = 6.2831853f * k / kSteps;
                pos.insert(pos.end(), {blob.X + blob.Rx * std::cos(a),
                                       blob.Y + blob.Ry * std::sin(a), face + 0.004f});
                nrm.insert(nrm.end(), {0, 0, 1});
            }
            // Runs 21 times, once for the centre and once for each of the 20 rim vertices.
            for (int k = 0; k <= kSteps; ++k) {
                col.insert(col.end(), {0.05f, 0.04f, 0.12f, 1.0f});
                joints.insert(joints.end(), {1, 0, 0, 0});
                weights.insert(weights.end(), {1, 0, 0, 0});
            }
            // A fan around the centre. The modulo closes it: the last triangle joins base + 20
            // back to base + 1.
            for (int k = 0; k < kSteps; ++k)
                idx.insert(idx.end(),
                           {base, uint16_t(base + 1 + k), uint16_t(base + 1 + (k + 1) % kSteps)});
        }
    } else {
        // A box: 6 faces, 4 corners each, outward normals.
        const float h = o.HalfSize;
        const float faces[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                   {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
        for (const auto& f : faces) {
            const int axis = f[0] != 0 ? 0 : f[1] != 0 ? 1 : 2;
            // The other two axes follow in cyclic order, so u cross v points along the positive
            // axis; the winding below relies on that.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Faces share no corners, because each corner carries its own face's normal: 24
            // vertices in all.
            const uint16_t base = static_cast<uint16_t>(pos.size() / 3);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                float p[3];
                p[axis] = f[axis] * h;
                p[u] = c[0] * h;
                p[v] = c[1] * h;
                pos.insert(pos.end(), p, p + 3);
                nrm.insert(nrm.end(), f, f + 3);
                col.insert(col.end(), {o.ColourRed, 0.2f, 0.9f, 1.0f});
                joints.insert(joints.end(), {0, 0, 0, 0});
                weights.insert(weights.end(), {1, 0, 0, 0});
            }
            // The corners run counter-clockwise seen from the positive side. On a negative face
            // the same order would face inwards, so its triangles are reversed.
            const bool flip = f[axis] < 0;
            if (!flip)
                idx.insert(idx.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                       uint16_t(base + 2), uint16_t(base + 3)});
            else
                idx.insert(idx.end(), {base, uint16_t(base + 2), uint16_t(base + 1), base,
                                       uint16_t(base + 3), uint16_t(base + 2)});
        }
    }
    tinygltf::Primitive prim;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    prim.attributes["POSITION"] = w.Floats(pos, TINYGLTF_TYPE_VEC3, 3);
    prim.attributes["NORMAL"] = w.Floats(nrm, TINYGLTF_TYPE_VEC3, 3);
    prim.attributes["COLOR_0"] = w.Floats(col, TINYGLTF_TYPE_VEC4, 4);
    prim.attributes["JOINTS_0"] =
        w.Add(joints.data(), joints.size() * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
              TINYGLTF_TYPE_VEC4, joints.size() / 4);
    prim.attributes["WEIGHTS_0"] = w.Floats(weights, TINYGLTF_TYPE_VEC4, 4);
    prim.indices = w.Add(idx.data(), idx.size() * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                         TINYGLTF_TYPE_SCALAR, idx.size());
    if (!o.BaseColourPng.empty()) {
        std::vector<float> uv;
        // All vertices sample the middle of the picture, so the body takes a single colour from
        // it.
        for (size_t i = 0; i < pos.size() / 3; ++i) uv.insert(uv.end(), {0.5f, 0.5f});
        prim.attributes["TEXCOORD_0"] = w.Floats(uv, TINYGLTF_TYPE_VEC2, 2);
        // glTF multiplies the vertex colour into the base colour; white lets the picture's colour
        // through unchanged. The attribute now points at this new accessor.
        std::vector<float> white(col.size(), 1.0f);
        prim.attributes["COLOR_0"] = w.Floats(white, TINYGLTF_TYPE_VEC4, 4);
        const int bytes = w.Add(o.BaseColourPng.data(), o.BaseColourPng.size(),
                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_SCALAR,
                                o.BaseColourPng.size());
        tinygltf::Image image;
        // An embedded image refers to a buffer view, so the view is looked up through the accessor
        // Add returned.
        image.bufferView = m.accessors[bytes].bufferView;
        image.mimeType = "image/png";
        m.images.push_back(image);
        tinygltf::Texture texture;
        texture.source = 0;
        m.textures.push_back(texture);
        tinygltf::Material material;
        material.pbrMetallicRoughness.baseColorTexture.index = 0;
        m.materials.push_back(material);
        prim.material = 0;
    }
    tinygltf::Mesh mesh;
    mesh.name = "GhostBody";
    mesh.primitives.push_back(prim);
    m.meshes.push_back(mesh);

    tinygltf::Skin skin;
    skin.name = "GhostSkin";
    // Joints are listed by node number; vertices refer to them by their place in this list.
    skin.joints = {2};
    // One 4x4 matrix per joint, in the order of skin.joints and stored column by column. Root_M
    // rests at the origin, so its inverse is the identity.
    std::vector<float> binds{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (o.GhostBody) {
        // Spine_M, 0.4 above Root_M.
        m.nodes.emplace_back();
        // Spine_M becomes node 4 because the four nodes above already exist; the sway channel
        // further down targets that number.
        m.nodes[4].name = "Spine_M";
        m.nodes[4].translation = {0, 0.4, 0};
        m.nodes[2].children = {4};
        skin.joints = {2, 4};
        // The translation sits in the last four values and takes back the spine's 0.4 offset, so
        // the rest pose leaves the vertices where they were built.
        binds.insert(binds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.4f, 0, 1});
    }
    skin.inverseBindMatrices = w.Floats(binds, TINYGLTF_TYPE_MAT4, 16);
    m.skins.push_back(skin);

    tinygltf::Animation anim;
    anim.name = o.Plan;
    std::vector<float> moves;
    for (size_t i = 0; i < o.MoveTimes.size(); ++i)
        moves.insert(moves.end(), {o.MoveX[i], o.MoveY[i], 0});
    tinygltf::AnimationSampler move;
    move.input = w.Floats(o.MoveTimes, TINYGLTF_TYPE_SCALAR, 1);
    move.output = w.Floats(moves, TINYGLTF_TYPE_VEC3, 3);
    move.interpolation = "LINEAR";
    std::vector<float> scales;
    for (float s : o.Scales) scales.insert(scales.end(), {s, s, s});
    tinygltf::AnimationSampler scale;
    scale.input = w.Floats(o.ScaleTimes, TINYGLTF_TYPE_SCALAR, 1);
    scale.output = w.Floats(scales, TINYGLTF_TYPE_VEC3, 3);
    scale.interpolation = "STEP";
    // Channels pick samplers by position: 0 moves, 1 scales, and the sway added below becomes 2.
    anim.samplers = {move, scale};
    tinygltf::AnimationChannel c0;
    c0.sampler = 0;
    c0.target_node = 2;
    c0.target_path = "translation";
    tinygltf::AnimationChannel c1;
    c1.sampler = 1;
    c1.target_node = 2;
    c1.target_path = "scale";
    anim.channels = {c0, c1};
    if (o.GhostBody) { // the upper body sways about z
        std::vector<float> keys, turns;
        for (int i = 0; i <= 8; ++i) {
            // Nine evenly spaced keys over the whole movement, 0.25 seconds apart with the default
            // two seconds.
            const float t = o.MoveTimes.back() * i / 8.0f;
            // A quaternion holds the sine and cosine of half the angle. Half runs 0, 0.1, 0, -0.1
            // and repeats, so the body tilts 0.2 radians each way, twice, and ends upright as it
            // began.
            const float half = 0.1f * std::sin(i * 3.14159265f / 2.0f);
            keys.push_back(t);
            turns.insert(turns.end(), {0, 0, std::sin(half), std::cos(half)});
        }
        tinygltf::AnimationSampler sway;
        sway.input = w.Floats(keys, TINYGLTF_TYPE_SCALAR, 1);
        sway.output = w.Floats(turns, TINYGLTF_TYPE_VEC4, 4);
        sway.interpolation = "LINEAR";
        anim.samplers.push_back(sway);
        tinygltf::AnimationChannel c2;
        c2.sampler = 2;
        c2.target_node = 4;
        c2.target_path = "rotation";
        anim.channels.push_back(c2);
    }
    m.animations.push_back(anim);

    using V = tinygltf::Value;
    // The extras nest as controllers, then the package's controller, then its list of states; the
    // state refers to the animation by name.
    V::Object state{{"name", V(o.Plan)}, {"animation", V(o.Plan)}, {"final", V(true)}};
    V::Object controller{{"states", V(V::Array{V(state)})}};
    V::Object controllers{{o.Package + "_controller", V(controller)}};
    m.extras = V(V::Object{{"controllers", V(controllers)}});

    // Rounds the length up to a multiple of 4, 13 to 16 for example, as binary glTF needs for its
    // chunks. It comes after the last Add, so the final block is covered too.
    m.buffers[0].data.resize((m.buffers[0].data.size() + 3) / 4 * 4);
    return w;
}

// For tests that want the intact package; to change a part first, take the model from
// MakeGhostModel and call Bytes afterwards.
inline std::vector<uint8_t> MakeGhostGlb(const GhostGlbOptions& o = {}) {
    return MakeGhostModel(o).Bytes();
}

} // namespace skv::testing
