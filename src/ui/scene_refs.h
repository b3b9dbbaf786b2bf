// Named references from a component to scene objects, given as paths in the
// scene file ("refs": {"Title": "/Canvas/Box/Title"}) and looked up when used,
// so a component on a hidden panel can be called before it first wakes.
#pragma once

#include "engine/base/log.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

#include <map>
#include <set>
#include <string>

namespace skv {

class SceneRefs {
public:
    std::map<std::string, std::string> Paths;

    // The object (or template) named by `name`, or null; a configured path
    // that does not resolve is logged.
    GameObject* Get(const Component& self, const std::string& name) const {
        auto it = Paths.find(name);
        if (it == Paths.end() || !self.Owner().GetScene()) return nullptr;
        Scene& scene = self.GetScene();
        if (GameObject* o = scene.FindOrNull(it->second)) return o;
        if (GameObject* t = scene.FindTemplateOrNull(it->second)) return t;
        // Once per name: per-frame callers would repeat it 60 times a second.
        if (warned_.insert(name).second)
            SKV_LOG_WARN("{}: reference {} -> \"{}\" not found", self.TypeName(), name, it->second);
        return nullptr;
    }

    template <typename T> T* Component(const skv::Component& self, const std::string& name) const {
        GameObject* o = Get(self, name);
        return o ? o->GetComponent<T>() : nullptr;
    }

    // Shows or hides a referenced object when it exists.
    void SetActive(const skv::Component& self, const std::string& name, bool active) const {
        if (GameObject* o = Get(self, name)) o->SetActive(active);
    }

private:
    mutable std::set<std::string> warned_;
};

} // namespace skv
