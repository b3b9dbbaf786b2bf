// A model package read from glTF binary bytes: the node tree of its scene,
// meshes with their vertex streams, skins, keyframed animations and the
// animation controllers its root "extras" declare. Everything is copied out of
// the file and checked, so the package is plain data the renderer and the
// animation can read without further bounds checks.
#pragma once

#include "engine/anim/animator.h"
#include "engine/base/error.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skv {

// Larger packages are refused before parsing.
inline constexpr size_t kMaxModelPackageBytes = 32u * 1024u * 1024u;

struct ModelNode {
    std::string Name;
    int Parent = -1;
    std::vector<int> Children;
    int Mesh = -1;
    int Skin = -1;
    glm::vec3 Translation{0.0f};
    glm::quat Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 Scale{1.0f};
};

// One drawable part of a mesh (a glTF primitive), triangles only.
struct ModelPrimitive {
    std::vector<glm::vec3> Positions;
    std::vector<glm::vec3> Normals; // empty, or one per position
    std::vector<glm::vec4> Colors;  // empty, or one per position
    std::vector<glm::vec2> Uvs;     // empty, or one per position
    std::vector<glm::uvec4> Joints; // empty, or one per position (indices into the skin)
    std::vector<glm::vec4> Weights; // empty, or one per position
    std::vector<uint32_t> Indices;  // three per triangle, each < Positions.size()
    glm::vec4 BaseColor{1.0f};
    int Texture = -1; // base-colour picture in ModelPackage::Textures
};

struct ModelMesh {
    std::string Name;
    std::vector<ModelPrimitive> Primitives;
};

struct ModelSkin {
    std::string Name;
    std::vector<int> Joints;                    // node indices
    std::vector<glm::mat4> InverseBindMatrices; // one per joint
};

struct ModelTexture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgba;
};

enum class SamplerInterpolation { Linear, Step, CubicSpline };
enum class ChannelPath { Translation, Rotation, Scale };

struct AnimationSampler {
    std::vector<float> Times; // ascending
    // One value per time (three per time for cubic splines: in-tangent,
    // value, out-tangent); rotations as (x, y, z, w).
    std::vector<glm::vec4> Values;
    SamplerInterpolation Interpolation = SamplerInterpolation::Linear;

    // The value at `time` (clamped to the first and last key).
    glm::vec4 Sample(float time, bool rotation) const;
};

struct AnimationChannel {
    int Sampler = 0;
    int Node = 0;
    ChannelPath Path = ChannelPath::Translation;
};

struct ModelAnimation {
    std::string Name;
    std::vector<AnimationSampler> Samplers;
    std::vector<AnimationChannel> Channels;
    float Duration = 0.0f; // seconds: the last key of any sampler
};

// An animation controller of the package: its states play the animation of
// the state's "animation" (its own name when none is given); the final state
// is the one whose exit ends what the model plays.
struct AnimatorController {
    std::string Name;
    std::vector<AnimState> States;
    std::string FinalState;
    std::map<std::string, std::string, std::less<>> AnimationOfState;
};

class ModelPackage {
public:
    std::vector<ModelNode> Nodes;
    std::vector<int> Roots; // the nodes of the default scene
    std::vector<ModelMesh> Meshes;
    std::vector<ModelSkin> Skins;
    std::vector<ModelTexture> Textures;
    std::vector<ModelAnimation> Animations;
    std::vector<AnimatorController> Controllers;

    // A root node of the package's scene named `name`.
    bool HasModel(std::string_view name) const;
    int FindModel(std::string_view name) const; // node index, -1 when absent
    const AnimatorController* FindController(std::string_view name) const;
    const ModelAnimation* FindAnimation(std::string_view name) const;
    // The animation a controller's state plays, in any controller (or the
    // animation named like the state).
    const ModelAnimation* AnimationForState(std::string_view state) const;
};

// Reads glTF binary bytes (never a file: external references are refused).
// Anything malformed is an error naming what is wrong.
ErrorOr<std::shared_ptr<const ModelPackage>> LoadModelPackage(std::span<const std::uint8_t> glb);

} // namespace skv
