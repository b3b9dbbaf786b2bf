// Registration of the hunt's components and rows.
#include "hunt/hunt_setup.h"

#include "engine/scene/scene_file.h"
#include "hunt/bait_battery_check.h"
#include "hunt/bait_chargers.h"
#include "hunt/bait_grid.h"
#include "hunt/booster_components.h"
#include "hunt/drop_bait.h"
#include "hunt/ghost_feed.h"
#include "hunt/ghost_marker_table.h"
#include "hunt/set_baited.h"
#include "hunt/track_momo.h"

#include <nlohmann/json.hpp>

#include <string>

namespace skv {

namespace {

// Connects the hunt to the engine: it ties component names to the functions that make them, lists
// the scene references the controller needs and adds the hunt's dispatch rows. A maker builds its
// component, reads the "refs" of the scene entry, takes further values where the component has
// them and hands it over as a Component. Optional values fall back to defaults, while a list of
// the wrong length is returned as an Error. An entry without "refs" passes a null JSON value to
// SceneRefs::Read, which decides what that means.
ErrorOr<void> ReadRefs(SceneRefs& refs, const nlohmann::json& j) {
    return refs.Read(j.value("refs", nlohmann::json()));
}

ErrorOr<std::unique_ptr<Component>> MakeTrackMomo(const nlohmann::json& j) {
    auto panel = std::make_unique<TrackMomo>();
    // A failed read leaves here with its error, and the unique_ptr frees the unfinished panel.
    SKV_TRY(ReadRefs(panel->Refs, j));
    const nlohmann::json bars = j.value("DifficultyBars", nlohmann::json::array());
    // The bars are required: a missing key gives an empty array, which fails the size test like a
    // list of seven. The test also keeps the copying loop below within DifficultyBars.
    if (!bars.is_array() || bars.size() != panel->DifficultyBars.size())
        return Error::From("TrackMomo: DifficultyBars must name exactly 8 bars");
    for (size_t i = 0; i < bars.size(); ++i) panel->DifficultyBars[i] = bars[i].get<std::string>();
    const nlohmann::json descriptions = j.value("en_profileDescriptions", nlohmann::json::array());
    // Descriptions are optional. Without the key the list stays empty, and a text missing from one
    // description becomes an empty string.
    for (const auto& d : descriptions)
        panel->en_profileDescriptions.push_back({d.value("SkelvoraName", std::string()),
                                                 d.value("SkelvoraLocalName", std::string()),
                                                 d.value("Description", std::string())});
    return std::unique_ptr<Component>(std::move(panel));
}

// A component whose scene entry gives only its references.
template <typename T> ErrorOr<std::unique_ptr<Component>> MakeWithRefs(const nlohmann::json& j) {
    // T needs a default constructor and a Refs member. Other keys in the scene entry are not read,
    // so a component that gains a setting needs a maker of its own.
    auto c = std::make_unique<T>();
    SKV_TRY(ReadRefs(c->Refs, j));
    return std::unique_ptr<Component>(std::move(c));
}

ErrorOr<std::unique_ptr<Component>> MakeBaitGrid(const nlohmann::json& j) {
    auto grid = std::make_unique<BaitGrid>();
    SKV_TRY(ReadRefs(grid->Refs, j));
    // The fallback is the value the new grid already holds, so the default is kept in the class
    // alone.
    grid->ItemHeight = j.value("ItemHeight", grid->ItemHeight);
    return std::unique_ptr<Component>(std::move(grid));
}

ErrorOr<std::unique_ptr<Component>> MakeBaitItem(const nlohmann::json& j) {
    auto item = std::make_unique<BaitSelectedFromGrid>();
    SKV_TRY(ReadRefs(item->Refs, j));
    // An entry that says nothing makes an item that is not selective.
    item->Selective = j.value("Selective", false);
    return std::unique_ptr<Component>(std::move(item));
}

ErrorOr<std::unique_ptr<Component>> MakeBaitBattery(const nlohmann::json& j) {
    auto battery = std::make_unique<BaitBatteryCheck>();
    SKV_TRY(ReadRefs(battery->Refs, j));
    const nlohmann::json pictures = j.value("Colors", nlohmann::json::array());
    // A missing list is refused like a short one. The names are copied by position, so their order
    // in the scene entry decides which picture gets which index.
    if (!pictures.is_array() || pictures.size() != battery->Colors.size())
        return Error::From("BaitBatteryCheck: Colors must name the three battery pictures");
    for (size_t i = 0; i < pictures.size(); ++i)
        battery->Colors[i] = pictures[i].get<std::string>();
    return std::unique_ptr<Component>(std::move(battery));
}

ErrorOr<std::unique_ptr<Component>> MakeBaitPanel(const nlohmann::json& j) {
    auto panel = std::make_unique<BaitPCT>();
    SKV_TRY(ReadRefs(panel->Refs, j));
    panel->ItemHeight = j.value("ItemHeight", panel->ItemHeight);
    return std::unique_ptr<Component>(std::move(panel));
}

} // namespace

// The strings are the names under which the makers are found, so changing one here means changing
// the scene entries that use it.
void RegisterHuntComponents(ComponentRegistry& registry) {
    registry.Register("BaitGrid", MakeBaitGrid);
    registry.Register("BaitSelectedFromGrid", MakeBaitItem);
    registry.Register("DropBait", MakeWithRefs<DropBait>);
    registry.Register("BaitBatteryCheck", MakeBaitBattery);
    registry.Register("WhichBaitWasSelected", MakeWithRefs<WhichBaitWasSelected>);
    registry.Register("BaitPCT", MakeBaitPanel);
    registry.Register("ChargerB", MakeWithRefs<ChargerB>);
    registry.Register("ChargeBait", MakeWithRefs<ChargeBait>);
    // There is nothing to read for this component, so its entry is ignored and no error can be
    // returned.
    registry.Register("CancelSetBait",
                      [](const nlohmann::json&) -> ErrorOr<std::unique_ptr<Component>> {
                          return std::unique_ptr<Component>(std::make_unique<CancelSetBait>());
                      });
    registry.Register("SetBaited",
                      [](const nlohmann::json&) -> ErrorOr<std::unique_ptr<Component>> {
                          return std::unique_ptr<Component>(std::make_unique<SetBaited>());
                      });
    registry.Register("GhostMarkerTable",
                      [](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto c = std::make_unique<GhostMarkerTable>();
                          SKV_TRY(ReadRefs(c->Refs, j));
                          // These three keys start in lower case, unlike "ItemHeight" or
                          // "DontCheck". JSON keys are case-sensitive, so "Spares" would be passed
                          // over and the class's default kept without an error.
                          c->Spares = j.value("spares", c->Spares);
                          c->MaxSpares = j.value("maxSpares", c->MaxSpares);
                          c->SparesPerFrame = j.value("sparesPerFrame", c->SparesPerFrame);
                          return std::unique_ptr<Component>(std::move(c));
                      });
    registry.Register("TrackMomo", MakeTrackMomo);
    RegisterBattleComponents(registry);
    registry.Register("SkelvoraClicked",
                      [](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto tap = std::make_unique<SkelvoraClicked>();
                          SKV_TRY(ReadRefs(tap->Refs, j));
                          // With true in the scene entry the marker taps start switched off, until
                          // EnableClickingMomoAndGoodMomo clears the flag.
                          tap->DontCheck = j.value("DontCheck", false);
                          return std::unique_ptr<Component>(std::move(tap));
                      });
    registry.Register("UntrackGhost",
                      [](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto button = std::make_unique<UntrackGhost>();
                          SKV_TRY(ReadRefs(button->Refs, j));
                          return std::unique_ptr<Component>(std::move(button));
                      });
    RegisterBoosterComponents(registry);
}

std::span<const SceneRefs::Name> HuntControllerReferences() {
    // The returned span points into this array, so it has to be static; an ordinary local would be
    // gone when the caller reads it.
    static constexpr SceneRefs::Name kNames[] = {
        "MomoTrackPanel", "MomoPanelLoading", "DarkCompass", "UntrackButton", "SkelvoraClickGO",
        "BaitPref", "SelectiveBaitPref", "BaitsGrid", "BoosterHolder", "BoosterGrid",
        // The battle and its reward.
        "ARHolder", "ARLight", "BattleScene", "MainCamera", "AttackRight", "AttackLeft", "LifeBar",
        "RedBar", "txtViewMode", "LaserBeam", "Blood", "BottlesGrid", "PromotionMessage",
        "PromotionButton"};
    return kNames;
}

// The parts of the hunt add their own rows to the one table. A new server action belongs in the
// function of its part, which this call then picks up.
void AddHuntActions(DispatchTable& table) {
    AddGhostFeedActions(table);
    AddBattleActions(table);
    AddTrackingActions(table);
    AddBaitActions(table);
}

} // namespace skv
