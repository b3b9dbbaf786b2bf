// Posing a model's node objects from its animation and listing its meshes.
#include "engine/model3d/model_renderer.h"

#include "engine/anim/animator.h"
#include "engine/base/log.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <limits>

namespace skv {

// Matches the nodes of a loaded package to game objects, poses those objects from the animator's
// current state and lists the meshes to draw. The per-node vectors here share the index of
// Package->Nodes, with null marking a node that has no object. Pose and Draws resolve the objects
// afresh on each call and take local transforms from PoseNow; Pose writes them to the scene, while
// Draws multiplies them into world matrices of its own. InstantiateModel must build the tree and
// set Package and ModelNode before posing, since both do nothing without them.
void ModelRenderer::Resolve(std::vector<GameObject*>& objects) const {
    objects.assign(Package ? Package->Nodes.size() : 0, nullptr);
    if (!Package || ModelNode < 0 || static_cast<size_t>(ModelNode) >= objects.size()) return;
    objects[ModelNode] = &Owner();
    // Parents come before their children in this walk.
    std::vector<int> open{ModelNode};
    while (!open.empty()) {
        const int node = open.back();
        open.pop_back();
        GameObject* object = objects[node];
        const auto& children = Package->Nodes[node].Children;
        for (size_t k = 0; k < children.size(); ++k) {
            const int child = children[k];
            const std::string& name = Package->Nodes[child].Name;
            // By place first (names may repeat), by name when the tree was changed.
            GameObject* found = nullptr;
            // Build creates child objects in package order, so the k-th object normally belongs to
            // the k-th node. With two children both named "wheel", the place test gives each its
            // own object, where a search by name would give both the same one.
            if (k < object->ChildCount() && object->Child(k).Name() == name)
                found = &object->Child(k);
            else
                found = object->FindChildOrNull(name);
            // A skipped child is not pushed, so its whole subtree stays null as well.
            if (!found || found->IsPendingDestroy()) continue;
            objects[child] = found;
            open.push_back(child);
        }
    }
}

// Walks the tree on each call. The result is null for an index out of range, a node outside this
// model's subtree or a node whose object is gone.
GameObject* ModelRenderer::NodeObject(int node) const {
    std::vector<GameObject*> objects;
    Resolve(objects);
    return node >= 0 && static_cast<size_t>(node) < objects.size() ? objects[node] : nullptr;
}

void ModelRenderer::Update(float) { Pose(); }

// Package must be set. Both out parameters are always written, and stay null and 0 when only the
// bind pose applies.
std::vector<Transform> ModelRenderer::PoseNow(const ModelAnimation** animation, float* time) const {
    std::vector<Transform> pose(Package->Nodes.size());
    // The bind pose first, then the animated channels over it.
    for (size_t i = 0; i < pose.size(); ++i) {
        const skv::ModelNode& node = Package->Nodes[i];
        pose[i].LocalPosition = node.Translation;
        pose[i].LocalRotation = node.Rotation;
        pose[i].LocalScale = node.Scale;
    }
    *animation = nullptr;
    *time = 0.0f;
    const Animator* animator = Owner().GetComponent<Animator>();
    if (!animator || animator->CurrentState().empty()) return pose;
    *animation = Package->AnimationForState(animator->CurrentState());
    if (!*animation) return pose;
    *time = std::clamp(animator->NormalizedTime(), 0.0f, 1.0f) * (*animation)->Duration;
    // The time is now in seconds: 0.25 of a 2 second animation samples at 0.5. A channel replaces
    // one part of the transform, so a node with only a rotation channel keeps its bind translation
    // and scale.
    for (const AnimationChannel& channel : (*animation)->Channels) {
        const AnimationSampler& sampler = (*animation)->Samplers[channel.Sampler];
        Transform& t = pose[channel.Node];
        switch (channel.Path) {
        case ChannelPath::Translation:
            t.LocalPosition = glm::vec3(sampler.Sample(*time, false));
            break;
        case ChannelPath::Scale:
            t.LocalScale = glm::vec3(sampler.Sample(*time, false));
            break;
        case ChannelPath::Rotation: {
            // Samples hold (x, y, z, w), but the glm::quat constructor takes w first.
            const glm::vec4 q = sampler.Sample(*time, true);
            glm::quat rotation(q.w, q.x, q.y, q.z);
            t.LocalRotation =
                glm::length(rotation) > 0.0f ? glm::normalize(rotation) : glm::quat(1, 0, 0, 0);
            break;
        }
        }
    }
    return pose;
}

void ModelRenderer::Pose() {
    if (!Package || ModelNode < 0) return;
    std::vector<GameObject*> objects;
    Resolve(objects);
    const std::vector<Transform> pose = PoseNow(&posedAnimation_, &posedTime_);
    // The root's own placement belongs to the scene.
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] && static_cast<int>(i) != ModelNode) objects[i]->GetTransform() = pose[i];
}

// The results point into Package, so they must not outlive it.
std::vector<ModelRenderer::MeshDraw> ModelRenderer::Draws() const {
    std::vector<MeshDraw> out;
    if (!Package || ModelNode < 0) return out;
    std::vector<GameObject*> objects;
    Resolve(objects);
    // World matrices of the pose the animator asks for now, without touching
    // the scene: parents before children from the root object's placement.
    const ModelAnimation* animation = nullptr;
    float time = 0.0f;
    const std::vector<Transform> pose = PoseNow(&animation, &time);
    std::vector<glm::mat4> world(objects.size(), glm::mat4(1.0f));
    std::vector<int> open{ModelNode};
    world[ModelNode] = Owner().WorldMatrix();
    while (!open.empty()) {
        const int node = open.back();
        open.pop_back();
        for (int child : Package->Nodes[node].Children) {
            // A node without an object keeps the identity matrix, which is never used because
            // later reads of world test objects first.
            if (!objects[child]) continue;
            world[child] = world[node] * pose[child].LocalMatrix();
            open.push_back(child);
        }
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        const skv::ModelNode& node = Package->Nodes[i];
        // An inactive object is not drawn, but its matrix was still computed above and can serve
        // as a joint.
        if (!objects[i] || node.Mesh < 0 || !objects[i]->ActiveInHierarchy()) continue;
        std::vector<glm::mat4> joints;
        if (node.Skin >= 0) {
            const ModelSkin& skin = Package->Skins[node.Skin];
            for (size_t j = 0; j < skin.Joints.size(); ++j) {
                const int joint = skin.Joints[j];
                // Takes a vertex from the mesh's bind space through the joint straight to world
                // space, so the mesh node's own matrix is left out. A missing joint still gets an
                // entry, to keep the indices aligned, and moves its vertices as if unskinned.
                joints.push_back(objects[joint] ? world[joint] * skin.InverseBindMatrices[j]
                                                : world[i]);
            }
        }
        for (const ModelPrimitive& primitive : Package->Meshes[node.Mesh].Primitives) {
            MeshDraw draw;
            draw.Primitive = &primitive;
            draw.World = world[i];
            if (primitive.Texture >= 0 && Package->Textures[primitive.Texture].Width > 0)
                draw.Texture = &Package->Textures[primitive.Texture];
            if (!primitive.Joints.empty()) draw.Joints = joints;
            out.push_back(std::move(draw));
        }
    }
    return out;
}

// Resizes both outputs to the vertex count, so a caller can reuse the same buffers from draw to
// draw.
void ModelRenderer::WorldVertices(const MeshDraw& draw, std::vector<glm::vec3>& positions,
                                  std::vector<glm::vec3>& normals) {
    const ModelPrimitive& p = *draw.Primitive;
    positions.resize(p.Positions.size());
    normals.resize(p.Positions.size());
    const bool skinned = !draw.Joints.empty() && !p.Joints.empty();
    for (size_t v = 0; v < p.Positions.size(); ++v) {
        glm::mat4 m = draw.World;
        if (skinned) {
            glm::mat4 blend(0.0f);
            float total = 0.0f;
            for (int k = 0; k < 4; ++k) {
                const float w = p.Weights[v][k];
                if (w <= 0.0f || p.Joints[v][k] >= draw.Joints.size()) continue;
                blend += w * draw.Joints[p.Joints[v][k]];
                total += w;
            }
            // Dividing restores a full blend when weights do not add up to 1: 0.5 and 0.25 count
            // as 2/3 and 1/3. With no usable weight the vertex keeps draw.World.
            if (total > 0.0f) m = blend / total;
        }
        positions[v] = glm::vec3(m * glm::vec4(p.Positions[v], 1.0f));
        const glm::vec3 n = p.Normals.empty() ? glm::vec3(0, 0, 1) : p.Normals[v];
        // The 3x3 part drops the translation, which must not shift a direction.
        const glm::vec3 turned = glm::mat3(m) * n;
        normals[v] = glm::length(turned) > 0.0f ? glm::normalize(turned) : glm::vec3(0, 0, 1);
    }
}

namespace {

// Creates the objects depth first, with children in package order, which Resolve relies on to tell
// equal names apart.
GameObject& Build(Scene& scene, const ModelPackage& package, int node, GameObject* parent) {
    GameObject& object = scene.CreateObject(package.Nodes[node].Name, parent);
    Transform& t = object.GetTransform();
    t.LocalPosition = package.Nodes[node].Translation;
    t.LocalRotation = package.Nodes[node].Rotation;
    t.LocalScale = package.Nodes[node].Scale;
    for (int child : package.Nodes[node].Children) Build(scene, package, child, &object);
    return object;
}

} // namespace

GameObject* InstantiateModel(Scene& scene, std::shared_ptr<const ModelPackage> package,
                             std::string_view modelName, glm::vec3 position, glm::quat rotation) {
    const int root = package ? package->FindModel(modelName) : -1;
    if (root < 0) {
        SKV_LOG_WARN("Model package has no model \"{}\"", modelName);
        return nullptr;
    }
    GameObject& object = Build(scene, *package, root, nullptr);
    // The caller's placement replaces the root node's translation and rotation, but its scale from
    // the package stays.
    object.GetTransform().LocalPosition = position;
    object.GetTransform().LocalRotation = rotation;
    auto& renderer = object.AddComponent<ModelRenderer>();
    renderer.Package = std::move(package);
    renderer.ModelNode = root;
    renderer.Pose();
    // Bounds in the root's space, from the bind pose.
    const glm::mat4 toRoot = glm::inverse(object.WorldMatrix());
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    std::vector<glm::vec3> positions, normals;
    for (const auto& draw : renderer.Draws()) {
        ModelRenderer::WorldVertices(draw, positions, normals);
        for (const glm::vec3& p : positions) {
            // Undoes the root's placement: with the root moved to x = 5 and otherwise unturned and
            // unscaled, a vertex at world x = 7 gives 2.
            const glm::vec3 local(toRoot * glm::vec4(p, 1.0f));
            lo = glm::min(lo, local);
            hi = glm::max(hi, local);
        }
    }
    // The limits start inverted, so this fails when no vertex was visited and the renderer's
    // bounds stay as they were.
    if (lo.x <= hi.x) {
        renderer.BoundsMin = lo;
        renderer.BoundsMax = hi;
    }
    return &object;
}

} // namespace skv
