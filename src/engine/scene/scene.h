// The loaded scene: the object tree, the tag index, templates, instantiation,
// deferred destroy and the component lifecycle.
#pragma once

#include "engine/scene/game_object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skv {

struct Services;

class Scene {
public:
    explicit Scene(std::string name, Services* services = nullptr);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return name_; }
    Services& GetServices() const;
    bool HasServices() const { return services_ != nullptr; }

    GameObject& Root() { return *root_; }
    const GameObject& Root() const { return *root_; }

    // A new active object under `parent` (the root when null).
    GameObject& CreateObject(std::string name, GameObject* parent = nullptr);

    // Absolute ("/Canvas/Panel") or root-relative ("Canvas/Panel") path.
    GameObject* FindOrNull(std::string_view path) const;
    GameObject* Find(std::string_view path) const;
    // `path` as seen from `from`: "./a/b" below it, "../a" from its parent
    // ("." and ".." alone: itself, its parent), so a template's copies find
    // their own parts; any other path is a scene path as in FindOrNull.
    GameObject* FindFromOrNull(const GameObject& from, std::string_view path) const;
    static bool IsRelativePath(std::string_view path);
    // First object with the tag in creation order; all objects with the tag.
    GameObject* FindWithTagOrNull(std::string_view tag) const;
    std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;
    size_t CountWithTag(std::string_view tag) const;

    // Templates are kept out of the live tree (never active, never updated).
    GameObject& Templates() { return *templates_; }
    GameObject* FindTemplateOrNull(std::string_view name) const;

    // A deep, independent copy of `original` (a template or a live object),
    // placed as the last child of `parent`. Its components wake at once when
    // the copy is active in the hierarchy.
    GameObject& Instantiate(const GameObject& original, GameObject& parent);
    // The same, with `before` run on the copy before it joins the scene (its
    // name, tag and fields set so, it is indexed and wakes once, as set).
    GameObject& Instantiate(const GameObject& original, GameObject& parent,
                            const std::function<void(GameObject&)>& before);

    // Marks the object for destruction at the end of the frame.
    void Destroy(GameObject& object);

    // Runs Start on components that have not started, then Update on every
    // enabled component of an object active in the hierarchy.
    void Update(float dt);
    // Destroys what was marked this frame.
    void EndFrame();
    // Tells every awake component of an active object that the application
    // was paused or resumed.
    void ApplicationPause(bool paused);
    // Tells every awake component of an active object that the application ends.
    void ApplicationQuit();

    // Wakes every component after the scene has been built (the loader calls
    // it); from then on added components wake as they are added.
    void Activate();
    bool IsLive() const { return live_; }

    size_t ObjectCount() const { return objectCount_; }

private:
    friend class GameObject;
    friend class Component;
    void IndexTag(GameObject* object);
    void UnindexTag(GameObject* object);
    void ComponentAdded(Component& component);
    void PropagateActive(GameObject& object);
    void Adopt(GameObject& object); // sets scene_ and indexes tags for a subtree
    void DestroyNow(GameObject& object);
    std::unique_ptr<GameObject> CloneTree(const GameObject& original);
    void CollectActive(GameObject& object, std::vector<Component*>& out);

    std::string name_;
    Services* services_;
    std::unique_ptr<GameObject> root_;
    std::unique_ptr<GameObject> templates_;
    // The objects of one tag in creation (id) order. Objects are made in id
    // order, so adding one is an append; one that goes leaves a hole, and the
    // holes are squeezed out once they outnumber the members.
    class TagMembers {
    public:
        void Add(GameObject* object);
        void Remove(uint64_t id);
        GameObject* First() const;
        size_t Size() const { return live_; }
        template <typename F> void ForEach(F&& f) const {
            for (const Entry& e : entries_)
                if (e.Object) f(e.Object);
        }

    private:
        struct Entry {
            uint64_t Id;
            GameObject* Object; // null: gone
        };
        std::vector<Entry>::iterator At(uint64_t id);
        std::vector<Entry> entries_;
        size_t live_ = 0;
    };
    struct TagHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, TagMembers, TagHash, std::equal_to<>> tagIndex_;
    std::vector<GameObject*> pendingDestroy_;
    std::vector<Component*> walk_; // reused every frame
    size_t objectCount_ = 0;
    bool live_ = false;
};

} // namespace skv
