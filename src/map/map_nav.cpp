// MapNav: the refresh queue, the image request and its completion, the plane
// following the player, and the zoom table.
#include "map/map_nav.h"

#include "engine/ui/raw_image.h"

#include "core/connection.h"
#include "core/connection_texts.h"
#include "core/game_context.h"
#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/http/http_client.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "map/geo.h"
#include "map/map_tables.h"

#include <cmath>
#include <utility>

namespace skv {

namespace {
// Keeps a map image under the player: takes a first position, downloads an image centred there,
// slides the plane as the player moves, and asks for a new image once it has slid too far. Update
// drives this with frame timers. Refreshes wait in QueueToRefresh and run one at a time through
// MapPosition, FinishMapPosition, Online, OnDownloaded and LayImage. AreWeRefreshingNow stays set
// until LayImage ends, through failed downloads and their retries too, and StopCheckBoundary keeps
// SlideLimit from queuing twice meanwhile.
constexpr float kSlowDownload = 10.0f;
// A pause before retrying: an address that cannot even be requested would
// otherwise spin a core.
constexpr float kRetryPause = 2.0f;
// After a failed download: 0.5 s, doubling up to 3 s, so a map service that
// is down is asked every few seconds until it answers.
constexpr float kFirstRetry = 0.5f;
constexpr float kMaxRetry = 3.0f;
// Failures in a row before the no-internet box shows.
constexpr int kFailuresBeforeBox = 3;

// Failures 1, 2 and 3 give 0.5, 1 and 2 s; the fourth would give 4 and is cut to 3. The loop stops
// once the cap is reached, so a long outage costs no extra turns.
float RetryPause(int failuresInARow) {
    float pause = kFirstRetry;
    for (int i = 1; i < failuresInARow && pause < kMaxRetry; ++i) pause *= 2.0f;
    return std::min(pause, kMaxRetry);
}
} // namespace

// A list filled beforehand is kept. A missing child is skipped, so the later ones move down and a
// position in Signals need not equal the number in the name.
void GPS_Stat::Awake() {
    if (!Signals.empty()) return;
    for (int i = 0; i < 6; ++i)
        if (GameObject* s = Owner().FindChildOrNull("Signal" + std::to_string(i)))
            Signals.push_back(s);
}

// An index outside the list leaves the bar as it is instead of switching all the signals off.
void GPS_Stat::Show(int index) {
    if (index < 0 || index >= static_cast<int>(Signals.size())) return;
    for (int i = 0; i < static_cast<int>(Signals.size()); ++i) Signals[i]->SetActive(i == index);
}

void MapNav::Awake() {
    if (GameObject* c = Refs.Get(*this, "connection")) connection = c->GetComponent<Connection>();
    if (connection)
        connection->Link.OnTryAgain = [this, alive = life_.Watch()] {
            // The controller can call this after the component is gone, so the life token is
            // tested before this is used.
            if (!alive.expired()) RetryNow();
        };
    if (connection && !connection->Link.CurrentPosition)
        connection->Link.CurrentPosition = [position = published_] {
            // The callback holds published_ rather than this, so it does not reach into the
            // component. The lock makes latitude and longitude come from the same publish.
            std::lock_guard lock(position->Lock);
            return std::pair{position->Lat, position->Lon};
        };
}

void MapNav::PublishPosition() {
    const UserGPSPosition p = GetUserGPS();
    // Kept across scene reloads: a restarted game walks on from here.
    if (connection && connection->Game) connection->Game->LastPosition = {{p.Lat, p.Lng}};
    std::lock_guard lock(published_->Lock);
    published_->Lat = p.Lat;
    published_->Lon = p.Lng;
}

// Returns null when a real source is wanted but the services have none; the status checks below
// treat that as Failed. In simulated mode the engine's source is ignored even if present.
sensors::LocationService* MapNav::Location() {
    if (GetScene().HasServices() && GetScene().GetServices().Sensors &&
        GetScene().GetServices().Sensors->Location && !simGPS)
        return GetScene().GetServices().Sensors->Location;
    if (simGPS) return &ownLocation_;
    return nullptr;
}

void MapNav::Start() {
    // The map: the plane turned so the image's north edge faces +z, the
    // player's marker as the start of the walk, a blank image, no slide yet.
    Owner().GetTransform().LocalRotation = EulerDegrees(0.0f, 180.0f, 0.0f);
    if (GameObject* player = Refs.Get(*this, "MePlayer"))
        VirtualPos = player->GetTransform().LocalPosition;
    Temp2DT = Texture::Blank(640, 640);
    ShowImage();
    // Holds back movement and the slide limit in Update until the first image has arrived.
    ready = false;
    const map::SlideLimits limits = map::StartSlideLimits(zoom);
    max_x = limits.MaxX;
    max_y = limits.MaxY;
    // The location service: 1 m accuracy, 1 m update distance; the compass on.
    if (auto* service = Location()) service->Start(1.0f, 1.0f);
    if (GetScene().HasServices() && GetScene().GetServices().Sensors &&
        GetScene().GetServices().Sensors->Heading)
        GetScene().GetServices().Sensors->Heading->Enable(true);
    phase_ = StartPhase::WaitService;
    phaseTimer_ = 0.0f;
    // Makes the first StartLocation call test the status at once instead of after a full second.
    checkedNow_ = false;
}

void MapNav::Quit(const std::string& why) {
    // The game still ends after 4 seconds, but says why first and how to
    // play without a receiver, on the console and on the screen.
    auto* service = Location();
    // The service's own reason, if it gives one, is added after a colon; without a service the
    // general cause stands alone.
    const std::string reason = service ? service->FailureReason() : std::string();
    const std::string cause = why + (reason.empty() ? "" : ": " + reason);
    const std::string how = "To walk with the arrow keys instead, set source = \"sim\" under "
                            "[location] in the settings, or start with "
                            "--set location.source='\"sim\"'.";
    SKV_LOG_ERROR("{}. {} The game ends in 4 seconds.", cause, how);
    std::string what = cause + ".";
    // The causes start in lower case; the console and the box show them as a sentence, so the
    // first letter is raised.
    if (what[0] >= 'a' && what[0] <= 'z') what[0] = static_cast<char>(what[0] - 'a' + 'A');
    std::fprintf(stderr, "skelvora: %s\n  %s\n  The game ends in 4 seconds.\n", what.c_str(),
                 how.c_str());
    if (GameObject* box = Refs.Get(*this, "LocationFailedDBox")) {
        if (GameObject* msg = box->FindOrNull("txtMsg"))
            if (auto* text = msg->GetComponent<Text>())
                text->Value = what + "\n\n" + how + "\n\nSkelvora closes in 4 seconds.";
        box->SetActive(true);
    }
    // Only starts the countdown. StartLocation counts the 4 seconds from here and then asks the
    // engine to quit with exit code 3.
    phase_ = StartPhase::Quitting;
    phaseTimer_ = 0.0f;
}

// Runs one step per frame: WaitService leads to InitWait and then to Fixed, or through Quit to
// Quitting. Both paths end in Fixed, after which Update stops calling this.
void MapNav::StartLocation(float dt) {
    switch (phase_) {
    case StartPhase::WaitService: {
        auto* service = Location();
        if (checkedNow_) {
            phaseTimer_ += dt;
            if (phaseTimer_ < 1.0f) return;
            // Taking off one second rather than setting zero keeps the remainder, so the checks do
            // not drift. With maxWait = 2 the status is tested at 0, 1 and 2 s, and the third test
            // gives up if the service is still initializing.
            phaseTimer_ -= 1.0f;
            --maxWait;
        }
        checkedNow_ = true;
        const auto status = service ? service->Status() : sensors::LocationServiceStatus::Failed;
        if (status == sensors::LocationServiceStatus::Initializing && maxWait > 0) return;
        if (status == sensors::LocationServiceStatus::Initializing) {
            Quit("the location service did not start in time");
            return;
        }
        // Reached by Stopped, by Failed and by having no service; none of these is waited for.
        if (status != sensors::LocationServiceStatus::Running) {
            Quit("the location service failed to start");
            return;
        }
        phase_ = StartPhase::InitWait;
        phaseTimer_ = 0.0f;
        return;
    }
    case StartPhase::InitWait:
        phaseTimer_ += dt;
        if (phaseTimer_ < static_cast<float>(initTime)) return;
        TakeFirstFix();
        return;
    case StartPhase::Quitting:
        phaseTimer_ += dt;
        if (phaseTimer_ < 4.0f) return;
        if (GetScene().HasServices()) {
            GetScene().GetServices().QuitRequested = true;
            GetScene().GetServices().ExitCode = 3;
        }
        phase_ = StartPhase::Fixed; // nothing more
        // With gpsFix false, SampleTimers does nothing during the last frames.
        gpsFix = false;
        return;
    case StartPhase::Fixed:
        return;
    }
}

// Fixes the scale, the origin and the first position, then queues the first image. In simulated
// mode the scene's fixLat and fixLon serve as the start, since no reading replaces them.
void MapNav::TakeFirstFix() {
    if (!simGPS) {
        loc = Location()->LastData();
        fixLat = userLat = static_cast<float>(loc.Latitude);
        fixLon = userLon = static_cast<float>(loc.Longitude);
    }
    // The latitude rule decides the scale before anything is projected, so the
    // anchor and every later position share one scale.
    if (fixLat >= 38.0f) {
        zoomLat = true;
        mapScale = 70;
    } else {
        mapScale = 100;
    }
    if (simGPS && connection && connection->Game && connection->Game->LastPosition) {
        // The scene was reloaded (Restart): the walk goes on where it was.
        fixLat = connection->Game->LastPosition->first;
        fixLon = connection->Game->LastPosition->second;
    }
    // The origin for later positions: scene coordinates are projections minus iniRef. It must
    // follow the choice of mapScale and the restored position, or the walk would start away from
    // the anchor.
    iniRef = WGS84toWebMercator(fixLon, fixLat, 0.0f);
    if (simGPS) {
        userLat = PlayerLat = fixLat;
        userLon = PlayerLng = fixLon;
    }
    gpsFix = true;
    PublishPosition();
    // This only queues the refresh. The request is built later in RefreshQueue, so it uses the
    // zoom set on the next line, not the one ForceUpdate works out.
    ForceUpdate(zoom, false);
    zoom = zoomLat ? 15 : 16;
    if (GameObject* cam = Refs.Get(*this, "mycam")) {
        if (auto* camera = cam->GetComponent<Camera>()) {
            camera->Orthographic = true;
            // Integer division: a scale of 70 gives a height of 14 and 100 gives 10. The far plane
            // lies one unit beyond the map at y = 0, so the map stays in view.
            const float h = static_cast<float>(1000 / mapScale);
            cam->GetTransform().LocalPosition.y = h;
            camera->Near = 0.1f;
            camera->Far = h + 1.0f;
        }
    }
    phase_ = StartPhase::Fixed;
    // With updateRate = 0.25 the timer starts at -0.75 and reaches 0.25 after one second. The
    // accuracy timer starts at 4 and reaches 5 at the same moment.
    sampleTimer_ = -1.0f + updateRate; // first sample one second from now
    accuracyTimer_ = -1.0f + 5.0f;
    SKV_LOG_INFO("MapNav: first fix {} {} ({})", fixLat, fixLon,
                 simGPS ? "simulated walk" : "location service");
}

void MapNav::SampleTimers(float dt) {
    if (!gpsFix) return;
    sampleTimer_ += dt;
    // A long frame is caught up with several samples. Taking off at least 0.01 lets the loop end
    // even if updateRate is 0.
    while (sampleTimer_ >= updateRate) {
        sampleTimer_ -= std::max(updateRate, 0.01f);
        if (simGPS) {
            // The simulated walk goes from scene to degrees: the player's offset plus the origin
            // is projected back to get the position.
            const auto [lon, lat] =
                WebMercatortoWGS84(static_cast<double>(VirtualPos.x) + iniRef.x,
                                   static_cast<double>(VirtualPos.z) + iniRef.z);
            userLat = PlayerLat = lat;
            userLon = PlayerLng = lon;
        } else if (auto* service = Location()) {
            loc = service->LastData();
            const glm::vec3 p = WGS84toWebMercator(static_cast<float>(loc.Longitude),
                                                   static_cast<float>(loc.Latitude), 0.0f);
            // A real reading goes the other way, from degrees to an offset from the origin.
            // FollowPlayer later moves the plane by the difference to VirtualPos.
            newUserPos.x = p.x - iniRef.x;
            newUserPos.z = p.z - iniRef.z;
            userLat = static_cast<float>(loc.Latitude);
            userLon = static_cast<float>(loc.Longitude);
        }
        PublishPosition();
    }
    accuracyTimer_ += dt;
    while (accuracyTimer_ >= 5.0f) {
        accuracyTimer_ -= 5.0f;
        // Uses the reading already in loc and does not ask the service again, so these values are
        // as old as the last sample or refresh.
        altitude = static_cast<float>(loc.Altitude);
        accuracy = loc.HorizontalAccuracy;
    }
}

// Expects the zoom before the latitude shift: where zoomLat is set, 16 becomes 15. Zoom changes at
// once, even if the refresh has to wait in the queue.
void MapNav::ForceUpdate(int _zoom, bool first_load_booster) {
    zoom = zoomLat ? _zoom - 1 : _zoom;
    QueueToRefresh.push_back(first_load_booster);
}

// Asks for a new image at the current zoom, so no latitude shift is applied a second time.
void MapNav::AfterCollision() { QueueToRefresh.push_back(false); }

glm::vec3 MapNav::WGS84toWebMercator(float _lon, float _lat, float elevation) {
    lastProjected = geo::WGS84toWebMercator(_lon, _lat, elevation, mapScale);
    return lastProjected;
}

std::pair<float, float> MapNav::WebMercatortoWGS84(double x, double z) const {
    const geo::LonLat r = geo::WebMercatortoWGS84(x, z, mapScale);
    return {r.Lon, r.Lat};
}

void MapNav::MapPosition(bool first_load_booster) {
    // Stops the simulated walk until a download succeeds, so the player stays at the point the
    // image is centred on.
    mapping = true;
    pendingBooster_ = first_load_booster;
    auto* service = Location();
    const auto status = service ? service->Status() : sensors::LocationServiceStatus::Failed;
    if (service && (status == sensors::LocationServiceStatus::Stopped ||
                    status == sensors::LocationServiceStatus::Failed)) {
        // A stopped or failed service is started again and polled by PositionForImage over the
        // coming frames. The call with 0 tests it now, so a service that is ready at once costs no
        // extra frame.
        service->Start(1.0f, 1.0f);
        positionPending_ = true;
        positionWaits_ = 0;
        positionTimer_ = 0.0f;
        PositionForImage(0.0f);
        return;
    }
    if (service && status == sensors::LocationServiceStatus::Running) loc = service->LastData();
    FinishMapPosition();
}

// Checks once a second while the service initializes, at most ten times. After that the image is
// requested anyway, with the last reading in loc if the service still does not run.
void MapNav::PositionForImage(float dt) {
    auto* service = Location();
    const auto status = service ? service->Status() : sensors::LocationServiceStatus::Failed;
    if (status == sensors::LocationServiceStatus::Initializing && positionWaits_ < 10) {
        positionTimer_ += dt;
        if (positionTimer_ < 1.0f) return;
        positionTimer_ -= 1.0f;
        ++positionWaits_;
        if (service->Status() == sensors::LocationServiceStatus::Initializing &&
            positionWaits_ < 10)
            return;
    }
    positionPending_ = false;
    if (service && service->Status() == sensors::LocationServiceStatus::Running)
        loc = service->LastData();
    FinishMapPosition();
}

void MapNav::FinishMapPosition() {
    // The simulated centre is worked out from VirtualPos, so it is exact to the last step and not
    // to the last timed sample.
    if (simGPS) {
        const auto [lon, lat] = WebMercatortoWGS84(static_cast<double>(VirtualPos.x) + iniRef.x,
                                                   static_cast<double>(VirtualPos.z) + iniRef.z);
        fixLat = lat;
        fixLon = lon;
    } else if (loc.Latitude != 0.0 || loc.Longitude != 0.0) {
        // Latitude and longitude both exactly 0 count as no reading yet, and the earlier fix then
        // stays the centre.
        fixLat = userLat = static_cast<float>(loc.Latitude);
        fixLon = userLon = static_cast<float>(loc.Longitude);
    }
    PlayerLat = fixLat;
    PlayerLng = fixLon;
    // The indices can come from the scene file, so they are held inside the tables instead of
    // reading past their ends.
    const int sizeIndex = std::clamp(indexSize, 0, static_cast<int>(mapSize.size()) - 1);
    const int formatIndex = std::clamp(indexFormat, 0, static_cast<int>(mapFormat.size()) - 1);
    // A 640 pixel image gives 1. LayImage passes this to PlaneScale so that the plane's size
    // follows the image's.
    multiplier = static_cast<float>(mapSize[sizeIndex]) / 640.0f;
    map::StaticMapQuery q;
    q.BaseUrl = BaseUrl;
    q.Key = key;
    q.CenterLat = fixLat;
    q.CenterLon = fixLon;
    q.Zoom = zoom;
    q.Format = mapFormat[formatIndex];
    q.Size = mapSize[sizeIndex];
    url = map::BuildStaticMapUrl(q);
    Online(pendingBooster_);
    first_load = false;
}

void MapNav::Online(bool first_load_booster) {
    _time_calling_google_mapai = connection
                                     ? connection->Now()
                                     : std::chrono::time_point_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now());
    // Counts each try, even one that cannot start; RequestsStarted below counts only those handed
    // to the client.
    ++RequestAttempts;
    http::HttpClient* client = GetScene().HasServices() ? GetScene().GetServices().Http : nullptr;
    const bool startable = client && (url.starts_with("https://") || url.starts_with("http://"));
    if (!startable) {
        are_we_loading_map = false;
        _time_process_loadmap = 0.0f;
        // The warning is logged once, while the attempt is repeated every 2 seconds, so the log
        // does not fill up.
        if (!std::exchange(warnedUnstartable_, true))
            SKV_LOG_WARN("MapNav: the map image cannot be requested ({}); retrying",
                         client ? "no service address" : "no HTTP client");
        retryIn_ = kRetryPause;
        retryBooster_ = first_load_booster;
        return;
    }
    retryIn_.reset();
    are_we_loading_map = true;
    ++RequestsStarted;
    // Each request gets a new number, which makes an older one still in flight stale. If the
    // player retries during a slow download, only the newest answer is used.
    const uint64_t serial = ++requestSerial_;
    std::weak_ptr<const void> alive = life_.Watch();
    // The address carries the key: only its path is logged.
    SKV_LOG_DEBUG("MapNav: requesting a map image at zoom {}", zoom);
    client->Get(url, [this, alive, serial, first_load_booster](const http::Response& r) {
        // The life token must be tested first: with the component gone, reading requestSerial_
        // would already touch freed memory.
        if (alive.expired() || serial != requestSerial_) return;
        OnDownloaded(r, first_load_booster);
    });
}

// RefreshQueue calls this on every frame of a slow download, so it only sets texts and shows the
// box, which does no harm when repeated.
void MapNav::ShowNoInternet() {
    GameObject* box = Refs.Get(*this, "NoInternetDBox");
    if (!box) return;
    if (GameObject* t = box->FindChildOrNull("Title"))
        if (auto* text = t->GetComponent<Text>()) text->Value = "Connection lost!";
    if (GameObject* t = box->FindChildOrNull("txtSvrMsg"))
        if (auto* text = t->GetComponent<Text>())
            text->Value = ConnectionLostText("map service", UrlHost(BaseUrl), UrlOrigin(BaseUrl));
    box->SetActive(true);
}

void MapNav::TryAgain() {
    // The controller retries the session and calls back RetryNow.
    if (connection)
        connection->TryAgain();
    else
        RetryNow();
}

// Starts the failure count afresh, so the next failure pauses 0.5 s and the box needs three new
// failures in a row.
void MapNav::RetryNow() {
    if (GameObject* box = Refs.Get(*this, "NoInternetDBox")) box->SetActive(false);
    FailuresInARow = 0;
    _time_process_loadmap = 0.0f;
    // Only a refresh under way (failed, waiting or slow) is asked again.
    if (!AreWeRefreshingNow || positionPending_) return;
    // Drops the waiting retry, or it would ask for the image a second time after this request.
    retryIn_.reset();
    MapPosition(pendingBooster_);
}

// Both a failed transfer and an undecodable body end in the retry path. Success clears the failure
// state, records the time taken, and shows and lays the image, which closes the refresh.
void MapNav::OnDownloaded(const http::Response& response, bool first_load_booster) {
    bool ok = response.Success;
    if (ok) {
        if (auto decoded = Temp2DT.LoadImage(response.Body); decoded.IsError()) {
            // An answer that is no picture is a failed download, not a blank map.
            SKV_LOG_WARN("MapNav: the map image could not be read: {}", decoded.GetError().Message);
            ok = false;
        }
    } else {
        SKV_LOG_WARN("MapNav: the map image download failed ({} {})", response.Status,
                     response.Reason);
    }
    if (!ok) {
        ++OnLineErrorNo;
        ++FailuresInARow;
        are_we_loading_map = false;
        _time_process_loadmap = 0.0f;
        // The box does not stop the retries: the next one is set just below, and a later success
        // hides the box again.
        if (FailuresInARow >= kFailuresBeforeBox) ShowNoInternet();
        // The refresh stays in progress and is asked again after a pause.
        retryIn_ = RetryPause(FailuresInARow);
        retryBooster_ = first_load_booster;
        SKV_LOG_INFO("MapNav: asking for the map image again in {} s", *retryIn_);
        return;
    }
    FailuresInARow = 0;
    // The service answers again: the box's "Connection lost!" is over.
    if (GameObject* box = Refs.Get(*this, "NoInternetDBox"); box && box->ActiveSelf())
        box->SetActive(false);
    are_we_loading_map = false;
    _time_process_loadmap = 0.0f;
    _time_google_map_downloaded = connection
                                      ? connection->Now()
                                      : std::chrono::time_point_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now());
    _totalMilForDownlaodingGoogleMap =
        static_cast<int>((_time_google_map_downloaded - _time_calling_google_mapai).count());
    // From here Update lets the player move and checks the slide limit; clearing mapping lets the
    // simulated walk go on.
    ready = true;
    mapping = false;
    ShowImage();
    LayImage(first_load_booster);
}

void MapNav::ShowImage() {
    if (auto* image = Owner().GetComponent<RawImage>())
        if (auto shown = image->SetPixels(Temp2DT.Width, Temp2DT.Height, Temp2DT.Rgba);
            shown.IsError())
            SKV_LOG_WARN("MapNav: the map image cannot be shown: {}", shown.GetError().Message);
}

// Fits the plane, camera, shadow and marker to the new image and its zoom, tells the welcome
// screen, and ends the refresh.
void MapNav::LayImage(bool first_load_booster) {
    // The plane: 10 units a side in its own space.
    const double s = map::PlaneScale(mapScale, multiplier, zoom);
    auto& t = Owner().GetTransform();
    t.LocalScale.x = static_cast<float>(s);
    t.LocalScale.z = static_cast<float>(s);
    const auto row = map::ZoomTable(zoom, zoomLat);
    if (GameObject* cam = Refs.Get(*this, "mycam")) {
        // Straight down. This engine's cameras look along local -z and its
        // axes are right-handed, while the map's are x east, z north, y up:
        // the mirrored y scale keeps north at the top and east on the right.
        cam->GetTransform().LocalRotation = EulerDegrees(-90.0f, 0.0f, 0.0f);
        cam->GetTransform().LocalScale = {1.0f, -1.0f, 1.0f};
        if (row)
            if (auto* camera = cam->GetComponent<Camera>())
                camera->OrthographicSize = row->CameraSize;
    }
    if (row && row->ShadowScale)
        if (GameObject* shadow = Refs.Get(*this, "MapShadow"))
            shadow->GetTransform().LocalScale = *row->ShadowScale;
    // The new image is centred on the player, so the plane returns to the origin. VirtualPos is
    // not reset, because it counts from iniRef and not from the image.
    t.LocalPosition.x = 0.0f;
    t.LocalPosition.z = 0.0f;
    t.LocalPosition.y = 0.0f;
    if (GameObject* cam = Refs.Get(*this, "mycam")) {
        cam->GetTransform().LocalPosition.x = t.LocalPosition.x;
        cam->GetTransform().LocalPosition.z = t.LocalPosition.z;
    }
    ++ImagesLaid;
    SKV_LOG_INFO("MapNav: map image #{} {}x{} laid at zoom {} ({} ms)", ImagesLaid, Temp2DT.Width,
                 Temp2DT.Height, zoom, _totalMilForDownlaodingGoogleMap);
    if (FirstMapLoad) {
        // The welcome screen's first message and OnFirstImage belong to the first image alone;
        // later refreshes skip this block.
        FirstMapLoad = false;
        MapReady = true;
        if (GameObject* welcome = Refs.Get(*this, "welcome_screen"))
            for (size_t i = 0; i < welcome->ComponentCount(); ++i)
                welcome->ComponentAt(i).Invoke("ExitWelcomeScreen1", "");
        if (OnFirstImage) OnFirstImage();
    }
    ApplyZoomTable();
    if (first_load_booster) {
        // Only a refresh queued with the booster flag closes the welcome or login page, and only
        // one that is showing at this moment.
        GameObject* welcome = Refs.Get(*this, "welcome_screen");
        GameObject* login = Refs.Get(*this, "ButtonLogin");
        if (welcome && welcome->ActiveInHierarchy()) {
            for (size_t i = 0; i < welcome->ComponentCount(); ++i)
                welcome->ComponentAt(i).Invoke("ExitWelcomeScreen2", "");
        } else if (login && login->ActiveInHierarchy()) {
            // A login page outside the welcome screen closes itself; in the
            // shipped scene it lies inside, and the branch above takes both.
            for (size_t i = 0; i < login->ComponentCount(); ++i)
                login->ComponentAt(i).Invoke("ExitLoginPageAfterBooster", "");
        }
    }
    // Ends the pause that SlideLimit began with DontCheckGhosts.
    if (connection) connection->CheckGhosts();
    // Released last, when the plane is back at the origin: SlideLimit then measures from the new
    // centre, and RefreshQueue may take the next entry.
    StopCheckBoundary = false;
    AreWeRefreshingNow = false;
}

// A zoom without a table row leaves the marker, booster holder and ranges as they were. The radar
// range goes to both the ghosts and the booster, so the two stay equal.
void MapNav::ApplyZoomTable() {
    const auto row = map::ZoomTable(zoom, zoomLat);
    if (!row) return;
    if (GameObject* player = Refs.Get(*this, "MePlayer")) {
        player->GetTransform().LocalPosition = row->MarkerPosition;
        player->GetTransform().LocalScale = row->MarkerScale;
    }
    if (GameObject* holder = Refs.Get(*this, "BoosterHolder"))
        holder->GetTransform().LocalScale = row->BoosterHolderScale;
    if (connection) {
        connection->Ghosts.RadarRange = row->RadarRange;
        connection->SetBoosterRange(row->RadarRange);
    }
}

// The slow-download check and the retry serve the refresh under way; a queued entry starts only
// when none is. Several requests made during a download therefore run one after another.
void MapNav::RefreshQueue(float dt) {
    if (are_we_loading_map) {
        _time_process_loadmap += dt;
        if (_time_process_loadmap >= kSlowDownload) ShowNoInternet();
    }
    if (retryIn_) {
        *retryIn_ -= dt;
        if (*retryIn_ <= 0.0f) {
            // Cleared before MapPosition, because Online may set a new pause inside that call and
            // a later reset would wipe it out.
            retryIn_.reset();
            MapPosition(retryBooster_);
        }
    }
    if (!QueueToRefresh.empty() && !AreWeRefreshingNow) {
        const bool booster = QueueToRefresh.front();
        QueueToRefresh.pop_front();
        AreWeRefreshingNow = true;
        MapPosition(booster);
    }
}

void MapNav::FollowPlayer() {
    const uint64_t frame = GetScene().HasServices() ? GetScene().GetServices().Frame.FrameCount : 0;
    // Moves the plane only on every interval-th frame. Testing for zero or less first also keeps
    // the remainder from dividing by zero.
    if (interval <= 0 || frame % static_cast<uint64_t>(interval) != 0) return;
    const glm::vec3 d{newUserPos.x - VirtualPos.x, 0.0f, newUserPos.z - VirtualPos.z};
    VirtualPos.x = newUserPos.x;
    VirtualPos.z = newUserPos.z;
    auto& t = Owner().GetTransform();
    // Start turned the plane by 180 degrees about y, so a step of (1, 0, 0) moves it by (-1, 0,
    // 0): the map slides west as the player goes east.
    t.LocalPosition += t.LocalRotation * d; // in the plane's own axes
    if (signal_ready && GPS_S)
        if (auto index = map::SignalBarIndex(accuracy)) GPS_S->Show(*index);
}

void MapNav::SimulatedWalk(float dt) {
    if (!ready || mapping) return;
    Input* input = GetScene().HasServices() ? GetScene().GetServices().Pointer : nullptr;
    if (!input) return;
    // Without realSpeed the pace halves with each zoom level: the factor 32700 / 2^zoom is about 1
    // at zoom 15 and 0.5 at 16, so the walk looks alike on screen.
    const float base =
        realSpeed ? userSpeed : userSpeed * 32700.0f / std::pow(2.0f, static_cast<float>(zoom));
    // Web Mercator stretches lengths by 1 / cos(latitude), and so does this speed: at 60 degrees
    // it doubles, to cover the same true ground.
    speed = base / std::cos(userLat * static_cast<float>(geo::kDegToRad));
    glm::vec3 dir{0.0f};
    if (input->KeyHeld(Key::Up) || input->KeyHeld(Key::W)) dir.z += 1.0f;
    if (input->KeyHeld(Key::Down) || input->KeyHeld(Key::S)) dir.z -= 1.0f;
    if (input->KeyHeld(Key::Right) || input->KeyHeld(Key::D)) dir.x += 1.0f;
    if (input->KeyHeld(Key::Left) || input->KeyHeld(Key::A)) dir.x -= 1.0f;
    if (dir == glm::vec3(0.0f)) return;
    // Divided by mapScale because one scene unit stands for that many map metres.
    const glm::vec3 step = dir * speed * dt / static_cast<float>(mapScale);
    VirtualPos += step;
    // Keeps the target equal to the walked position, so no leftover distance builds up between the
    // two.
    newUserPos = VirtualPos;
    auto& t = Owner().GetTransform();
    t.LocalPosition += t.LocalRotation * step;
}

// The plane's offset from the origin is how far the player has moved from the image's centre.
// Passing the limit on either axis pauses the ghost checks and queues one refresh; max_y bounds z.
void MapNav::SlideLimit() {
    if (StopCheckBoundary) return;
    const glm::vec3 p = Owner().GetTransform().LocalPosition;
    if (std::fabs(p.x) <= max_x && std::fabs(p.z) <= max_y) return;
    if (connection) connection->DontCheckGhosts();
    AfterCollision();
    StopCheckBoundary = true;
    // The city is asked for only after a first image request has been made, as FinishMapPosition
    // clears first_load.
    if (!first_load && connection) connection->WhichCityIamIn();
}

// The order matters: the first fix comes before sampling, and a pending position before the queue.
// The download steps run even while ready is false, since they are what makes it true.
void MapNav::Update(float dt) {
    if (phase_ != StartPhase::Fixed) StartLocation(dt);
    SampleTimers(dt);
    if (positionPending_) PositionForImage(dt);
    RefreshQueue(dt);
    if (!ready) return;
    if (simGPS)
        SimulatedWalk(dt);
    else
        FollowPlayer();
    SlideLimit();
}

// With a receiver, PlayerLat and PlayerLng hold the centre of the last requested image, so the
// newest sample in userLat and userLon is returned instead.
UserGPSPosition MapNav::GetUserGPS() const {
    return simGPS ? UserGPSPosition(PlayerLat, PlayerLng) : UserGPSPosition(userLat, userLon);
}

// Without a compass the heading is 0, the same value as facing north.
float MapNav::GetCompassTrueHeading() const {
    if (GetScene().HasServices() && GetScene().GetServices().Sensors &&
        GetScene().GetServices().Sensors->Heading)
        return GetScene().GetServices().Sensors->Heading->TrueHeading();
    return 0.0f;
}

// FollowPlayer leaves the signal bar alone until this has run. If the bar is missing, GPS_S is not
// set here and the readings are simply not shown.
void MapNav::ActivateGPSSignal() {
    if (GameObject* bar = Refs.Get(*this, "GPSBar")) GPS_S = bar->GetComponent<GPS_Stat>();
    signal_ready = true;
}

std::string MapNav::convertdmsLat(double lat) { return geo::convertdmsLat(lat); }
std::string MapNav::convertdmsLon(double lon) { return geo::convertdmsLon(lon); }

OperationTable MapNav::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(MapNav, ActivateGPSSignal),
                                           SKV_OPERATION(MapNav, TryAgain)};
    return kTable;
}

} // namespace skv
