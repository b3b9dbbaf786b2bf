// The map plane: one static map image around the player, fetched from the
// map service and laid on the plane; the refresh queue; the plane sliding
// under the player; the location service start-up and sampling; the
// projection every placed object uses.
#pragma once

#include "engine/base/life_token.h"
#include "engine/render/texture.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_refs.h"
#include "engine/sensors/sensors.h"
#include "engine/time/clock.h"
#include "net/user_gps_position.h"

#include <glm/glm.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace skv {

class Connection;
class GameObject;
namespace http {
struct Response;
}

// The signal bar: six objects, 0 best ... 5 worst (children "Signal0".."Signal5").
class GPS_Stat final : public Component {
public:
    SKV_COMPONENT(GPS_Stat)
    void Awake() override;
    std::vector<GameObject*> Signals;
    // Shows exactly one signal; out-of-range indexes change nothing.
    void Show(int index);
};

class MapNav final : public Component {
public:
    SKV_COMPONENT(MapNav)

    void Awake() override;
    void Start() override;
    void Update(float dt) override;
    OperationTable Operations() const override; // ActivateGPSSignal

    // Settings.
    std::string BaseUrl; // scheme and host of the map service
    std::string key;     // never logged
    int zoom = 16;
    bool zoomLat = false;
    int mapScale = 100;
    float multiplier = 1.0f;
    std::vector<int> mapSize{640, 960, 1280, 1920};
    std::vector<std::string> mapFormat{"jpg90", "jpg80", "jpg90", "png"};
    int indexFormat = 0;
    int indexSize = 0;
    int interval = 3;
    float max_x = 0.0f;
    float max_y = 0.0f;

    // Position settings.
    bool simGPS = true;
    bool realSpeed = true;
    float userSpeed = 23.0f;
    int maxWait = 30;
    int initTime = 3;
    float updateRate = 0.5f;

    // State.
    float fixLat = 42.363f;
    float fixLon = -71.05686f;
    float PlayerLat = 0.0f, PlayerLng = 0.0f;
    float userLat = 0.0f, userLon = 0.0f;
    glm::vec3 iniRef{0.0f};
    glm::vec3 VirtualPos{0.0f};
    glm::vec3 newUserPos{0.0f};
    glm::vec3 lastProjected{0.0f}; // what WGS84toWebMercator stored last
    std::string url;
    Texture Temp2DT;
    std::deque<bool> QueueToRefresh;
    bool AreWeRefreshingNow = false;
    bool are_we_loading_map = false;
    float _time_process_loadmap = 0.0f;
    int OnLineErrorNo = 0;
    bool ready = false;
    bool mapping = false;
    bool first_load = true;
    bool FirstMapLoad = true;
    bool StopCheckBoundary = false;
    bool gpsFix = false;
    SystemTime _time_calling_google_mapai{};
    SystemTime _time_google_map_downloaded{};
    int _totalMilForDownlaodingGoogleMap = 0;
    sensors::LocationInfo loc;
    float accuracy = 0.0f;
    float altitude = 0.0f;
    float speed = 0.0f;
    bool signal_ready = false;
    GPS_Stat* GPS_S = nullptr;

    // Readiness for the welcome screen: set with the first laid image, when
    // the welcome screen's ExitWelcomeScreen1 is also invoked.
    bool MapReady = false;
    std::function<void()> OnFirstImage;
    // Images laid so far (observation for tests and scripts).
    int ImagesLaid = 0;
    int RequestsStarted = 0; // image requests handed to the HTTP client
    int RequestAttempts = 0; // Online calls, started or not

    // Scene references: connection and MePlayer (the controller's object),
    // mycam, NoInternetDBox (a template), MapShadow, welcome_screen,
    // ButtonLogin, BoosterHolder, GPSBar, LocationFailedDBox.
    SceneRefs Refs{"connection", "MePlayer",          "mycam",       "NoInternetDBox",
                   "MapShadow",  "welcome_screen",    "ButtonLogin", "BoosterHolder",
                   "GPSBar",     "LocationFailedDBox"};
    const SceneRefs* References() const override { return &Refs; }

    // Requests.
    void ForceUpdate(int _zoom, bool first_load_booster);
    void AfterCollision();
    glm::vec3 WGS84toWebMercator(float _lon, float _lat, float elevation);
    std::pair<float, float> WebMercatortoWGS84(double x, double z) const; // (lon, lat)
    void MapPosition(bool first_load_booster);
    void Online(bool first_load_booster);
    // The download's completion (main thread).
    void OnDownloaded(const http::Response& response, bool first_load_booster);

    // Position.
    UserGPSPosition GetUserGPS() const;
    float GetCompassTrueHeading() const;
    void ActivateGPSSignal();
    static std::string convertdmsLat(double lat);
    static std::string convertdmsLon(double lon);

    Connection* connection = nullptr;

private:
    enum class StartPhase { WaitService, InitWait, Quitting, Fixed };

    sensors::LocationService* Location();
    void StartLocation(float dt);
    void TakeFirstFix();
    void SampleTimers(float dt);
    void PositionForImage(float dt);
    void FinishMapPosition();
    void RefreshQueue(float dt);
    void FollowPlayer();
    void SimulatedWalk(float dt);
    void SlideLimit();
    void ShowNoInternet();
    // Hands the decoded image to the plane's RawImage, which the window draws.
    void ShowImage();
    void LayImage(bool first_load_booster);
    void ApplyZoomTable();
    void Quit(const std::string& why);

    // The player's position as the game session reads it on its own thread
    // (the credentials line carries it).
    struct PublishedPosition {
        std::mutex Lock;
        double Lat = 0.0, Lon = 0.0;
    };
    void PublishPosition();
    std::shared_ptr<PublishedPosition> published_ = std::make_shared<PublishedPosition>();

    sensors::ScriptedLocation ownLocation_; // the simulated walk needs no device
    StartPhase phase_ = StartPhase::WaitService;
    float phaseTimer_ = 0.0f;
    bool checkedNow_ = false;
    float sampleTimer_ = 0.0f, accuracyTimer_ = 0.0f;
    // The image request's wait for a restarted location service.
    bool positionPending_ = false;
    bool pendingBooster_ = false;
    int positionWaits_ = 0;
    float positionTimer_ = 0.0f;
    // A request that could not be started is retried after a pause.
    std::optional<float> retryIn_;
    bool retryBooster_ = false;
    uint64_t requestSerial_ = 0;
    // Completions check it so a reloaded scene never sees a stale answer.
    LifeToken life_;
};

} // namespace skv
