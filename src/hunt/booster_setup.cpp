// Registration of the boosters' components: "refs" and the scene's values.
#include "engine/scene/scene_file.h"
#include "hunt/booster_components.h"
#include "hunt/hunt_setup.h"

#include <nlohmann/json.hpp>

namespace skv {

namespace {
using Json = nlohmann::json;

template <typename T>
void Register(ComponentRegistry& registry, const char* name, void (*configure)(const Json&, T&)) {
    registry.Register(name, [configure](const Json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<T>();
        SKV_TRY(c->Refs.Read(j.value("refs", Json())));
        try {
            if (configure) configure(j, *c);
        } catch (const Json::exception& e) {
            return Error::From(std::string(T::kTypeName) + ": " + e.what());
        }
        return std::unique_ptr<Component>(std::move(c));
    });
}
} // namespace

void RegisterBoosterComponents(ComponentRegistry& r) {
    Register<BoosterBatteryCheck>(r, "BoosterBatteryCheck", nullptr);
    Register<BoosterGrid>(
        r, "BoosterGrid",
        +[](const Json& j, BoosterGrid& g) { g.Booster = j.value("Booster", g.Booster); });
    Register<BoosterSelectedFromGrid>(r, "BoosterSelectedFromGrid", nullptr);
    Register<DropBooster>(
        r, "DropBooster", +[](const Json& j, DropBooster& d) {
            d.BoosterOnMap = j.value("BoosterOnMap", d.BoosterOnMap);
        });
}

} // namespace skv
