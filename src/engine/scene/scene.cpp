// Scene tree operations and the component lifecycle.
#include "engine/scene/scene.h"

#include "engine/base/assert.h"
#include "engine/base/log.h"
#include "engine/scene/scene_refs.h"

#include <algorithm>

namespace skv {

// Keeps the scene's object tree, an index of objects by tag, and the callbacks of components in
// step with one another. New or copied subtrees are linked to a parent first, then Adopt marks
// them as part of the scene. PropagateActive compares what each component should be with flags on
// what it has been told, and calls only what is missing. Nothing wakes until Activate has run.
// During a frame, Update works on a snapshot and Destroy only queues, so EndFrame must follow to
// free what was queued.
Scene& Component::GetScene() const {
    SKV_ASSERT(owner_ && owner_->GetScene(), "component is not in a scene");
    return *owner_->GetScene();
}

const Operation* Component::FindOperation(std::string_view name) const {
    for (const Operation& op : Operations())
        if (op.Name == name) return &op;
    return nullptr;
}

// False means that no operation has this name. True means that it ran, not that it had an effect.
bool Component::Invoke(std::string_view operation, std::string_view argument) {
    const Operation* op = FindOperation(operation);
    if (!op) return false;
    op->Run(*this, argument);
    return true;
}

// Outside a scene only the flag changes; PropagateActive reads it once the owner is live.
void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (owner_ && owner_->GetScene()) owner_->GetScene()->PropagateActive(*owner_);
}

Scene::Scene(std::string name, Services* services)
    : name_(std::move(name)), services_(services), root_(std::make_unique<GameObject>("")),
      templates_(std::make_unique<GameObject>("__templates")) {
    // Set by hand rather than through Adopt, so the root is not part of ObjectCount.
    root_->scene_ = this;
    // templates_ keeps a null scene_, so objects made under it fail the `scene_ == this` tests:
    // they get no tag entry, are not counted and do not wake.
    templates_->activeSelf_ = false;
}

Scene::~Scene() {
    // Tear down children first so OnDestroy can still find its siblings.
    while (root_->ChildCount() > 0) DestroyNow(root_->Child(root_->ChildCount() - 1));
}

Services& Scene::GetServices() const {
    SKV_ASSERT(services_, "scene has no services");
    return *services_;
}

GameObject& Scene::CreateObject(std::string name, GameObject* parent) {
    SKV_ASSERT_MAIN_THREAD();
    GameObject* p = parent ? parent : root_.get();
    auto object = std::make_unique<GameObject>(std::move(name));
    // Taken before the move below empties `object`; the heap address stays the same.
    GameObject& ref = *object;
    object->parent_ = p;
    p->children_.push_back(std::move(object));
    p->IndexChild(&ref);
    if (p->scene_ == this) Adopt(ref);
    return ref;
}

GameObject* Scene::FindOrNull(std::string_view path) const {
    // One leading slash is dropped, so "/Canvas/Panel" and "Canvas/Panel" find the same object.
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return root_->FindOrNull(path);
}

GameObject* Scene::Find(std::string_view path) const {
    GameObject* found = FindOrNull(path);
    if (!found) SKV_LOG_WARN("Node not found: \"{}\" (relative to \"/\")", path);
    return found;
}

bool Scene::IsRelativePath(std::string_view path) {
    return path == "." || path == ".." || path.starts_with("./") || path.starts_with("../");
}

// Takes one part per turn: "../a/b" goes to the parent, then to its child "a", then to "b". A
// missing child or a step above the root makes `at` null and ends the walk with null.
GameObject* Scene::FindFromOrNull(const GameObject& from, std::string_view path) const {
    if (!IsRelativePath(path)) return FindOrNull(path);
    const GameObject* at = &from;
    while (at && !path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        at = part == ".." ? at->Parent() : at->FindChildOrNull(part);
    }
    return const_cast<GameObject*>(at);
}

GameObject* Scene::FindWithTagOrNull(std::string_view tag) const {
    auto it = tagIndex_.find(tag);
    return it == tagIndex_.end() ? nullptr : it->second.First();
}

// Returns a list of its own, so the caller may retag or create objects while going through it.
std::vector<GameObject*> Scene::FindAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    auto it = tagIndex_.find(tag);
    if (it == tagIndex_.end()) return out;
    out.reserve(it->second.Size());
    it->second.ForEach([&](GameObject* object) { out.push_back(object); });
    return out;
}

size_t Scene::CountWithTag(std::string_view tag) const {
    auto it = tagIndex_.find(tag);
    return it == tagIndex_.end() ? 0 : it->second.Size();
}

GameObject* Scene::FindTemplateOrNull(std::string_view name) const {
    return templates_->FindChildOrNull(name);
}

// The copy has no parent or scene yet, so cloning touches no index of the scene. id_ is not
// copied: the tag index tells members apart by id, and a shared one would replace the original's
// entry.
std::unique_ptr<GameObject> Scene::CloneTree(const GameObject& original) {
    auto copy = std::make_unique<GameObject>(original.name_);
    copy->tag_ = original.tag_;
    copy->activeSelf_ = original.activeSelf_;
    copy->transform_ = original.transform_;
    // Sized once: a marker copy is a dozen allocations fewer.
    copy->components_.reserve(original.components_.size());
    copy->children_.reserve(original.children_.size());
    for (const auto& c : original.components_) {
        auto clone = c->Clone();
        clone->owner_ = copy.get();
        // Without this reset, a copy of an awake component could pass for awake itself, and
        // PropagateActive would skip its Awake and OnEnable.
        clone->awoken_ = clone->started_ = clone->enabledNotified_ = false;
        copy->components_.push_back(std::move(clone));
    }
    for (const auto& child : original.children_) {
        auto childCopy = CloneTree(*child);
        childCopy->parent_ = copy.get();
        GameObject* added = childCopy.get();
        copy->children_.push_back(std::move(childCopy));
        copy->IndexChild(added);
    }
    return copy;
}

GameObject& Scene::Instantiate(const GameObject& original, GameObject& parent) {
    return Instantiate(original, parent, nullptr);
}

GameObject& Scene::Instantiate(const GameObject& original, GameObject& parent,
                               const std::function<void(GameObject&)>& before) {
    SKV_ASSERT_MAIN_THREAD();
    // The copy is finished before it is linked, so an object can be instantiated under itself
    // without the clone running into its own copy.
    auto copy = CloneTree(original);
    if (before) before(*copy);
    GameObject& ref = *copy;
    copy->parent_ = &parent;
    parent.children_.push_back(std::move(copy));
    parent.IndexChild(&ref);
    if (parent.scene_ == this) {
        // Tags must be indexed before anything wakes, so that Awake can already find the copy by
        // tag.
        Adopt(ref);
        if (live_) PropagateActive(ref);
    }
    return ref;
}

void Scene::Adopt(GameObject& object) {
    object.scene_ = this;
    ++objectCount_;
    IndexTag(&object);
    for (auto& child : object.children_) Adopt(*child);
}

void Scene::Destroy(GameObject& object) {
    SKV_ASSERT_MAIN_THREAD();
    // A second call for the same object is ignored, which keeps it from being queued twice.
    if (object.pendingDestroy_ || &object == root_.get()) return;
    object.pendingDestroy_ = true;
    pendingDestroy_.push_back(&object);
}

void Scene::EndFrame() {
    // Objects destroyed by OnDestroy handlers go in the same flush.
    while (!pendingDestroy_.empty()) {
        // Handlers may call Destroy while the batch is walked. Moving the list out lets them
        // append to an empty one, which the outer loop then picks up.
        auto batch = std::move(pendingDestroy_);
        pendingDestroy_.clear();
        for (GameObject* object : batch) {
            bool ancestorPending = false;
            for (GameObject* p = object->parent_; p; p = p->parent_)
                if (p->pendingDestroy_) ancestorPending = true;
            if (!ancestorPending) DestroyNow(*object);
        }
    }
}

// Works from the leaves up, last child first. Each call detaches its object from the parent, so
// the child count shrinks and the loop ends.
void Scene::DestroyNow(GameObject& object) {
    while (object.ChildCount() > 0) DestroyNow(object.Child(object.ChildCount() - 1));
    for (auto& c : object.components_) {
        if (c->enabledNotified_) {
            c->enabledNotified_ = false;
            c->OnDisable();
        }
        // Components that never woke get no OnDestroy, so it can rely on Awake having run.
        if (c->awoken_) c->OnDestroy();
    }
    // Undoes Adopt, and must come before the object is freed because the index holds raw pointers.
    if (object.scene_ == this) {
        UnindexTag(&object);
        --objectCount_;
    }
    GameObject* parent = object.parent_;
    if (parent) auto owned = parent->DetachChild(&object); // frees it here
}

void Scene::IndexTag(GameObject* object) {
    if (!object->tag_.empty()) tagIndex_[object->tag_].Add(object);
}

void Scene::UnindexTag(GameObject* object) {
    if (object->tag_.empty()) return;
    // Looks up the current tag_, so a retagged object has to be unindexed before tag_ changes.
    auto it = tagIndex_.find(object->tag_);
    if (it == tagIndex_.end()) return;
    it->second.Remove(object->id_);
    if (it->second.Size() == 0) tagIndex_.erase(it);
}

std::vector<Scene::TagMembers::Entry>::iterator Scene::TagMembers::At(uint64_t id) {
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& e, uint64_t wanted) { return e.Id < wanted; });
}

// Keeps entries sorted by id, which At needs for its binary search. With ids 3 and 7 present, 9 is
// appended and 5 is inserted between them. An id already there reuses its entry, and live_ rises
// only if that was a hole.
void Scene::TagMembers::Add(GameObject* object) {
    const uint64_t id = object->Id();
    if (entries_.empty() || entries_.back().Id < id) {
        entries_.push_back({id, object});
        ++live_;
        return;
    }
    auto at = At(id);
    if (at != entries_.end() && at->Id == id) {
        if (!at->Object) ++live_;
        at->Object = object;
        return;
    }
    entries_.insert(at, {id, object});
    ++live_;
}

void Scene::TagMembers::Remove(uint64_t id) {
    auto at = At(id);
    if (at == entries_.end() || at->Id != id || !at->Object) return;
    at->Object = nullptr;
    --live_;
    const size_t holes = entries_.size() - live_;
    // With 30 entries, 16 removals leave them alone; the 17th makes 17 holes against 13 members
    // and squeezes them out.
    if (holes > 16 && holes > live_)
        std::erase_if(entries_, [](const Entry& e) { return e.Object == nullptr; });
}

GameObject* Scene::TagMembers::First() const {
    for (const Entry& e : entries_)
        if (e.Object) return e.Object;
    return nullptr;
}

void Scene::ComponentAdded(Component& component) {
    if (!live_) return;
    PropagateActive(component.Owner());
}

// Safe to repeat: the flags turn a second call with nothing changed into a no-op. An object's
// components are told before its children's.
void Scene::PropagateActive(GameObject& object) {
    if (!live_ || object.scene_ != this) return;
    const bool active = object.ActiveInHierarchy();
    // Goes by index because a callback may add components, which would invalidate iterators.
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        const bool want = active && c.enabled_;
        // Awake needs only an active object, so a disabled component wakes too but gets no
        // OnEnable. The flag is set first so that a nested call from Awake does not wake it again.
        if (active && !c.awoken_) {
            c.awoken_ = true;
            if (const SceneRefs* refs = c.References()) refs->Check(c);
            c.Awake();
        }
        if (want && !c.enabledNotified_) {
            c.enabledNotified_ = true;
            c.OnEnable();
        } else if (!want && c.enabledNotified_) {
            c.enabledNotified_ = false;
            c.OnDisable();
        }
    }
    for (size_t i = 0; i < object.children_.size(); ++i) PropagateActive(*object.children_[i]);
}

void Scene::Activate() {
    // Must come before the walk, since PropagateActive returns at once while live_ is false.
    live_ = true;
    PropagateActive(*root_);
}

void Scene::CollectActive(GameObject& object, std::vector<Component*>& out) {
    // An inactive object hides its whole subtree, so the walk stops here.
    if (!object.activeSelf_) return;
    for (auto& c : object.components_)
        if (c->enabledNotified_) out.push_back(c.get());
    for (auto& child : object.children_) CollectActive(*child, out);
}

void Scene::Update(float dt) {
    SKV_ASSERT_MAIN_THREAD();
    // Walk a snapshot: objects made during the walk start next frame; destroyed
    // ones stay allocated until EndFrame.
    walk_.clear();
    CollectActive(*root_, walk_);
    // Runs Start for the whole snapshot before the first Update, so an Update can count on the
    // others having started. Flags are read again because an earlier callback may have disabled a
    // later component.
    for (Component* c : walk_) {
        if (c->started_ || !c->enabledNotified_) continue;
        c->started_ = true;
        c->Start();
    }
    for (Component* c : walk_)
        if (c->enabledNotified_ && c->started_) c->Update(dt);
}

void Scene::ApplicationPause(bool paused) {
    SKV_ASSERT_MAIN_THREAD();
    // A local list, so a pause that arrives inside Update leaves walk_ intact.
    std::vector<Component*> walk;
    CollectActive(*root_, walk);
    for (Component* c : walk)
        if (c->enabledNotified_) c->OnApplicationPause(paused);
}

void Scene::ApplicationQuit() {
    SKV_ASSERT_MAIN_THREAD();
    std::vector<Component*> walk;
    CollectActive(*root_, walk);
    for (Component* c : walk)
        if (c->enabledNotified_) c->OnApplicationQuit();
}

} // namespace skv
