// A node of the scene tree: name, tag, active flag, transform, ordered children
// and components. Children are indexed by name; tags are indexed by the scene.
#pragma once

#include "engine/scene/component.h"
#include "engine/scene/transform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skv {

class GameObject {
public:
    explicit GameObject(std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name);
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag);
    uint64_t Id() const { return id_; }

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    GameObject* Parent() const { return parent_; }
    size_t ChildCount() const { return children_.size(); }
    // Room for `count` children in all, so adding many grows nothing twice.
    void ReserveChildren(size_t count);
    GameObject& Child(size_t index) const { return *children_[index]; }
    // Moves this object under `parent` (last child). Keeps the local transform.
    void SetParent(GameObject& parent);
    size_t SiblingIndex() const;

    // Direct child by name (first in child order), via the name index.
    GameObject* FindChildOrNull(std::string_view name) const;
    // Descendant by "a/b/c" path relative to this object.
    GameObject* FindOrNull(std::string_view path) const;
    // As FindOrNull, but logs `Node not found: "X" (relative to "Y")` on a miss.
    GameObject* Find(std::string_view path) const;

    // Slash-separated path from the scene root, e.g. "/Canvas/LoginPanel".
    std::string Path() const;

    Transform& GetTransform() { return transform_; }
    const Transform& GetTransform() const { return transform_; }
    glm::mat4 WorldMatrix() const;
    glm::vec3 WorldPosition() const;
    glm::quat WorldRotation() const;

    template <typename T, typename... Args> T& AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        AttachComponent(std::move(component));
        return ref;
    }
    void AttachComponent(std::unique_ptr<Component> component);

    template <typename T> T* GetComponent() const {
        for (const auto& c : components_)
            if (auto* typed = dynamic_cast<T*>(c.get())) return typed;
        return nullptr;
    }
    Component* GetComponent(std::string_view typeName) const;
    template <typename T> T* GetComponentInChildren() const {
        if (auto* own = GetComponent<T>()) return own;
        for (const auto& child : children_)
            if (auto* found = child->GetComponentInChildren<T>()) return found;
        return nullptr;
    }
    size_t ComponentCount() const { return components_.size(); }
    Component& ComponentAt(size_t index) const { return *components_[index]; }

    Scene* GetScene() const { return scene_; }
    bool IsPendingDestroy() const { return pendingDestroy_; }

private:
    friend class Scene;
    void IndexChild(GameObject* child);
    void UnindexChild(GameObject* child);
    std::unique_ptr<GameObject> DetachChild(GameObject* child);

    std::string name_;
    std::string tag_;
    uint64_t id_ = 0;
    bool activeSelf_ = true;
    bool pendingDestroy_ = false;
    GameObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    Transform transform_;
    std::vector<std::unique_ptr<GameObject>> children_;
    // Built once there are more children than a scan is quick for (a
    // marker's few labels are scanned, and cost no index upkeep), then kept.
    // Looked up by string_view without building a string (names are often
    // longer than the small-string buffer).
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    // The children of one name in order; the key views the first one's name
    // (names change only through SetName, which takes the child out first).
    struct ChildBucket {
        GameObject* First = nullptr;
        std::vector<GameObject*> More;
    };
    std::unordered_map<std::string_view, ChildBucket, NameHash, std::equal_to<>> childIndex_;
    bool childIndexed_ = false;
    std::vector<std::unique_ptr<Component>> components_;
};

} // namespace skv
