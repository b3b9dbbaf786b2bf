// Scene-file factories of the map's and the hunt's marker components, and the
// run-time services the map needs (HTTP client, location source, compass,
// accelerometer) made from the client settings.
#pragma once

#include "engine/base/error.h"

#include <memory>
#include <string>

namespace skv {

class ComponentRegistry;
class Engine;
struct ClientSettings;

struct MapConfig {
    std::string BaseUrl;
    std::string Key; // never logged
    // Empty: the scene's simGPS; otherwise "sim", "gpsd" or "replay".
    std::string LocationSource;
};

class DispatchTable;

// GetGoogleMapTimeDownload: the map's recorded download time to the server.
void AddMapActions(DispatchTable& table);

// MapNav, SetGeolocation, GPS_Stat, GPS_Status, MapStatusLine and the city
// overview's. Registering again replaces the factories (the program does so
// with its settings).
void RegisterMapComponents(ComponentRegistry& registry, const MapConfig& config = {});
// The city overview: CityMap, SetLocForBaitOnMap, SetLocForPlayerOnMap,
// SetLocGoodGhostOnMap.
void RegisterCityMapComponents(ComponentRegistry& registry);

// What InstallMapServices made; keep it alive while the engine runs.
class MapRuntime {
public:
    virtual ~MapRuntime() = default;
};

// Makes the location source the settings name (gpsd, a replayed track or the
// simulated walk), a compass and an accelerometer, and an HTTP client unless
// the engine already has one; puts them in the engine's services and
// registers the map components with the settings' address and key.
ErrorOr<std::unique_ptr<MapRuntime>> InstallMapServices(Engine& engine,
                                                        const ClientSettings& settings);

} // namespace skv
