// Registration of the boosters' components: "refs" and the scene's values.
#include "engine/scene/component_factory.h"
#include "hunt/booster_components.h"
#include "hunt/hunt_setup.h"

#include <nlohmann/json.hpp>

namespace skv {

using Json = nlohmann::json;

// Registers the four booster components by name, each with its scene references. BoosterGrid and
// DropBooster also read a template name from the scene's JSON; when the key is absent, the default
// set in the class stays.
void RegisterBoosterComponents(ComponentRegistry& r) {
    RegisterWithRefs<BoosterBatteryCheck>(r, "BoosterBatteryCheck");
    RegisterWithRefs<BoosterGrid>(
        r, "BoosterGrid",
        +[](const Json& j, BoosterGrid& g) { g.Booster = j.value("Booster", g.Booster); });
    RegisterWithRefs<BoosterSelectedFromGrid>(r, "BoosterSelectedFromGrid");
    RegisterWithRefs<DropBooster>(
        r, "DropBooster", +[](const Json& j, DropBooster& d) {
            d.BoosterOnMap = j.value("BoosterOnMap", d.BoosterOnMap);
        });
}

} // namespace skv
