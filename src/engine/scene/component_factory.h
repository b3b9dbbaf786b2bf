// The usual scene-file factory of a component: a new T, its declared scene
// references read from "refs", then the scene's values for its fields.
#pragma once

#include "engine/scene/scene_file.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace skv {

// Registers T under `name`. `configure` (may be null) reads the scene's values;
// a value of the wrong type fails the load with the component's type name.
template <typename T>
void RegisterWithRefs(ComponentRegistry& registry, const char* name,
                      void (*configure)(const nlohmann::json&, T&) = nullptr) {
    registry.Register(name,
                      [configure](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto c = std::make_unique<T>();
                          SKV_TRY(c->Refs.Read(j.value("refs", nlohmann::json())));
                          try {
                              if (configure) configure(j, *c);
                          } catch (const nlohmann::json::exception& e) {
                              return Error::From(std::string(T::kTypeName) + ": " + e.what());
                          }
                          return std::unique_ptr<Component>(std::move(c));
                      });
}

} // namespace skv
