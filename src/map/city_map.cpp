// The city overview and its placement components.
#include "map/city_map.h"

#include "core/connection.h"
#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/scene/transform.h"
#include "engine/ui/widgets.h"
#include "hunt/bait_support.h"
#include "map/geo.h"
#include "map/map_nav.h"
#include "map/set_geolocation.h"
#include "net/protocol_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace skv {

namespace city {

// Places coordinates on a fixed picture of the city and runs that overview from opening to
// closing. The functions in namespace city do the arithmetic; the placement components feed
// PlaceOnOverview with their plane's position, while ShowReadout goes the opposite way through
// LatLonOnOverview. ActivateCityMap saves the state it is about to change, hides the main screen's
// objects and makes the markers, and DeActivateCityMap restores from what was saved. The cityMap
// flag keeps those two in turn. In between, Update moves and zooms the camera, then clamps it to
// the plane.
glm::vec2 FixedCentreProjection(int mapScale) {
    // At mapScale 600 the divisor is 108000, which puts the centre at about (10241.37, 4832.82). A
    // mapScale of 0 would divide by zero.
    const float div = static_cast<float>(mapScale) * 180.0f;
    return {1106068480.0f / div, 521944320.0f / div};
}

// Subtracts the projected centre, then adds the plane's position and the fixed offset. A point
// that projects exactly onto the centre, with the plane at the origin, lands at x -1.1 and z 0.2.
// The sums run in double because both projections are in the thousands and their small difference
// is what counts.
glm::vec3 PlaceOnOverview(float lon, float lat, float height, int mapScale, glm::vec2 plane) {
    const glm::vec2 init = FixedCentreProjection(mapScale);
    const glm::vec3 p = geo::WGS84toWebMercator(lon, lat, 0.0f, mapScale);
    const double x = static_cast<double>(p.x) - init.x + plane.x + kOffsetX;
    const double z = static_cast<double>(p.z) - init.y + plane.y + kOffsetZ;
    return {static_cast<float>(x), height, static_cast<float>(z)};
}

// Spreading the fingers makes the size smaller, which zooms in: from size 4, going from 100 to 150
// pixels at speed 0.02 gives 4 - 50 * 0.02 = 3.
float PinchedSize(float size, float before, float after, float zoomSpeed) {
    return std::clamp(size + (before - after) * zoomSpeed, kMinSize, kMaxSize);
}

float PinchedSize(float size, const Touch& a, const Touch& b, float zoomSpeed) {
    // Position minus DeltaPosition is where a finger was before this movement. Fingers now at x
    // 100 and 200 that moved by -10 and +10 were at 110 and 190, so the gap grew from 80 to 100.
    const float before =
        glm::length((a.Position - a.DeltaPosition) - (b.Position - b.DeltaPosition));
    const float after = glm::length(a.Position - b.Position);
    return PinchedSize(size, before, after, zoomSpeed);
}

// Half the view is taken off each side, so the view's edge stops at the plane's edge and not its
// centre. With centre 0, half 10 and view 8 the range is -6 to 6, and 9 becomes 6.
float ClampAxis(float value, float planeCentre, float planeHalf, float view) {
    const float lo = planeCentre - planeHalf + view / 2.0f;
    const float hi = planeCentre + planeHalf - view / 2.0f;
    // With a view of 24 on that plane lo is 2 and hi is -2; std::clamp is undefined for such a
    // reversed range, so this return must come first.
    if (lo > hi) return planeCentre;
    return std::clamp(value, lo, hi);
}

glm::vec2 ViewExtent(float orthographicSize, glm::vec2 screen) {
    const float height = 2.0f * orthographicSize;
    // The orthographic size is half the view's height: size 4 on a 1080 x 1920 screen gives 4.5 by
    // 8. The lower bound of 1 avoids dividing by a screen height of zero.
    return {height * screen.x / std::max(screen.y, 1.0f), height};
}

std::optional<std::string> GetRank(const std::vector<std::string>& rankImages,
                                   const std::string& rank) {
    // The length test also makes rank[5] valid below, and it turns away "Level10", which has seven
    // characters.
    if (rank.size() != 6 || !rank.starts_with("Level")) return std::nullopt;
    const char digit = rank[5];
    if (digit < '1' || digit > '8') return std::nullopt;
    // "Level3" gives index 2. The list may hold fewer than eight pictures, hence the bounds check
    // that follows.
    const size_t index = static_cast<size_t>(digit - '1');
    if (index >= rankImages.size()) return std::nullopt;
    return rankImages[index];
}

// The exact reverse of PlaceOnOverview, so a changed offset or sign there has to change here too.
// The result holds latitude in x and longitude in y, while the scene point has east-west in x.
glm::vec2 LatLonOnOverview(glm::vec2 scene, int mapScale, glm::vec2 plane) {
    const glm::vec2 init = FixedCentreProjection(mapScale);
    const double x = static_cast<double>(scene.x) - plane.x - kOffsetX + init.x;
    const double z = static_cast<double>(scene.y) - plane.y - kOffsetZ + init.y;
    const geo::LonLat p = geo::WebMercatortoWGS84(x, z, mapScale);
    return {p.Lat, p.Lon};
}

std::string ReadoutText(float orthographicSize, float lat, float lon) {
    char text[96];
    // The zoom is relative to the opening size: size 4 reads 1.0x, size 2 reads 2.0x and the
    // smallest, 0.7, reads 5.7x.
    std::snprintf(text, sizeof text, "Zoom %.1fx  %.5f, %.5f", kOpenSize / orthographicSize, lat,
                  lon);
    return text;
}

// Takes degrees and works in radians. One degree of latitude along a meridian comes to 111194.9 m
// and is cut to 111194.
long long HaversineMetres(double lat1, double lon1, double lat2, double lon2) {
    constexpr double R = 6371000.0;
    const double f1 = lat1 * geo::kDegToRad, f2 = lat2 * geo::kDegToRad;
    const double df = (lat2 - lat1) * geo::kDegToRad;
    const double dd = (lon2 - lon1) * geo::kDegToRad;
    const double a = std::sin(df / 2) * std::sin(df / 2) +
                     std::cos(f1) * std::cos(f2) * std::sin(dd / 2) * std::sin(dd / 2);
    const double c = 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
    return static_cast<long long>(c * R);
}

std::optional<std::string> DistanceText(long long metres) {
    if (metres < 1000) return "distance:" + std::to_string(metres) + " m";
    if (metres == 1000) return std::nullopt;
    // Halves to even, as the default rounding mode does.
    const auto km = static_cast<long long>(std::nearbyint(static_cast<double>(metres) / 1000.0));
    return "distance:" + std::to_string(km) + " km";
}

std::string LatLngText(float lat, float lon) {
    return "Lat:" + FloatText(lat) + ",Lng:" + FloatText(lon);
}

} // namespace city

namespace {

// Each EditorGeoLocation runs this first, so the stored centre follows a mapScale that was changed
// since the last placement.
void Init(CityPlacement& p) {
    p.fixLat = city::kFixLat;
    p.fixLon = city::kFixLon;
    const glm::vec2 init = city::FixedCentreProjection(p.mapScale);
    p.initX = init.x;
    p.initZ = init.y;
}

GameObject* FindByName(const GameObject& from, std::string_view name) {
    Scene* scene = from.GetScene();
    return scene ? scene->FindOrNull("/" + std::string(name)) : nullptr;
}

// Null when the controller, its "map" reference or the MapNav on it is absent; callers have to
// check.
MapNav* MapOf(Connection* c) {
    GameObject* map = c ? c->Ref("map") : nullptr;
    return map ? map->GetComponent<MapNav>() : nullptr;
}

} // namespace

// --- SetLocForBaitOnMap ---

void SetLocForBaitOnMap::Start() {
    // Without a plane or a parent, postionVector keeps the value it already had.
    GameObject* plane = CityMap ? CityMap : Owner().Parent();
    if (plane) postionVector = plane->WorldPosition();
    EditorGeoLocation();
}

void SetLocForBaitOnMap::EditorGeoLocation() {
    Init(*this);
    GeoLocation();
}

void SetLocForBaitOnMap::GeoLocation() { SetWorldPosition(Owner(), WGS84toWebMercator(lon, lat)); }

// Works from the stored plane position, so a plane that moves later is not followed until
// postionVector is set again.
glm::vec3 SetLocForBaitOnMap::WGS84toWebMercator(float _lon, float _lat) const {
    return city::PlaceOnOverview(_lon, _lat, height, mapScale, {postionVector.x, postionVector.z});
}

// --- SetLocForPlayerOnMap ---

void SetLocForPlayerOnMap::Start() { EditorGeoLocation(); }

void SetLocForPlayerOnMap::EditorGeoLocation() {
    Init(*this);
    GeoLocation();
}

void SetLocForPlayerOnMap::GeoLocation() {
    SetWorldPosition(Owner(), WGS84toWebMercator(lon, lat));
}

// Looks the plane up on each call, unlike the other two placements, so placing the player again
// also follows a plane that has moved. When no such object is found, the scene's origin stands in
// for it.
glm::vec3 SetLocForPlayerOnMap::WGS84toWebMercator(float _lon, float _lat) const {
    glm::vec3 plane{0.0f};
    if (GameObject* o = FindByName(Owner(), "CityMap")) plane = o->WorldPosition();
    return city::PlaceOnOverview(_lon, _lat, height, mapScale, {plane.x, plane.z});
}

// --- SetLocGoodGhostOnMap ---

void SetLocGoodGhostOnMap::Start() {
    R = 6371000.0;
    txtLatLng = Owner().FindChildOrNull("txtMesh_LatLong");
    txtDistance = Owner().FindChildOrNull("txtMesh_Distance");
    GameObject* plane = Refs.Find(*this, "citymap");
    if (!plane) plane = Owner().Parent();
    // The plane's position is taken before EditorGeoLocation at the end, which already places the
    // marker against it.
    if (plane) {
        city_x = plane->WorldPosition().x;
        city_z = plane->WorldPosition().z;
    }
    currentTime = 0.0f;
    EditorGeoLocation();
}

// A set PlayerPosition wins over the map's GPS. With neither there is no result, and Update leaves
// the labels as they are.
std::optional<std::pair<float, float>> SetLocGoodGhostOnMap::Player() const {
    if (PlayerPosition) return PlayerPosition;
    if (MapNav* nav = MapOf(Refs.Component<Connection>(*this, "MePlayer"))) {
        const UserGPSPosition p = nav->GetUserGPS();
        return std::pair{p.Lat, p.Lng};
    }
    return std::nullopt;
}

void SetLocGoodGhostOnMap::Update(float dt) {
    currentTime += dt;
    // The timer is not reset here, so once 2 seconds have passed the distance is worked out again
    // on each frame.
    if (currentTime < 2.0f) return;
    const auto player = Player();
    if (!player) return;
    const long long d = city::HaversineMetres(lat, lon, player->first, player->second);
    // Fits an int: two points on the globe are at most about 20 million metres apart.
    in_m = static_cast<int>(d);
    // Rounded like DistanceText, but filled in below 1000 m as well: 600 m gives 1 and 400 m gives
    // 0.
    in_km = static_cast<int>(std::nearbyint(static_cast<double>(d) / 1000.0));
    if (txtLatLng)
        if (auto* t = txtLatLng->GetComponent<Text>()) t->Value = city::LatLngText(lat, lon);
    if (txtDistance)
        if (auto text = city::DistanceText(d))
            if (auto* t = txtDistance->GetComponent<Text>()) t->Value = *text;
}

void SetLocGoodGhostOnMap::EditorGeoLocation() {
    Init(*this);
    GeoLocation();
}

void SetLocGoodGhostOnMap::GeoLocation() {
    SetWorldPosition(Owner(), WGS84toWebMercator(lon, lat));
}

glm::vec3 SetLocGoodGhostOnMap::WGS84toWebMercator(float _lon, float _lat) const {
    return city::PlaceOnOverview(_lon, _lat, height, mapScale, {city_x, city_z});
}

// --- CityMap ---

namespace {
// The entries must fill all kButtonSlots, since a missing one would be a null name. The hidden_
// list keeps these pointers, which is sound because string literals last for the whole program.
constexpr const char* kButtonNames[CityMap::kButtonSlots] = {
    "ButtonsMain0",  "ButtonsMain1",  "ButtonsMain2",  "ButtonsMain3",  "ButtonsMain4",
    "ButtonsMain5",  "ButtonsMain6",  "ButtonsMain7",  "ButtonsMain8",  "ButtonsMain9",
    "ButtonsMain10", "ButtonsMain11", "ButtonsMain12", "ButtonsMain13", "ButtonsMain14",
    "ButtonsMain15", "ButtonsMain16", "ButtonsMain17", "ButtonsMain18", "ButtonsMain19"};
constexpr const char* kLiveMapNames[CityMap::kLiveMapSlots] = {"LiveMap0", "LiveMap1", "LiveMap2",
                                                               "LiveMap3", "LiveMap4", "LiveMap5"};
} // namespace

std::span<const SceneRefs::Name> CityMap::ReferenceNames() {
    // Static because the returned span only points at the vector, which therefore has to outlive
    // the call.
    static const std::vector<SceneRefs::Name> names = [] {
        std::vector<SceneRefs::Name> out{"MePlayer",
                                         "bait",
                                         "Player",
                                         SceneRefs::Optional("goodGhost"),
                                         "mycam",
                                         "cam",
                                         "BacktoMainButton",
                                         "map",
                                         SceneRefs::Optional("UnTrackButton")};
        for (const char* n : kButtonNames) out.push_back(SceneRefs::Optional(n));
        for (const char* n : kLiveMapNames) out.push_back(SceneRefs::Optional(n));
        out.push_back(SceneRefs::Optional("txtReadout"));
        return out;
    }();
    return names;
}

OperationTable CityMap::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(CityMap, ActivateCityMap),
                                           SKV_OPERATION(CityMap, DeActivateCityMap)};
    return kTable;
}

void CityMap::Awake() { RememberRest(); }

// Only the first call stores anything. Awake and ActivateCityMap both call it, so the rest
// position is known before the first opening even if Awake has not run, and later openings do not
// overwrite it.
void CityMap::RememberRest() {
    if (restKnown_) return;
    restPosition_ = Owner().GetTransform().LocalPosition;
    restKnown_ = true;
}

Camera* CityMap::MovedCamera() const { return Refs.Component<Camera>(*this, "cam"); }

void CityMap::ActivateCityMap(const std::string& untrack_button) {
    // A second opening would record the buttons as already hidden and the opening size as the
    // default zoom, and closing could then no longer restore either.
    if (cityMap) return;
    RememberRest();
    // The main screen's buttons and the live map's objects go, each to come
    // back as it was.
    hidden_.clear();
    auto hide = [this](const char* name) {
        if (GameObject* o = Refs.Find(*this, name)) {
            // The state has to be recorded before SetActive(false), or each object would count as
            // hidden from the start.
            hidden_.push_back({name, o->ActiveSelf()});
            o->SetActive(false);
        }
    };
    for (const char* n : kButtonNames) hide(n);
    for (const char* n : kLiveMapNames) hide(n);
    Refs.SetActive(*this, "BacktoMainButton", true);
    Refs.SetActive(*this, "txtReadout", true);
    Owner().SetActive(true);
    cityMap = true;
    ++Openings;
    if (Camera* camera = MovedCamera()) {
        // Position and size are both saved before the opening size is set, because closing
        // restores from them.
        camPosition_ = camera->Owner().GetTransform().LocalPosition;
        defaultCamZoom = camera->OrthographicSize;
        camera->OrthographicSize = city::kOpenSize;
    }

    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    Gamer = c ? c->GetGamer() : nullptr;

    // The running baits.
    GameObject* baitTemplate = Refs.Get(*this, "bait");
    if (Gamer && baitTemplate && c) {
        std::vector<Bait> baits;
        {
            std::lock_guard lock(c->Locks.LockBait);
            // Copied under the lock, so the markers can be made without holding it and a change to
            // Baits cannot upset the loop.
            baits = Gamer->Baits;
        }
        for (const Bait& b : baits) {
            if (!b.Active || !IsWorkingBait(b)) continue;
            GameObject& marker = GetScene().Instantiate(*baitTemplate, Owner());
            marker.SetName(b.BaitName.value_or(""));
            // A starting position only: for a marker with a placement component, EditorGeoLocation
            // below sets the world position, with y taken from its height.
            marker.GetTransform().LocalPosition = {0.0f, 0.1f, 0.0f};
            marker.GetTransform().LocalRotation = EulerDegrees(90.0f, 0.0f, 0.0f);
            marker.SetActive(true);
            if (auto* place = marker.GetComponent<SetLocForBaitOnMap>()) {
                // All of the component's inputs are set before EditorGeoLocation, so the marker
                // lands correctly without relying on Start.
                place->lat = b.Lat;
                place->lon = b.Lng;
                place->CityMap = &Owner();
                place->postionVector = Owner().WorldPosition();
                place->EditorGeoLocation();
            }
        }
    }

    // The player, by the rank badge.
    if (GameObject* playerTemplate = Refs.Get(*this, "Player")) {
        GameObject& marker = GetScene().Instantiate(*playerTemplate, Owner());
        marker.GetTransform().LocalPosition = {0.0f, 0.1f, 0.0f};
        marker.GetTransform().LocalRotation = EulerDegrees(90.0f, 0.0f, 0.0f);
        marker.SetActive(true);
        if (auto* image = marker.GetComponent<Image>())
            image->Sprite =
                city::GetRank(RankImages, Gamer ? Gamer->LevelX.value_or("") : "").value_or("");
        if (MapNav* nav = MapOf(c)) {
            const UserGPSPosition p = nav->GetUserGPS();
            // Latitude goes in x and longitude in y, the order PlacePlayer reads them in.
            playerLatLon_ = {p.Lat, p.Lng};
        }
        _player = &marker;
        PlayerCreated = true;
        // Restarts the two-second interval, as the marker is placed right here.
        _time = 0.0f;
        PlacePlayer();
    }

    // The binding names the untrack button by its reference; any other name
    // is a content mistake and counts as none.
    untrack_ = untrack_button;
    if (!untrack_.empty() && untrack_ != "UnTrackButton") {
        SKV_LOG_WARN("CityMap: no reference \"{}\" for the untrack button", untrack_);
        untrack_.clear();
    }
    untrackWasShown_ = false;
    if (!untrack_.empty())
        if (GameObject* button = Refs.Find(*this, untrack_)) {
            // Remembered apart from hidden_, so closing shows this button again only if it was
            // visible at opening.
            untrackWasShown_ = button->ActiveSelf();
            button->SetActive(false);
        }
    // Comes after the new camera size, on which the limits depend, and before the readout, which
    // shows the centre as clamped.
    ClampCamera();
    ShowReadout();
    SKV_LOG_INFO("CityMap: open with {} markers", Owner().ChildCount());
}

void CityMap::PlacePlayer() {
    if (!_player) return;
    if (auto* place = _player->GetComponent<SetLocForPlayerOnMap>()) {
        place->lat = playerLatLon_.x;
        place->lon = playerLatLon_.y;
        place->EditorGeoLocation();
    }
}

void CityMap::DeActivateCityMap() {
    // Closing twice would restore from lists and positions that the first close has already used
    // up.
    if (!cityMap) return;
    cityMap = false;
    Camera* camera = MovedCamera();
    if (camera) camera->OrthographicSize = defaultCamZoom;
    if (GameObject* parent = Refs.Get(*this, "map"))
        for (const char* tag : {"BaitCityMap", "GoodGhostCityMap", "PlayerOnCityMap"})
            for (size_t i = 0; i < parent->ChildCount(); ++i) {
                GameObject& child = parent->Child(i);
                // Children already waiting for destruction are passed over, so none is destroyed
                // twice.
                if (child.Tag() == tag && !child.IsPendingDestroy()) GetScene().Destroy(child);
            }
    // Dropped because it points at a marker; PlacePlayer does nothing while it is null.
    _player = nullptr;
    PlayerCreated = false;
    // Looked up again: an object gone meanwhile is simply not there.
    for (const Hidden& h : hidden_)
        if (GameObject* o = Refs.Find(*this, h.Name)) o->SetActive(h.WasActive);
    hidden_.clear();
    // The map camera and the plane where they were before opening.
    if (GameObject* cam = Refs.Get(*this, "mycam"))
        cam->GetTransform().LocalPosition = camPosition_;
    Owner().GetTransform().LocalPosition = restPosition_;
    Refs.SetActive(*this, "BacktoMainButton", false);
    Refs.SetActive(*this, "txtReadout", false);
    if (!untrack_.empty() && untrackWasShown_)
        if (GameObject* button = Refs.Find(*this, untrack_)) button->SetActive(true);
    untrack_.clear();
    Owner().SetActive(false);
    SKV_LOG_INFO("CityMap: closed");
}

// For one wheel notch Update passes 0 and 40 pixels, so at speed 0.02 size 4 becomes 4 - 0.8 =
// 3.2.
void CityMap::Zoom(float before, float after) {
    if (Camera* camera = MovedCamera())
        camera->OrthographicSize =
            city::PinchedSize(camera->OrthographicSize, before, after, zoomSpeed);
}

void CityMap::ClampCamera() {
    Camera* camera = MovedCamera();
    if (!camera || !GetScene().HasServices()) return;
    const glm::vec2 view =
        city::ViewExtent(camera->OrthographicSize, GetScene().GetServices().ScreenSize);
    // The plane is 10 units wide in its own space, so half its width is 5 times the scale: scale 2
    // reaches 10 units each way. With a view of 4.5 by 8 the camera may then stray 7.75 on x and 6
    // on z from the centre.
    const glm::vec3 plane = Owner().WorldPosition();
    const glm::vec3 scale = Owner().GetTransform().LocalScale;
    auto& t = camera->Owner().GetTransform().LocalPosition;
    // A mirrored plane (negative scale) is as wide as a plain one.
    t.x = city::ClampAxis(t.x, plane.x, std::abs(scale.x) * 5.0f, view.x);
    t.z = city::ClampAxis(t.z, plane.z, std::abs(scale.z) * 5.0f, view.y);
}

void CityMap::Update(float dt) {
    if (!cityMap) return;
    _time += dt;
    // Repeats the placement every two seconds with the coordinates stored at opening, against the
    // plane's current position.
    if (_time >= 2.0f) {
        _time = 0.0f;
        PlacePlayer();
    }
    if (!GetScene().HasServices() || !GetScene().GetServices().Pointer) return;
    const Input& input = *GetScene().GetServices().Pointer;
    const auto& touches = input.Touches();
    Camera* camera = MovedCamera();
    // Two fingers only zoom and one only drags; three or more do neither.
    if (touches.size() == 2) {
        if (camera)
            camera->OrthographicSize =
                city::PinchedSize(camera->OrthographicSize, touches[0], touches[1], zoomSpeed);
    } else if (touches.size() == 1 && touches[0].DeltaPosition != glm::vec2(0.0f) && camera) {
        // The view follows the finger: east-west on x, and the screen's y runs
        // down while north (+z) is at the top.
        const glm::vec2 d = touches[0].DeltaPosition;
        auto& t = camera->Owner().GetTransform().LocalPosition;
        // Scaled by the frame time: a finger moving 50 pixels to the right in a 0.02 s frame
        // shifts the camera by 0.2 * 50 * 0.02 = 0.2 units towards -x.
        t.x += -0.2f * d.x * dt;
        t.z += 0.2f * d.y * dt;
    }
    // The wheel and a trackpad pinch: up (spreading) zooms in.
    if (const float scroll = input.ScrollThisFrame(); scroll != 0.0f)
        Zoom(0.0f, scroll * city::kWheelPixels);
    // Needed after zooming as well as dragging, since zooming out widens the view and can carry
    // its edge past the picture.
    ClampCamera();
    ShowReadout();
}

void CityMap::ShowReadout() {
    Camera* camera = MovedCamera();
    auto* text = Refs.Component<Text>(*this, "txtReadout");
    if (!camera || !text) return;
    const glm::vec3 at = camera->Owner().WorldPosition();
    const glm::vec3 plane = Owner().WorldPosition();
    const glm::vec2 ll = city::LatLonOnOverview({at.x, at.z}, mapScale, {plane.x, plane.z});
    const std::string value = city::ReadoutText(camera->OrthographicSize, ll.x, ll.y);
    // Update calls this on each frame, so the label is written only when its text differs.
    if (value != text->Value) text->Value = value;
}

} // namespace skv
