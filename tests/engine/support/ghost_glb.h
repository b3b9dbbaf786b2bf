// A small ghost package written with tinygltf for the model tests: a root
// named like the package with "Joints/Root_M" and a box skinned to Root_M,
// one animation moving the bone (linear translation, step scale) and the
// controller in the root extras.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace skv::testing {

struct GhostGlbOptions {
    std::string Package = "the_housekeeper_bgr_mirror";
    std::string Plan = "BGR_Mirror";
    float HalfSize = 0.5f;                 // the box's half edge
    std::vector<float> MoveTimes{0, 1, 2}; // Root_M's translation keys (linear)
    std::vector<float> MoveX{-1.0f, 1.0f, 1.0f};
    std::vector<float> MoveY{0.0f, 0.0f, 2.0f};
    std::vector<float> ScaleTimes{0, 1.5f}; // Root_M's scale keys (step)
    std::vector<float> Scales{1.0f, 2.0f};
    float ColourRed = 0.9f; // vertex colour (r, 0.2, 0.9)
};

class GlbWriter {
public:
    tinygltf::Model Model;

    GlbWriter() {
        Model.buffers.emplace_back();
        Model.asset.version = "2.0";
    }

    int Add(const void* data, size_t bytes, int componentType, int type, size_t count) {
        auto& buffer = Model.buffers[0].data;
        while (buffer.size() % 4) buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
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
    int Floats(const std::vector<float>& v, int type, int components) {
        return Add(v.data(), v.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, type,
                   v.size() / components);
    }

    std::vector<uint8_t> Bytes() {
        tinygltf::TinyGLTF writer;
        std::ostringstream out;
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
    m.nodes[3].mesh = 0;
    m.nodes[3].skin = 0;
    tinygltf::Scene scene;
    scene.nodes = {0};
    m.scenes.push_back(scene);
    m.defaultScene = 0;

    // A box: 6 faces, 4 corners each, outward normals.
    const float h = o.HalfSize;
    std::vector<float> pos, nrm, col;
    std::vector<uint16_t> idx, joints;
    std::vector<float> weights;
    const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& f : faces) {
        const int axis = f[0] != 0 ? 0 : f[1] != 0 ? 1 : 2;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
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
        const bool flip = f[axis] < 0;
        if (!flip)
            idx.insert(idx.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                   uint16_t(base + 2), uint16_t(base + 3)});
        else
            idx.insert(idx.end(), {base, uint16_t(base + 2), uint16_t(base + 1), base,
                                   uint16_t(base + 3), uint16_t(base + 2)});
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
    tinygltf::Mesh mesh;
    mesh.name = "GhostBody";
    mesh.primitives.push_back(prim);
    m.meshes.push_back(mesh);

    tinygltf::Skin skin;
    skin.name = "GhostSkin";
    skin.joints = {2};
    const std::vector<float> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    skin.inverseBindMatrices = w.Floats(identity, TINYGLTF_TYPE_MAT4, 16);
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
    m.animations.push_back(anim);

    using V = tinygltf::Value;
    V::Object state{{"name", V(o.Plan)}, {"animation", V(o.Plan)}, {"final", V(true)}};
    V::Object controller{{"states", V(V::Array{V(state)})}};
    V::Object controllers{{o.Package + "_controller", V(controller)}};
    m.extras = V(V::Object{{"controllers", V(controllers)}});

    m.buffers[0].data.resize((m.buffers[0].data.size() + 3) / 4 * 4);
    return w;
}

inline std::vector<uint8_t> MakeGhostGlb(const GhostGlbOptions& o = {}) {
    return MakeGhostModel(o).Bytes();
}

} // namespace skv::testing
