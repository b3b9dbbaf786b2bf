// The ghost body is a surface of revolution (a flared sheet with a round head
// and a scalloped hem, eyes and mouth in its vertex colours), skinned to three
// bones. The plan's letters name three equal parts of the animation: B bobs
// (up and down, the head nodding), G glides (side to side, leaning into it),
// R turns (a whole turn about the body's axis, the head rocking); "_Mirror"
// glides and turns the other way. Every part starts and ends in the rest
// pose, so the parts join without a jump.
#include "world/packages/ghost_model.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace skv::world {

namespace {

// Builds a ghost's binary glTF in memory from a plan, colour, level and length. BuildGhostModel
// checks the plan, has MakeBody generate the mesh with its colours and bone weights, then samples
// PoseAt at fixed steps into animation tracks. Packer appends each array to one shared buffer and
// returns an accessor index, by which the mesh, skin and animation refer to it. The bone order
// (root, spine, head) must stay the same in the vertex joints, the skin's joint list and the
// inverse bind matrices.
constexpr double kPi = 3.14159265358979323846;

// The body's profile, in the model's units (Y up, facing +Z, the root bone at the origin).
constexpr float kHemY = -0.9f;
constexpr float kShoulderY = 0.4f;
constexpr float kHeadRadius = 0.62f;
// The body has 48 * 64 + 1 vertices and the five face parts 108 each, 3613 in all. Indices are
// 16-bit, so finer steps must keep the total within that range.
constexpr int kAround = 64;
constexpr int kRings = 48;
// Bone heights: Root_M at 0, Spine_M and Head_M above it.
constexpr float kSpineY = 0.35f;
constexpr float kHeadY = 0.8f;
constexpr double kSampleStep = 0.1; // seconds between animation keys

struct Vec3 {
    float X = 0, Y = 0, Z = 0;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

struct Quat {
    double X = 0, Y = 0, Z = 0, W = 1;
};
// The axis must have unit length, or the result is no unit quaternion. A full turn gives W = -1,
// the same rotation as the identity's W = 1.
Quat Axis(double x, double y, double z, double angle) {
    const double s = std::sin(angle / 2);
    return {x * s, y * s, z * s, std::cos(angle / 2)};
}
Quat operator*(Quat a, Quat b) {
    return {a.W * b.X + a.X * b.W + a.Y * b.Z - a.Z * b.Y,
            a.W * b.Y - a.X * b.Z + a.Y * b.W + a.Z * b.X,
            a.W * b.Z + a.X * b.Y - a.Y * b.X + a.Z * b.W,
            a.W * b.W - a.X * b.X - a.Y * b.Y - a.Z * b.Z};
}

// One buffer for everything; each accessor gets a view of its own.
class Packer {
public:
    // Add writes to buffer 0, so the model must come without buffers of its own, and it must
    // outlive the packer.
    explicit Packer(tinygltf::Model& model) : model_(model) { model_.buffers.emplace_back(); }

    // Copies the values in and describes them with a view and an accessor, whose index it returns.
    // `count` is in elements, not scalars: 3613 positions are 10839 floats. glTF demands `min` and
    // `max` for positions and animation times; target 0 is for data that is neither vertices nor
    // indices.
    template <typename T>
    int Add(const std::vector<T>& values, int componentType, int type, size_t count, int target,
            std::vector<double> min = {}, std::vector<double> max = {}) {
        auto& data = model_.buffers[0].data;
        while (data.size() % 4 != 0) data.push_back(0);
        // Taken after the padding: glTF wants offsets aligned to the component size, and 4 covers
        // the floats, shorts and bytes used here.
        const size_t offset = data.size();
        const size_t bytes = values.size() * sizeof(T);
        data.resize(offset + bytes);
        std::memcpy(data.data() + offset, values.data(), bytes);

        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = offset;
        view.byteLength = bytes;
        view.target = target;
        model_.bufferViews.push_back(view);

        tinygltf::Accessor accessor;
        accessor.bufferView = static_cast<int>(model_.bufferViews.size()) - 1;
        accessor.componentType = componentType;
        accessor.type = type;
        accessor.count = count;
        accessor.minValues = std::move(min);
        accessor.maxValues = std::move(max);
        model_.accessors.push_back(accessor);
        return static_cast<int>(model_.accessors.size()) - 1;
    }

private:
    tinygltf::Model& model_;
};

// Weights of (Root_M, Spine_M, Head_M) by height: each bone moves what is near it.
std::array<float, 3> Weights(float y) {
    // The weights sum to 1 at every height, and neighbouring ranges agree where they meet, so the
    // skin bends without a step: y = 0.175 gives (0.5, 0.5, 0), and y = 0.35 gives (0, 1, 0) from
    // either side.
    if (y <= 0.0f) return {1, 0, 0};
    if (y <= kSpineY) {
        const float u = y / kSpineY;
        return {1 - u, u, 0};
    }
    if (y <= kHeadY) {
        const float u = (y - kSpineY) / (kHeadY - kSpineY);
        return {0, 1 - u, u};
    }
    return {0, 0, 1};
}

// Flat arrays in accessor layout. Normals stay empty until MakeBody has all the faces. Min and Max
// start inside out so that the first vertex sets both.
struct Body {
    std::vector<float> Positions, Normals, Colours, Weights;
    std::vector<uint8_t> Joints;
    std::vector<uint16_t> Indices;
    Vec3 Min{1e9f, 1e9f, 1e9f}, Max{-1e9f, -1e9f, -1e9f};
};

struct Rgb {
    float R = 1, G = 1, B = 1;
};

void AddVertex(Body& b, Vec3 p, Rgb c) {
    b.Positions.insert(b.Positions.end(), {p.X, p.Y, p.Z});
    b.Min = {std::min(b.Min.X, p.X), std::min(b.Min.Y, p.Y), std::min(b.Min.Z, p.Z)};
    b.Max = {std::max(b.Max.X, p.X), std::max(b.Max.Y, p.Y), std::max(b.Max.Z, p.Z)};
    b.Colours.insert(b.Colours.end(), {c.R, c.G, c.B, 1.0f});
    const auto w = Weights(p.Y);
    // glTF takes influences in fours; the last slot is filler with weight 0. The numbers are
    // places in the skin's joint list, not node indices.
    b.Joints.insert(b.Joints.end(), {0, 1, 2, 0});
    b.Weights.insert(b.Weights.end(), {w[0], w[1], w[2], 0.0f});
}

// The body's colour at a height: lighter towards the head.
Rgb BodyColour(uint32_t colour, float y) {
    const float top = kShoulderY + kHeadRadius;
    // From 0.7 at the hem to full at the crown; halfway, at y = 0.06, it is 0.85. The clamp
    // matters because the scallops dip below kHemY.
    const float light = 0.7f + 0.3f * std::clamp((y - kHemY) / (top - kHemY), 0.0f, 1.0f);
    return {static_cast<float>((colour >> 16) & 0xff) / 255.0f * light,
            static_cast<float>((colour >> 8) & 0xff) / 255.0f * light,
            static_cast<float>(colour & 0xff) / 255.0f * light};
}

// A small closed ellipsoid (an eye, its glint, the mouth) set on the face.
void AddEllipsoid(Body& b, Vec3 centre, Vec3 radii, Rgb colour) {
    constexpr int kAroundE = 12, kRingsE = 8;
    // The vertices already in the body; the indices below start from here, so it must be read
    // before the first AddVertex.
    const auto first = static_cast<uint16_t>(b.Positions.size() / 3);
    for (int i = 0; i <= kRingsE; ++i) {
        const double phi = kPi * i / kRingsE - kPi / 2;
        for (int j = 0; j < kAroundE; ++j) {
            const double theta = 2 * kPi * j / kAroundE;
            AddVertex(b,
                      {centre.X + radii.X * static_cast<float>(std::cos(phi) * std::sin(theta)),
                       centre.Y + radii.Y * static_cast<float>(std::sin(phi)),
                       centre.Z + radii.Z * static_cast<float>(std::cos(phi) * std::cos(theta))},
                      colour);
        }
    }
    const auto at = [&](int ring, int j) {
        return static_cast<uint16_t>(first + ring * kAroundE + j % kAroundE);
    };
    // Two triangles per quad, counter-clockwise seen from outside, so their cross products point
    // outwards.
    for (int i = 0; i < kRingsE; ++i)
        for (int j = 0; j < kAroundE; ++j)
            b.Indices.insert(b.Indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j),
                                               at(i + 1, j + 1), at(i + 1, j)});
}

Body MakeBody(uint32_t colour, int level) {
    Body b;
    // 5 to 7 scallops for levels from 0 up: level 4 gives 6. It must be a whole number so that the
    // wave closes after a full circle.
    const int waves = 5 + level % 3;
    constexpr float kLowerShare = 0.55f; // of the rings, below the shoulders
    for (int i = 0; i < kRings; ++i) {
        const float t = static_cast<float>(i) / kRings;
        float y = 0, radius = 0;
        // Rings 0 to 26 form the flared sheet, 27 to 47 the head. Both formulas give radius 0.62
        // at the shoulder, so the profile has no step there.
        if (t <= kLowerShare) {
            const float u = t / kLowerShare;
            y = kHemY + u * (kShoulderY - kHemY);
            radius = 0.82f - 0.2f * u;
        } else {
            const float phi = (t - kLowerShare) / (1 - kLowerShare) * static_cast<float>(kPi / 2);
            y = kShoulderY + kHeadRadius * std::sin(phi);
            radius = kHeadRadius * std::cos(phi);
        }
        for (int j = 0; j < kAround; ++j) {
            const float theta = static_cast<float>(2 * kPi * j / kAround);
            float py = y;
            // The wave grows from nothing at -0.5 to its full 0.08 at the hem, where the factor is
            // (-0.5 + 0.9) / 0.4 = 1.
            if (y < -0.5f) py += 0.08f * std::sin(waves * theta) * (-0.5f - y) / 0.4f;
            AddVertex(b, {radius * std::sin(theta), py, radius * std::cos(theta)},
                      BodyColour(colour, py));
        }
    }
    AddVertex(b, {0, kShoulderY + kHeadRadius, 0}, BodyColour(colour, kShoulderY + kHeadRadius));
    const auto at = [](int ring, int j) {
        return static_cast<uint16_t>(ring * kAround + j % kAround);
    };
    for (int i = 0; i + 1 < kRings; ++i)
        for (int j = 0; j < kAround; ++j)
            b.Indices.insert(b.Indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j),
                                               at(i + 1, j + 1), at(i + 1, j)});
    // The single top vertex, 48 * 64 = 3072, which closes the head since the last ring stops near
    // 86°. The index holds because that vertex is added right after the rings and before the face.
    const auto pole = static_cast<uint16_t>(kRings * kAround);
    for (int j = 0; j < kAround; ++j)
        b.Indices.insert(b.Indices.end(), {at(kRings - 1, j), at(kRings - 1, j + 1), pole});

    // The face, on the +Z side: two eyes with a glint each, and a mouth.
    const Rgb dark{0.05f, 0.04f, 0.08f}, glint{0.95f, 0.95f, 1.0f};
    for (float side : {-1.0f, 1.0f}) {
        // Half sunk in the head: the surface is at about z = 0.54 here, the eye reaches 0.58 and
        // its glint 0.59, so each shows in front of the one behind.
        AddEllipsoid(b, {side * 0.21f, 0.62f, 0.53f}, {0.085f, 0.12f, 0.05f}, dark);
        AddEllipsoid(b, {side * 0.21f + 0.025f, 0.66f, 0.575f}, {0.025f, 0.03f, 0.015f}, glint);
    }
    AddEllipsoid(b, {0, 0.33f, 0.61f}, {0.11f, 0.045f, 0.04f}, dark);

    // Smooth normals: each vertex the sum of its faces' normals.
    b.Normals.assign(b.Positions.size(), 0.0f);
    const auto pos = [&](uint16_t k) {
        return Vec3{b.Positions[k * 3], b.Positions[k * 3 + 1], b.Positions[k * 3 + 2]};
    };
    for (size_t f = 0; f + 2 < b.Indices.size(); f += 3) {
        const uint16_t i0 = b.Indices[f], i1 = b.Indices[f + 1], i2 = b.Indices[f + 2];
        const Vec3 n = Cross(pos(i1) - pos(i0), pos(i2) - pos(i0));
        for (uint16_t k : {i0, i1, i2}) {
            b.Normals[k * 3] += n.X;
            b.Normals[k * 3 + 1] += n.Y;
            b.Normals[k * 3 + 2] += n.Z;
        }
    }
    for (size_t k = 0; k < b.Normals.size(); k += 3) {
        const float len = std::hypot(b.Normals[k], b.Normals[k + 1], b.Normals[k + 2]);
        // No usable direction: point up rather than divide by zero.
        if (len <= 0) {
            b.Normals[k + 1] = 1;
            continue;
        }
        for (size_t c = 0; c < 3; ++c) b.Normals[k + c] /= len;
    }
    return b;
}

// The bones' pose at time `t` of the plan.
struct Pose {
    Vec3 RootMove;
    Quat Root, Spine, Head;
};

Pose PoseAt(std::string_view letters, double mirror, double length, double t) {
    Pose pose;
    const double part = length / 3;
    // The clamp keeps t = length in the last part instead of a fourth. With length 6, t = 3 is
    // part 1 at s = 0.5 and t = 6 is part 2 at s = 1. `letters` must hold three characters.
    const int index = std::clamp(static_cast<int>(t / part), 0, 2);
    const double s = std::clamp((t - index * part) / part, 0.0, 1.0);
    // Zero at both ends of a part and 1 in its middle, so the swings it scales fade in and out.
    const double envelope = std::sin(kPi * s);
    // A gentle hover through the whole plan.
    double y = 0.06 * std::sin(2 * kPi * t / 2.0), x = 0;
    double yaw = 0, lean = 0, nod = 0, rock = 0;
    switch (letters[static_cast<size_t>(index)]) {
    case 'B':
        y += 0.3 * envelope * std::sin(2 * kPi * 3 * s);
        nod = 0.2 * envelope * std::sin(2 * kPi * 3 * s);
        break;
    case 'G':
        x = mirror * 0.7 * envelope * std::sin(2 * kPi * 2 * s);
        // The opposite sign tilts the top towards the side the body has moved to: a negative turn
        // about +Z carries it to +X.
        lean = -mirror * 0.25 * envelope * std::sin(2 * kPi * 2 * s);
        break;
    case 'R': {
        // Smoothstep, with slope 0 at both ends; s = 0.5 gives half a turn. No envelope is needed,
        // as a whole turn ends facing the way it began.
        const double eased = s * s * (3 - 2 * s);
        yaw = mirror * 2 * kPi * eased;
        rock = mirror * 0.15 * envelope * std::sin(2 * kPi * 4 * s);
        break;
    }
    default:
        break;
    }
    pose.RootMove = {static_cast<float>(x), static_cast<float>(y), 0};
    pose.Root = Axis(0, 1, 0, yaw);
    pose.Spine = Axis(0, 0, 1, lean);
    pose.Head = Axis(1, 0, 0, nod) * Axis(0, 0, 1, rock);
    return pose;
}

// Appends a rotation key on the same side of the sphere as the one before,
// so the interpolation never takes the long way round.
void AddRotation(std::vector<float>& out, Quat q) {
    if (out.size() >= 4) {
        const size_t n = out.size();
        const double dot =
            out[n - 4] * q.X + out[n - 3] * q.Y + out[n - 2] * q.Z + out[n - 1] * q.W;
        // q and -q are the same rotation. An R part ends at W = -1 and the next part starts at W =
        // 1; their dot product is -1, so the new key is flipped and the ghost does not spin
        // between the two.
        if (dot < 0) q = {-q.X, -q.Y, -q.Z, -q.W};
    }
    out.insert(out.end(), {static_cast<float>(q.X), static_cast<float>(q.Y),
                           static_cast<float>(q.Z), static_cast<float>(q.W)});
}

tinygltf::Value Text(std::string text) { return tinygltf::Value(std::move(text)); }

} // namespace

ErrorOr<std::string> BuildGhostModel(const GhostModelSpec& spec) {
    std::string letters;
    bool mirror = false;
    // Three characters, or three followed by exactly "_Mirror"; otherwise `letters` stays empty
    // and the check below refuses the plan.
    if (spec.Plan.size() == 3 || spec.Plan == spec.Plan.substr(0, 3) + "_Mirror") {
        letters = spec.Plan.substr(0, 3);
        mirror = spec.Plan.size() > 3;
    }
    // Sorting lets one comparison accept all six orders and refuse repeats: "RGB" becomes "BGR",
    // while "BBG" does not.
    std::string sorted = letters;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != "BGR") return Error::From("no such plan: " + spec.Plan);
    // Written as a negation so that NaN is refused too.
    if (!(spec.Seconds > 0) || spec.Package.empty()) return Error::From("no model to build");

    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "skelvora-world";
    Packer pack(model);

    // The body.
    const Body body = MakeBody(spec.Colour, spec.Level);
    const size_t vertices = body.Positions.size() / 3;
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] =
        pack.Add(body.Positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices,
                 TINYGLTF_TARGET_ARRAY_BUFFER, {body.Min.X, body.Min.Y, body.Min.Z},
                 {body.Max.X, body.Max.Y, body.Max.Z});
    primitive.attributes["NORMAL"] =
        pack.Add(body.Normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices,
                 TINYGLTF_TARGET_ARRAY_BUFFER);
    primitive.attributes["COLOR_0"] =
        pack.Add(body.Colours, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, vertices,
                 TINYGLTF_TARGET_ARRAY_BUFFER);
    primitive.attributes["JOINTS_0"] =
        pack.Add(body.Joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, vertices,
                 TINYGLTF_TARGET_ARRAY_BUFFER);
    primitive.attributes["WEIGHTS_0"] =
        pack.Add(body.Weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, vertices,
                 TINYGLTF_TARGET_ARRAY_BUFFER);
    primitive.indices =
        pack.Add(body.Indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                 body.Indices.size(), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    primitive.material = 0;

    tinygltf::Material material;
    material.name = spec.Package + "_body";
    material.pbrMetallicRoughness.baseColorFactor = {1, 1, 1, 1};
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 0.9;
    material.doubleSided = true; // the hem is open
    model.materials.push_back(material);

    tinygltf::Mesh mesh;
    mesh.name = spec.Package + "_body";
    mesh.primitives.push_back(primitive);
    model.meshes.push_back(mesh);

    // The nodes: the model, its bones under "Joints", the skinned body.
    enum : int { kModel, kJoints, kRoot, kSpine, kHead, kBody };
    // Must match the enumerators above, which serve as node indices for the children, the skin and
    // the channels.
    model.nodes.resize(6);
    model.nodes[kModel].name = spec.Package;
    model.nodes[kModel].children = {kJoints, kBody};
    model.nodes[kJoints].name = "Joints";
    model.nodes[kJoints].children = {kRoot};
    model.nodes[kRoot].name = "Root_M";
    model.nodes[kRoot].children = {kSpine};
    model.nodes[kSpine].name = "Spine_M";
    model.nodes[kSpine].translation = {0, kSpineY, 0};
    model.nodes[kSpine].children = {kHead};
    model.nodes[kHead].name = "Head_M";
    // Relative to the spine: 0.8 - 0.35 = 0.45, which puts the bone at 0.8 in the model.
    model.nodes[kHead].translation = {0, kHeadY - kSpineY, 0};
    model.nodes[kBody].name = "Body";
    model.nodes[kBody].mesh = 0;
    model.nodes[kBody].skin = 0;

    // Inverse bind matrices (column-major): the bones stand straight, so each
    // undoes its height.
    std::vector<float> inverseBind;
    for (float height : {0.0f, kSpineY, kHeadY}) {
        // The translation sits in elements 12 to 14: the head's -0.8 brings a vertex at height 0.8
        // to its bone's origin.
        std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -height, 0, 1};
        inverseBind.insert(inverseBind.end(), m.begin(), m.end());
    }
    tinygltf::Skin skin;
    skin.name = spec.Package + "_skin";
    skin.joints = {kRoot, kSpine, kHead};
    skin.skeleton = kRoot;
    skin.inverseBindMatrices =
        pack.Add(inverseBind, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 3, 0);
    model.skins.push_back(skin);

    // The plan's animation.
    std::vector<float> times, rootMove, rootTurn, spineTurn, headTurn;
    // A key every 0.1 s and one exactly at the end: 0.25 s gives 0, 0.1, 0.2 and 0.25. The
    // tolerance keeps rounding from putting two keys almost on top of each other there.
    for (int k = 0;; ++k) {
        double t = k * kSampleStep;
        const bool last = t >= spec.Seconds - 1e-6;
        if (last) t = spec.Seconds;
        const Pose pose = PoseAt(letters, mirror ? -1.0 : 1.0, spec.Seconds, t);
        times.push_back(static_cast<float>(t));
        rootMove.insert(rootMove.end(), {pose.RootMove.X, pose.RootMove.Y, pose.RootMove.Z});
        AddRotation(rootTurn, pose.Root);
        AddRotation(spineTurn, pose.Spine);
        AddRotation(headTurn, pose.Head);
        if (last) break;
    }
    // One time track shared by all four channels, so each of them needs one value per key.
    const int input = pack.Add(times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR,
                               times.size(), 0, {0.0}, {static_cast<double>(times.back())});
    tinygltf::Animation animation;
    animation.name = spec.Plan;
    // Adds a sampler and the channel that plays it on one bone. It must run before the animation
    // is pushed to the model, which stores a copy.
    const auto channel = [&](const std::vector<float>& values, int type, int node,
                             const char* path) {
        tinygltf::AnimationSampler sampler;
        sampler.input = input;
        sampler.output = pack.Add(values, TINYGLTF_COMPONENT_TYPE_FLOAT, type, times.size(), 0);
        sampler.interpolation = "LINEAR";
        animation.samplers.push_back(sampler);
        tinygltf::AnimationChannel c;
        c.sampler = static_cast<int>(animation.samplers.size()) - 1;
        c.target_node = node;
        c.target_path = path;
        animation.channels.push_back(c);
    };
    // An animated translation replaces the node's own; the root rests at the origin, so the moves
    // serve as they are.
    channel(rootMove, TINYGLTF_TYPE_VEC3, kRoot, "translation");
    channel(rootTurn, TINYGLTF_TYPE_VEC4, kRoot, "rotation");
    channel(spineTurn, TINYGLTF_TYPE_VEC4, kSpine, "rotation");
    channel(headTurn, TINYGLTF_TYPE_VEC4, kHead, "rotation");
    model.animations.push_back(animation);

    tinygltf::Scene scene;
    scene.name = spec.Package;
    scene.nodes = {kModel};
    model.scenes.push_back(scene);
    model.defaultScene = 0;

    // The controller: one state playing the plan, final (its end ends the battle).
    tinygltf::Value::Object state{{"name", Text(spec.Plan)},
                                  {"animation", Text(spec.Plan)},
                                  {"final", tinygltf::Value(true)}};
    // The state names its animation by the same string as animation.name above, so the two must
    // change together.
    tinygltf::Value::Object controller{
        {"states", tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(state)})}};
    tinygltf::Value::Object controllers{
        {spec.Package + "_controller", tinygltf::Value(controller)}};
    model.extras =
        tinygltf::Value(tinygltf::Value::Object{{"controllers", tinygltf::Value(controllers)}});

    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    // Compact, binary output: the string is a GLB and can hold zero bytes, so go by its size, not
    // a terminator.
    if (!writer.WriteGltfSceneToStream(&model, out, false, true))
        return Error::From("the model package cannot be written");
    return out.str();
}

} // namespace skv::world
