// GameObject: tree edits keep the per-parent name index and the scene's tag
// index in step.
#include "engine/scene/game_object.h"

#include "engine/base/assert.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"

#include <algorithm>

namespace skv {

namespace {
// Ids count up from 1 across all scenes. The counter is not atomic, so objects must not be created
// on several threads at once.
uint64_t NextId() {
    static uint64_t next = 1;
    return next++;
}
} // namespace

GameObject::GameObject(std::string name) : name_(std::move(name)), id_(NextId()) {}

GameObject::~GameObject() = default;

// The parent's index is keyed by a view of the name, so the child must leave the index before its
// name changes and enter it again afterwards.
void GameObject::SetName(std::string name) {
    if (parent_) parent_->UnindexChild(this);
    name_ = std::move(name);
    if (parent_) parent_->IndexChild(this);
}

void GameObject::SetTag(std::string tag) {
    if (scene_) scene_->UnindexTag(this);
    tag_ = std::move(tag);
    if (scene_) scene_->IndexTag(this);
}

// The object's own flag and those of all its ancestors must be set; one inactive ancestor is
// enough for false.
bool GameObject::ActiveInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->activeSelf_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    // Stored before the scene is told, so ActiveInHierarchy already gives the new state during
    // PropagateActive.
    activeSelf_ = active;
    if (scene_) scene_->PropagateActive(*this);
}

void GameObject::SetParent(GameObject& parent) {
    SKV_ASSERT(parent_, "cannot reparent the scene root");
    SKV_ASSERT(&parent != this, "an object cannot be its own parent");
    // Walks from the new parent up to the root; meeting this object on the way would mean the move
    // closes a loop.
    for (const GameObject* p = &parent; p; p = p->parent_)
        SKV_ASSERT(p != this, "cannot move an object under its own descendant");
    // `owned` keeps this object alive between the two parents. The child is pushed before
    // IndexChild, which may build the index from children_.
    auto owned = parent_->DetachChild(this);
    parent_ = &parent;
    parent.children_.push_back(std::move(owned));
    parent.IndexChild(this);
    // The object's own flag is unchanged, but its new ancestors may be active where the old ones
    // were not, or the reverse.
    if (scene_) scene_->PropagateActive(*this);
}

size_t GameObject::SiblingIndex() const {
    if (!parent_) return 0;
    const auto& siblings = parent_->children_;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return i;
    return 0;
}

namespace {
// Up to this many children are found by a scan, and are not indexed.
constexpr size_t kScannedChildren = 8;
} // namespace

GameObject* GameObject::FindChildOrNull(std::string_view name) const {
    // A few children are found faster in order than through the index's
    // scattered nodes (a marker's labels, looked up every pass).
    if (!childIndexed_ || children_.size() <= kScannedChildren) {
        // The scan also serves a parent that has shrunk back to eight children or fewer. Its index
        // is still kept up to date, so lookups can return to it when the count grows.
        for (const auto& child : children_)
            if (child->name_ == name) return child.get();
        return nullptr;
    }
    auto it = childIndex_.find(name);
    return it == childIndex_.end() ? nullptr : it->second.First;
}

// Empty parts and "." are skipped, so a leading slash does not go to the root and an empty path
// gives this object. For "../B" the first pass moves to the parent and the second looks up B
// there. Going above the root, or missing a child, makes node null and ends the loop.
GameObject* GameObject::FindOrNull(std::string_view path) const {
    const GameObject* node = this;
    while (!path.empty() && node) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            node = node->parent_;
        } else {
            node = node->FindChildOrNull(part);
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<GameObject*>(node);
}

GameObject* GameObject::Find(std::string_view path) const {
    GameObject* found = FindOrNull(path);
    if (!found) SKV_LOG_WARN("Node not found: \"{}\" (relative to \"{}\")", path, Path());
    return found;
}

// The walk stops before the object that has no parent, so the root's name is left out: B under A
// under the root gives "/A/B".
std::string GameObject::Path() const {
    if (!parent_) return "/";
    std::vector<const GameObject*> chain;
    for (const GameObject* o = this; o->parent_; o = o->parent_) chain.push_back(o);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "/" + (*it)->name_;
    return path;
}

glm::mat4 GameObject::WorldMatrix() const {
    glm::mat4 m = transform_.LocalMatrix();
    // Each parent's matrix goes on the left, so a point is transformed by the object first and by
    // the root last.
    for (const GameObject* p = parent_; p; p = p->parent_) m = p->transform_.LocalMatrix() * m;
    return m;
}

glm::vec3 GameObject::WorldPosition() const { return glm::vec3(WorldMatrix()[3]); }

glm::quat GameObject::WorldRotation() const {
    glm::quat q = transform_.LocalRotation;
    for (const GameObject* p = parent_; p; p = p->parent_) q = p->transform_.LocalRotation * q;
    return q;
}

// The owner is set before the scene hears of the component. `ref` stays valid after the move
// because only the pointer changes hands.
void GameObject::AttachComponent(std::unique_ptr<Component> component) {
    component->owner_ = this;
    Component& ref = *component;
    components_.push_back(std::move(component));
    if (scene_) scene_->ComponentAdded(ref);
}

Component* GameObject::GetComponent(std::string_view typeName) const {
    for (const auto& c : components_)
        if (c->TypeName() == typeName) return c.get();
    return nullptr;
}

// Called once `child` is among children_.
void GameObject::ReserveChildren(size_t count) {
    children_.reserve(count);
    // The index is reserved only for counts at which IndexChild would build it.
    if (count > kScannedChildren) childIndex_.reserve(count);
}

void GameObject::IndexChild(GameObject* child) {
    auto add = [this](GameObject* c) {
        // The key views the name inside the bucket's First child, so no string is copied, but that
        // child must stay alive with its name unchanged while it is First. Later children of the
        // same name go into More.
        auto [it, added] = childIndex_.try_emplace(std::string_view(c->name_));
        if (added)
            it->second.First = c;
        else
            it->second.More.push_back(c);
    };
    if (childIndexed_) {
        add(child);
        return;
    }
    // The ninth child triggers the build, which adds all nine from children_, including the new
    // one. That is why the child has to be in children_ before this call.
    if (children_.size() <= kScannedChildren) return;
    childIndexed_ = true;
    for (const auto& c : children_) add(c.get());
}

void GameObject::UnindexChild(GameObject* child) {
    if (!childIndexed_) return;
    auto it = childIndex_.find(child->name_);
    if (it == childIndex_.end()) return;
    ChildBucket& bucket = it->second;
    // A child that is not First does not hold the key's text, so taking it out of More is enough.
    if (bucket.First != child) {
        std::erase(bucket.More, child);
        return;
    }
    if (bucket.More.empty()) {
        childIndex_.erase(it);
        return;
    }
    // The next of that name comes first, and the key views its name.
    bucket.First = bucket.More.front();
    bucket.More.erase(bucket.More.begin());
    // The old key views the name of the child that is leaving, which may soon change or be
    // destroyed. Extracting the node lets the key be pointed at the new First's equal text without
    // copying the bucket.
    auto node = childIndex_.extract(it);
    node.key() = std::string_view(node.mapped().First->name_);
    childIndex_.insert(std::move(node));
}

// Ownership passes to the caller, so dropping the result destroys the object. The index entry goes
// first, while the name it views still exists.
std::unique_ptr<GameObject> GameObject::DetachChild(GameObject* child) {
    UnindexChild(child);
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const auto& c) { return c.get() == child; });
    SKV_ASSERT(it != children_.end(), "detaching an object that is not a child");
    auto owned = std::move(*it);
    children_.erase(it);
    return owned;
}

} // namespace skv
