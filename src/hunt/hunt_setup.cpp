// Registration of the hunt's components and rows.
#include "hunt/hunt_setup.h"

#include "engine/scene/scene_file.h"
#include "hunt/ghost_feed.h"
#include "hunt/set_baited.h"
#include "hunt/track_momo.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace skv {

namespace {

std::map<std::string, std::string> RefsOf(const nlohmann::json& j) {
    std::map<std::string, std::string> refs;
    const nlohmann::json list = j.value("refs", nlohmann::json::object());
    for (const auto& [name, path] : list.items()) refs[name] = path.get<std::string>();
    return refs;
}

ErrorOr<std::unique_ptr<Component>> MakeTrackMomo(const nlohmann::json& j) {
    auto panel = std::make_unique<TrackMomo>();
    panel->Refs.Paths = RefsOf(j);
    const nlohmann::json bars = j.value("DifficultyBars", nlohmann::json::array());
    if (!bars.is_array() || bars.size() != panel->DifficultyBars.size())
        return Error::From("TrackMomo: DifficultyBars must name exactly 8 bars");
    for (size_t i = 0; i < bars.size(); ++i) panel->DifficultyBars[i] = bars[i].get<std::string>();
    const nlohmann::json descriptions = j.value("en_profileDescriptions", nlohmann::json::array());
    for (const auto& d : descriptions)
        panel->en_profileDescriptions.push_back({d.value("SkelvoraName", std::string()),
                                                 d.value("SkelvoraLocalName", std::string()),
                                                 d.value("Description", std::string())});
    return std::unique_ptr<Component>(std::move(panel));
}

} // namespace

void RegisterHuntComponents(ComponentRegistry& registry) {
    registry.Register("SetBaited",
                      [](const nlohmann::json&) -> ErrorOr<std::unique_ptr<Component>> {
                          return std::unique_ptr<Component>(std::make_unique<SetBaited>());
                      });
    registry.Register("TrackMomo", MakeTrackMomo);
    registry.Register("SkelvoraClicked",
                      [](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto tap = std::make_unique<SkelvoraClicked>();
                          tap->Refs.Paths = RefsOf(j);
                          tap->DontCheck = j.value("DontCheck", false);
                          return std::unique_ptr<Component>(std::move(tap));
                      });
    registry.Register("UntrackGhost",
                      [](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto button = std::make_unique<UntrackGhost>();
                          button->Refs.Paths = RefsOf(j);
                          return std::unique_ptr<Component>(std::move(button));
                      });
}

void AddHuntActions(DispatchTable& table) {
    AddGhostFeedActions(table);
    AddTrackingActions(table);
}

} // namespace skv
