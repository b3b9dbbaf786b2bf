// Scene files (JSON under assets/scene/): objects, children, tags, active
// states, transforms, layout rects, components and templates. Component types
// come from a registry the engine and the game fill at start-up.
#pragma once

#include "engine/base/error.h"
#include "engine/scene/scene.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace skv {

class ComponentRegistry {
public:
    using Factory = std::function<ErrorOr<std::unique_ptr<Component>>(const nlohmann::json&)>;

    void Register(std::string type, Factory factory);
    bool Has(const std::string& type) const { return factories_.contains(type); }
    // Builds a component from its scene-file object ({"type": ..., ...}).
    ErrorOr<std::unique_ptr<Component>> Create(const nlohmann::json& config) const;

private:
    std::map<std::string, Factory, std::less<>> factories_;
};

// Text, Image, RawImage, Button, InputField, Scrollbar, ScrollRect, Animator, Camera,
// BoxCollider, AudioSource, ParticleEffect, PrimitiveRenderer, CameraBackdrop
// (RectTransform comes from an object's "rect").
void RegisterEngineComponents(ComponentRegistry& registry);

// Reads a scene file and the files it includes, building an inactive scene;
// call Scene::Activate() to wake it.
ErrorOr<std::unique_ptr<Scene>> LoadSceneFile(const std::filesystem::path& file,
                                              const ComponentRegistry& registry,
                                              Services* services);

// Builds objects from JSON text into an existing scene (tests use it for small
// fixtures).
ErrorOr<void> AddObjectsFromJson(Scene& scene, const std::string& jsonText,
                                 const ComponentRegistry& registry);

// Reads a Binding list ([{"target":..,"component":..,"operation":..,"argument":..}]).
struct Binding;
ErrorOr<std::vector<Binding>> ParseBindings(const nlohmann::json& list);

} // namespace skv
