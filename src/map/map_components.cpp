// Map component factories and the map's run-time services.
#include "map/map_components.h"

#include "core/connection.h"
#include "core/dispatch_table.h"
#include "engine/app/engine.h"
#include "engine/http/http_client.h"
#include "engine/scene/component_factory.h"
#include "engine/scene/scene_file.h"
#include "engine/sensors/sensors.h"
#include "map/city_map.h"
#include "map/gps_status.h"
#include "map/map_nav.h"
#include "map/map_status_line.h"
#include "map/set_geolocation.h"
#include "model/settings.h"
#include "net/outbound.h"

#include <nlohmann/json.hpp>

namespace skv {

using json = nlohmann::json;

// Builds map components from scene-file JSON and sets up the services they use while running.
// InstallMapServices chooses a location source, publishes the sensors and an HTTP client in the
// engine's services, and then registers the factories with the settings. A factory starts from the
// component's own defaults and replaces the values whose keys the JSON holds. The Runtime handed
// back owns the objects that the services point to, and its destructor withdraws those pointers.
void AddMapActions(DispatchTable& table) {
    table.Add(actions::GetGoogleMapTimeDownload, [](Connection& c, const ActionToTake&) {
        const MapNav* map = nullptr;
        if (GameObject* o = c.Ref("map")) map = o->GetComponent<MapNav>();
        // Without a map the server still gets an answer, with 0 as the time.
        const double millis = map ? map->_totalMilForDownlaodingGoogleMap : 0.0;
        c.SendToGameServer(outbound::XrorrTotalMilForDownlaodingGoogleMap(millis));
    });
}

void RegisterMapComponents(ComponentRegistry& registry, const MapConfig& config) {
    // The config is captured by value because the factory runs later, when the caller's object may
    // be gone; InstallMapServices passes a temporary.
    registry.Register("MapNav", [config](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<MapNav>();
        SKV_TRY(c->Refs.Read(j.value("refs", json())));
        c->zoom = j.value("zoom", c->zoom);
        c->indexFormat = j.value("indexFormat", c->indexFormat);
        c->indexSize = j.value("indexSize", c->indexSize);
        c->interval = j.value("interval", c->interval);
        c->simGPS = j.value("simGPS", c->simGPS);
        c->realSpeed = j.value("realSpeed", c->realSpeed);
        c->userSpeed = j.value("userSpeed", c->userSpeed);
        c->maxWait = j.value("maxWait", c->maxWait);
        c->initTime = j.value("initTime", c->initTime);
        c->updateRate = j.value("updateRate", c->updateRate);
        c->fixLat = j.value("fixLat", c->fixLat);
        c->fixLon = j.value("fixLon", c->fixLon);
        // The address and key come from the config alone, so a scene file cannot set them.
        c->BaseUrl = config.BaseUrl;
        c->key = config.Key;
        // A named source overrules the scene in both directions: "gpsd" or "replay" switches
        // simGPS off even where the scene has it on, and "sim" switches it on. An empty name
        // leaves the scene's choice.
        if (!config.LocationSource.empty()) c->simGPS = config.LocationSource == "sim";
        return std::unique_ptr<Component>(std::move(c));
    });
    registry.Register("SetGeolocation", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<SetGeolocation>();
        c->lat = j.value("lat", c->lat);
        c->lon = j.value("lon", c->lon);
        c->IsGhost = j.value("IsGhost", c->IsGhost);
        c->IsBaitedGhost = j.value("IsBaitedGhost", c->IsBaitedGhost);
        c->IsGamer = j.value("IsGamer", c->IsGamer);
        return std::unique_ptr<Component>(std::move(c));
    });
    registry.Register("GPS_Stat", [](const json&) -> ErrorOr<std::unique_ptr<Component>> {
        return std::unique_ptr<Component>(std::make_unique<GPS_Stat>());
    });
    registry.Register("GPS_Status", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<GPS_Status>();
        SKV_TRY(c->Refs.Read(j.value("refs", json())));
        c->refreshRate = j.value("refreshRate", c->refreshRate);
        return std::unique_ptr<Component>(std::move(c));
    });
    registry.Register("MapStatusLine", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<MapStatusLine>();
        SKV_TRY(c->Refs.Read(j.value("refs", json())));
        return std::unique_ptr<Component>(std::move(c));
    });
    RegisterCityMapComponents(registry);
}

void RegisterCityMapComponents(ComponentRegistry& registry) {
    RegisterWithRefs<CityMap>(
        registry, "CityMap", +[](const json& j, CityMap& c) {
            c.zoomSpeed = j.value("zoomSpeed", c.zoomSpeed);
            c.RankImages = j.value("RankImages", c.RankImages);
            c.mapScale = j.value("mapScale", c.mapScale);
            // A zero or negative scale falls back to the default, since a scale of that kind
            // cannot serve as metres per scene unit.
            if (c.mapScale <= 0) c.mapScale = city::kMapScale;
        });
    // Shared by the three marker factories below, each of which captures its own copy, so the
    // position keys and the scale rule stay the same for all three.
    auto placement = [](const json& j, CityPlacement& p) {
        p.lat = j.value("lat", p.lat);
        p.lon = j.value("lon", p.lon);
        p.height = j.value("height", p.height);
        p.mapScale = j.value("mapScale", p.mapScale);
        if (p.mapScale <= 0) p.mapScale = city::kMapScale;
    };
    registry.Register("SetLocForBaitOnMap",
                      [placement](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto c = std::make_unique<SetLocForBaitOnMap>();
                          placement(j, *c);
                          return std::unique_ptr<Component>(std::move(c));
                      });
    registry.Register("SetLocForPlayerOnMap",
                      [placement](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto c = std::make_unique<SetLocForPlayerOnMap>();
                          placement(j, *c);
                          return std::unique_ptr<Component>(std::move(c));
                      });
    registry.Register("SetLocGoodGhostOnMap",
                      [placement](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto c = std::make_unique<SetLocGoodGhostOnMap>();
                          // Unlike the other two markers, this one also reads references, and a
                          // failure there ends the factory before the placement is read.
                          SKV_TRY(c->Refs.Read(j.value("refs", json())));
                          placement(j, *c);
                          return std::unique_ptr<Component>(std::move(c));
                      });
}

namespace {

// Set points at the sensors stored beside it, so the object has to stay at one address; it is made
// on the heap and only its pointer is moved.
class Runtime final : public MapRuntime {
public:
    std::unique_ptr<http::HttpClient> Http;
    std::unique_ptr<sensors::LocationService> Location;
    sensors::ScriptedCompass Heading;
    sensors::ScriptedAccelerometer Accel;
    sensors::ScriptedGyroscope Gyro;
    sensors::SensorSet Set;
    Services* Owner = nullptr;
    ~Runtime() override {
        // Clears a service pointer only if it still points at this object's own part, so a sensor
        // set or client installed by someone else stays in place.
        if (Owner && Owner->Sensors == &Set) Owner->Sensors = nullptr;
        if (Owner && Http && Owner->Http == Http.get()) Owner->Http = nullptr;
    }
};

} // namespace

ErrorOr<std::unique_ptr<MapRuntime>> InstallMapServices(Engine& engine,
                                                        const ClientSettings& settings) {
    auto rt = std::make_unique<Runtime>();
    Services& services = engine.GetServices();
    rt->Owner = &services;
    if (settings.LocationSource == "gpsd") {
        rt->Location =
            std::make_unique<sensors::GpsdLocation>(settings.GpsdHost, settings.GpsdPort);
    } else if (settings.LocationSource == "replay") {
        // The replay reads the engine's clock through this pointer each time it asks for the time,
        // so the clock must outlive the location source.
        Clock* clock = &engine.GetClock();
        auto replay = sensors::ReplayLocation::FromFile(settings.ReplayFile,
                                                        [clock] { return clock->Monotonic(); });
        // Leaving here is still free of side effects: the services are first changed further down,
        // so an unreadable track leaves the engine as it was.
        if (replay.IsError()) return replay.GetError();
        rt->Location = std::move(replay.Value());
    } else {
        // Taken for "sim", an empty name and any name not matched above. MapNav in simulated mode
        // uses its own location object instead of this one.
        rt->Location = std::make_unique<sensors::ScriptedLocation>();
    }
    rt->Set.Location = rt->Location.get();
    rt->Set.Heading = &rt->Heading;
    rt->Set.Accel = &rt->Accel;
    rt->Set.Gyro = &rt->Gyro;
    services.Sensors = &rt->Set;
    // A client already in the services is kept, and no callbacks are added for it here. Only a
    // client made here is owned by the Runtime.
    if (!services.Http) {
        http::HttpSettings hs;
        hs.CaFile = settings.BackendCaFile.string();
        rt->Http = std::make_unique<http::HttpClient>(hs);
        services.Http = rt->Http.get();
        http::HttpClient* client = rt->Http.get();
        // Both callbacks hold a bare pointer to the client, so the Runtime must live as long as
        // the engine calls them. The first hands finished requests over from the frame loop; the
        // second reports whether requests are still open.
        services.FrameDispatchers.push_back([client] { client->DispatchCompletions(); });
        services.IoInFlight.push_back([client] { return client->Pending() > 0; });
    }
    RegisterMapComponents(engine.Registry(), {.BaseUrl = settings.MapBaseUrl,
                                              .Key = settings.MapKey,
                                              .LocationSource = settings.LocationSource});
    return std::unique_ptr<MapRuntime>(std::move(rt));
}

} // namespace skv
