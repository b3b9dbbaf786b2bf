// SceneRefs: reading, looking up and checking a component's references.
#include "engine/scene/scene_refs.h"

#include "engine/base/assert.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"

#include <nlohmann/json.hpp>

namespace skv {

// Turns the names a component declares into scene objects through stored paths. Read or Set fills
// the path table, and Get, Find and Check all go through Lookup, which resolves the path afresh on
// each call by way of this function. A scene object is tried first and a template name second,
// except that a relative path never falls back to a template. Lookup and Problems share this
// resolution, so what they report agrees.
GameObject* ResolveReference(const GameObject& owner, const Scene& scene, std::string_view path) {
    if (path.empty()) return nullptr;
    if (GameObject* o = scene.FindFromOrNull(owner, path)) return o;
    if (Scene::IsRelativePath(path)) return nullptr;
    return scene.FindTemplateOrNull(path);
}

// Paths stored before a bad entry stay in the table when an error is returned. A null refs value
// is fine and leaves the table as it was.
ErrorOr<void> SceneRefs::Read(const nlohmann::json& refs) {
    if (refs.is_null()) return {};
    if (!refs.is_object()) return Error::From("\"refs\" must be an object");
    for (const auto& [name, path] : refs.items()) {
        if (!Declared(name)) {
            std::string known;
            for (const Name& n : names_) known += (known.empty() ? "" : ", ") + std::string(n.Text);
            return Error::From("unknown reference \"" + name + "\" (asks for: " + known + ")");
        }
        if (!path.is_string()) return Error::From("reference \"" + name + "\" must be a path");
        paths_[name] = path.get<std::string>();
    }
    return {};
}

void SceneRefs::Set(std::string_view name, std::string path) {
    SKV_ASSERT(Declared(name), "a scene reference the component does not ask for");
    paths_[std::string(name)] = std::move(path);
}

const SceneRefs::Name* SceneRefs::Declared(std::string_view name) const {
    for (const Name& n : names_)
        if (n.Text == name) return &n;
    return nullptr;
}

const std::string* SceneRefs::PathOf(std::string_view name) const {
    auto it = paths_.find(name);
    return it == paths_.end() ? nullptr : &it->second;
}

// The insert into warned_ succeeds only the first time, so a name that has warned about a missing
// path stays quiet if its path later fails to resolve.
void SceneRefs::WarnOnce(const skv::Component& self, std::string_view name,
                         const std::string& what) const {
    // Once per name: per-frame callers would repeat it 60 times a second.
    if (warned_.emplace(name).second) SKV_LOG_WARN("{}: {}", self.TypeName(), what);
}

GameObject* SceneRefs::Lookup(const skv::Component& self, std::string_view name, bool log) const {
    const Name* declared = Declared(name);
#ifndef NDEBUG
    SKV_ASSERT(declared, "a scene reference the component does not declare");
#endif
    const std::string* path = PathOf(name);
    if (!path) {
        // With NDEBUG defined an undeclared name gets this far, so declared is tested before
        // Optional is read.
        if (log && declared && !declared->Optional)
            WarnOnce(self, name, "no scene reference " + std::string(name));
        return nullptr;
    }
    const Scene* scene = self.Owner().GetScene();
    if (!scene) return nullptr; // a template's part: nothing to look in
    GameObject* o = ResolveReference(self.Owner(), *scene, *path);
    if (!o && log)
        WarnOnce(self, name, "reference " + std::string(name) + " -> \"" + *path + "\" not found");
    return o;
}

GameObject* SceneRefs::Get(const skv::Component& self, std::string_view name) const {
    return Lookup(self, name, true);
}

GameObject* SceneRefs::Find(const skv::Component& self, std::string_view name) const {
    return Lookup(self, name, false);
}

// Going through Lookup marks the names as warned, so a later Get does not log them again.
void SceneRefs::Check(const skv::Component& self) const {
    for (const Name& n : names_) (void)Lookup(self, n.Text, true);
}

// Leaves warned_ alone. Optional excuses a missing path only: an optional name whose path finds
// nothing is still listed.
std::vector<std::string> SceneRefs::Problems(const GameObject& owner, const Scene& scene) const {
    std::vector<std::string> out;
    for (const Name& n : names_) {
        const std::string name(n.Text);
        const std::string* path = PathOf(n.Text);
        if (!path) {
            if (!n.Optional) out.push_back(name + ": not in the scene file");
        } else if (!ResolveReference(owner, scene, *path)) {
            out.push_back(name + " -> \"" + *path + "\": not found");
        }
    }
    return out;
}

} // namespace skv
