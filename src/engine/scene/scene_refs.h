// Named references from a component to scene objects. The component declares
// the names it asks for; the scene file gives each a path ("refs": {"Title":
// "./Box/Title"}): from the scene root ("/Canvas/X"), from the component's
// object ("./", "../", so a template's copies find their own parts), or a
// template's name. Paths are looked up when used, so a component on a hidden
// panel can be called before it wakes and a destroyed object is never handed
// out; the scene checks them when the component wakes and logs once per name
// what is missing.
#pragma once

#include "engine/base/error.h"
#include "engine/scene/game_object.h"

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skv {

class Scene;

class SceneRefs {
public:
    // A name the component asks for. An optional one may be absent from the
    // scene file: the component does without it.
    struct Name {
        constexpr Name(const char* text, bool optional = false) : Text(text), Optional(optional) {}
        std::string_view Text;
        bool Optional;
    };
    static constexpr Name Optional(const char* text) { return {text, true}; }

    SceneRefs() = default;
    SceneRefs(std::initializer_list<Name> names) : names_(names) {}
    explicit SceneRefs(std::span<const Name> names) : names_(names.begin(), names.end()) {}

    // The scene file's "refs" object (absent: none); a name the component
    // does not ask for is an error, so a misspelt one fails the load.
    ErrorOr<void> Read(const nlohmann::json& refs);
    // One path set by code; the name must be declared.
    void Set(std::string_view name, std::string path);

    // The object (or template) named `name`, or null. A declared name the
    // scene file lacks, or a path that does not resolve, is logged once.
    GameObject* Get(const Component& self, std::string_view name) const;
    // The same without a log line.
    GameObject* Find(const Component& self, std::string_view name) const;
    template <typename T> T* Component(const skv::Component& self, std::string_view name) const {
        GameObject* o = Get(self, name);
        return o ? o->GetComponent<T>() : nullptr;
    }
    // Shows or hides a referenced object when it exists.
    void SetActive(const skv::Component& self, std::string_view name, bool active) const {
        if (GameObject* o = Get(self, name)) o->SetActive(active);
    }

    // The scene runs it as the component wakes: logs what Problems finds.
    void Check(const skv::Component& self) const;

    // What the component asks for, and what the scene file gave.
    std::span<const Name> Names() const { return names_; }
    const std::string* PathOf(std::string_view name) const;
    // One line per reference that would not resolve in `scene` from `owner`:
    // a required name without a path, or a path that finds nothing.
    std::vector<std::string> Problems(const GameObject& owner, const Scene& scene) const;

private:
    const Name* Declared(std::string_view name) const;
    GameObject* Lookup(const skv::Component& self, std::string_view name, bool log) const;
    void WarnOnce(const skv::Component& self, std::string_view name, const std::string& what) const;

    std::vector<Name> names_;
    std::map<std::string, std::string, std::less<>> paths_;
    mutable std::set<std::string, std::less<>> warned_;
};

// Where `path` leads from `owner`: a scene path, a relative one, or a
// template's name (null when none).
GameObject* ResolveReference(const GameObject& owner, const Scene& scene, std::string_view path);

} // namespace skv
