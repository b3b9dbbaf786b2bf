// Registration of the battle's and the bottles' components.
#include "hunt/battle_components.h"
#include "hunt/bottle_grid.h"
#include "hunt/hunt_setup.h"

#include "engine/scene/component_factory.h"

namespace skv {

namespace {
// Registers a factory for each battle and bottle component under the name that scene data uses.
// RegisterPlain makes the object, lets an optional configure function read the JSON into it, and
// hands it over as a Component; the types registered with RegisterWithRefs take their optional
// readers the same way. A reader passes the field's current value as the default, so a missing key
// leaves the component's own setting alone.
template <typename T>
void RegisterPlain(ComponentRegistry& r, const char* name,
                   void (*configure)(const nlohmann::json&, T&) = nullptr) {
    r.Register(name, [configure](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<T>();
        try {
            // A key of the wrong type makes value() throw; the catch turns that into an Error
            // naming the component, so bad data doesn't unwind through the registry.
            if (configure) configure(j, *c);
        } catch (const nlohmann::json::exception& e) {
            return Error::From(std::string(T::kTypeName) + ": " + e.what());
        }
        return std::unique_ptr<Component>(std::move(c));
    });
}

// Shared by both aspect components, which only need a ReferenceOrthoSize member.
template <typename T> void ReadAspect(const nlohmann::json& j, T& c) {
    c.ReferenceOrthoSize = j.value("ReferenceOrthoSize", c.ReferenceOrthoSize);
}
} // namespace

void RegisterBattleComponents(ComponentRegistry& r) {
    RegisterPlain<Gyro>(r, "Gyro");
    RegisterPlain<HitByFeelowAttackers>(r, "HitByFeelowAttackers");
    RegisterPlain<ScaledBar>(r, "ScaledBar");
    RegisterPlain<TimedDestroy>(r, "TimedDestroy", [](const nlohmann::json& j, TimedDestroy& c) {
        c.Seconds = j.value("Seconds", c.Seconds);
    });
    RegisterPlain<FixPlaneAspect>(r, "FixPlaneAspect", ReadAspect<FixPlaneAspect>);
    RegisterPlain<FixQuadAspect>(r, "FixQuadAspect", ReadAspect<FixQuadAspect>);
    RegisterWithRefs<Attack>(r, "Attack");
    RegisterWithRefs<LaserBullet>(r, "LaserBullet", [](const nlohmann::json& j, LaserBullet& c) {
        c.speed = j.value("speed", c.speed);
        c.Lifetime = j.value("Lifetime", c.Lifetime);
    });
    RegisterWithRefs<BottleGrid>(r, "BottleGrid", [](const nlohmann::json& j, BottleGrid& c) {
        c.ItemHeight = j.value("ItemHeight", c.ItemHeight);
    });
    RegisterWithRefs<BottleSelectedFromGrid>(r, "BottleSelectedFromGrid");
    RegisterWithRefs<BottleHasGhosts>(r, "BottleHasGhosts");
    RegisterWithRefs<NextLevelUpgrade>(r, "NextLevelUpgrade");
}

} // namespace skv
