// The component on a model's root object: keeps its package alive and poses
// the model's node objects each frame from the root's Animator (its current
// state's animation at its normalised time), or in the bind pose when there
// is no Animator. It also hands the window what to draw: every mesh with its
// world matrix and, for skinned ones, the joint matrices.
#pragma once

#include "engine/model3d/model_package.h"
#include "engine/scene/component.h"
#include "engine/scene/transform.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string_view>
#include <vector>

namespace skv {

class Scene;

class ModelRenderer final : public Component {
public:
    SKV_COMPONENT(ModelRenderer)

    std::shared_ptr<const ModelPackage> Package;
    int ModelNode = -1; // the root node in Package
    // The model's extent in the root's local space, in the bind pose.
    glm::vec3 BoundsMin{0.0f};
    glm::vec3 BoundsMax{0.0f};

    void Update(float dt) override;

    // Poses the node objects now (Update does it every frame).
    void Pose();
    // The animation and its time (seconds) of the last pose; null in the bind
    // pose.
    const ModelAnimation* PosedAnimation() const { return posedAnimation_; }
    float PosedTime() const { return posedTime_; }

    struct MeshDraw {
        const ModelPrimitive* Primitive = nullptr;
        const ModelTexture* Texture = nullptr; // null without a base-colour picture
        glm::mat4 World{1.0f};
        // World matrix of each joint times its inverse bind matrix; empty for
        // a mesh that is not skinned.
        std::vector<glm::mat4> Joints;
    };
    // Every active mesh of the model in the pose its animator asks for now
    // (computed, not read from the node objects, so a state set after the
    // model's own update shows at once and drawing changes nothing).
    std::vector<MeshDraw> Draws() const;

    // The world-space positions and normals of a draw's vertices (skinned on
    // the CPU when the mesh is).
    static void WorldVertices(const MeshDraw& draw, std::vector<glm::vec3>& positions,
                              std::vector<glm::vec3>& normals);

    // The object standing for a node of the model, null when gone.
    GameObject* NodeObject(int node) const;

private:
    void Resolve(std::vector<GameObject*>& objects) const;
    // Every node's local transform for the animator's state now.
    std::vector<Transform> PoseNow(const ModelAnimation** animation, float* time) const;

    const ModelAnimation* posedAnimation_ = nullptr;
    float posedTime_ = 0.0f;
};

// One GameObject per node of `modelName` (names kept, so "Joints/Root_M" is
// found by path), under the scene's root, placed at `position` and turned by
// `rotation`, with a ModelRenderer on the root. Null (and a log line) when the
// package has no such model.
GameObject* InstantiateModel(Scene& scene, std::shared_ptr<const ModelPackage> package,
                             std::string_view modelName, glm::vec3 position, glm::quat rotation);

} // namespace skv
