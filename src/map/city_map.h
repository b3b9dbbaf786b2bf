// The city overview: a fixed picture of the city on its own plane, with the
// player's rank badge and running baits placed on it relative to its fixed
// centre, pinch and wheel zoom and one-finger drag kept inside the picture.
// Opening hides the main screen's buttons and the live map; the back button
// brings them back as they were.
#pragma once

#include "engine/scene/component.h"
#include "engine/scene/scene_refs.h"
#include "model/profile_records.h"

#include <glm/glm.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skv {

class Camera;
class Connection;
class GameObject;
struct Touch;

namespace city {

// The overview picture's fixed centre and where the placement puts it.
inline constexpr float kFixLat = 25.1948f;
inline constexpr float kFixLon = 55.1999f;
inline constexpr float kOffsetX = -1.1f;
inline constexpr float kOffsetZ = 0.2f;
// The picture's scale (scene content, drawn by tools/city_map): Web Mercator
// metres a scene unit, and the plane's scale (10 units across in its own space).
inline constexpr int kMapScale = 600;
inline constexpr float kPlaneScale = 2.0f;
// The camera's orthographic size while open.
inline constexpr float kOpenSize = 4.0f;
inline constexpr float kMinSize = 0.7f;
inline constexpr float kMaxSize = 4.0f;
// One wheel notch (or a trackpad pinch step) counts as fingers this many
// pixels further apart.
inline constexpr float kWheelPixels = 40.0f;

// initX, initZ: the fixed centre projected (single precision, as the game
// has them: 1106068480 / (mapScale * 180) and 521944320 / (mapScale * 180)).
glm::vec2 FixedCentreProjection(int mapScale);
// Where (lon, lat) lies on the overview whose plane is at `plane` (x, z).
glm::vec3 PlaceOnOverview(float lon, float lat, float height, int mapScale, glm::vec2 plane);

// The camera size after a pinch whose fingers were `before` pixels apart and
// are `after` now, limited to [kMinSize, kMaxSize].
float PinchedSize(float size, float before, float after, float zoomSpeed);
// The same for the fingers of two touches (position minus movement before).
float PinchedSize(float size, const Touch& a, const Touch& b, float zoomSpeed);
// One axis of the camera kept so the view (`view` units across) stays on the
// plane (centre, half extent); a view wider than the plane is centred on it.
float ClampAxis(float value, float planeCentre, float planeHalf, float view);
// The view's world width and height for an orthographic size and a screen.
glm::vec2 ViewExtent(float orthographicSize, glm::vec2 screen);

// The rank badge for "Level1" ... "Level8" (index 0 ... 7 of `rankImages`);
// any other text, or a missing picture, gives none.
std::optional<std::string> GetRank(const std::vector<std::string>& rankImages,
                                   const std::string& rank);

// The overview's readout: the zoom against the opening size and where the
// view's centre lies, e.g. "Zoom 1.0x  25.19382, 55.20583".
std::string ReadoutText(float orthographicSize, float lat, float lon);
// The coordinates at a scene point of an overview whose plane is at `plane`.
glm::vec2 LatLonOnOverview(glm::vec2 scene, int mapScale, glm::vec2 plane);

// The good-ghost labels' distance: the haversine distance (6371 km, 64-bit)
// between two points, in whole metres (truncated).
long long HaversineMetres(double lat1, double lon1, double lat2, double lon2);
// "distance:N m" below 1000 m, "distance:N km" above (kilometres rounded
// half to even); none at exactly 1000 m (the text stays as it was).
std::optional<std::string> DistanceText(long long metres);
// "Lat:<lat>,Lng:<lon>".
std::string LatLngText(float lat, float lon);

} // namespace city

// A placement on the overview: the fixed centre's projection and the plane's
// position.
struct CityPlacement {
    float lat = 0.0f;
    float lon = 0.0f;
    float height = 0.0f;
    int mapScale = city::kMapScale;
    float fixLat = city::kFixLat;
    float fixLon = city::kFixLon;
    float initX = 0.0f;
    float initZ = 0.0f;
};

// On a bait's marker on the overview.
class SetLocForBaitOnMap final : public Component, public CityPlacement {
public:
    SKV_COMPONENT(SetLocForBaitOnMap)
    // Takes the plane's position, then places itself (the other order would
    // place the first time against the scene's origin).
    void Start() override;
    void EditorGeoLocation();
    void GeoLocation();
    glm::vec3 WGS84toWebMercator(float lon, float lat) const;
    GameObject* CityMap = nullptr; // the overview plane (the parent when unset)
    glm::vec3 postionVector{0.0f};
};

// On the player's marker on the overview: placed against the current
// position of the object named "CityMap".
class SetLocForPlayerOnMap final : public Component, public CityPlacement {
public:
    SKV_COMPONENT(SetLocForPlayerOnMap)
    void Start() override;
    void EditorGeoLocation();
    void GeoLocation();
    glm::vec3 WGS84toWebMercator(float lon, float lat) const;
    float currentTime = 0.0f;
    float initY = 0.0f;
};

// On a good ghost's marker on the overview: its coordinates and its distance
// from the player, from 2 seconds after it starts.
class SetLocGoodGhostOnMap final : public Component, public CityPlacement {
public:
    SKV_COMPONENT(SetLocGoodGhostOnMap)
    void Start() override;
    void Update(float dt) override;
    void EditorGeoLocation();
    void GeoLocation();
    glm::vec3 WGS84toWebMercator(float lon, float lat) const;

    // MePlayer (the controller), citymap (the plane; the parent when unset).
    SceneRefs Refs{SceneRefs::Optional("MePlayer"), SceneRefs::Optional("citymap")};
    const SceneRefs* References() const override { return &Refs; }

    float currentTime = 0.0f;
    int in_m = 0;
    int in_km = 0;
    GameObject* txtLatLng = nullptr;
    GameObject* txtDistance = nullptr;
    float city_x = 0.0f, city_z = 0.0f;
    double R = 6371000.0;
    // The player's position; empty: the map's (tests set it).
    std::optional<std::pair<float, float>> PlayerPosition;

private:
    std::optional<std::pair<float, float>> Player() const;
};

class CityMap final : public Component {
public:
    SKV_COMPONENT(CityMap)
    void Awake() override;
    void Update(float dt) override;
    // ActivateCityMap (argument: the name of the live map's untrack button
    // among the references, or empty), DeActivateCityMap.
    OperationTable Operations() const override;

    // Opens the overview: markers made afresh, main buttons and live map hidden.
    // `untrack_button` is "UnTrackButton" (hidden while open) or empty.
    void ActivateCityMap(const std::string& untrack_button);
    // Closes it: markers destroyed by tag, everything as it was before.
    void DeActivateCityMap();

    static constexpr int kButtonSlots = 20;
    static constexpr int kLiveMapSlots = 6;
    // MePlayer, bait and Player (templates), goodGhost (template, unused),
    // mycam (the map camera), cam (the camera moved), BacktoMainButton, map
    // (whose tagged children go on closing), UnTrackButton, ButtonsMain0..19
    // (the main screen's buttons), LiveMap0..5 (the live map's world objects,
    // hidden so the overview is not drawn under them), txtReadout (the zoom
    // and the view's centre).
    SceneRefs Refs{ReferenceNames()};
    const SceneRefs* References() const override { return &Refs; }

    float zoomSpeed = 0.02f;
    int mapScale = city::kMapScale; // the pictures's, for the readout
    bool cityMap = false;
    float defaultCamZoom = 5.0f;
    std::shared_ptr<SkelvoraGamerProfile> Gamer;
    std::vector<std::string> RankImages; // sprites for Level1 ... Level8
    GameObject* _player = nullptr;
    bool PlayerCreated = false;
    float _time = 0.0f;

    // Observation for tests and scripts.
    int Openings = 0;

private:
    static std::span<const SceneRefs::Name> ReferenceNames();
    Camera* MovedCamera() const;
    // The plane's position before the first opening, where closing puts it.
    void RememberRest();
    void ClampCamera();
    void Zoom(float before, float after);
    void PlacePlayer();
    void ShowReadout();
    std::string readout_;

    struct Hidden {
        const char* Name; // the reference
        bool WasActive;
    };
    std::vector<Hidden> hidden_;
    std::string untrack_;
    bool untrackWasShown_ = false;
    glm::vec3 camPosition_{0.0f};
    glm::vec3 restPosition_{0.0f};
    bool restKnown_ = false;
    glm::vec2 playerLatLon_{0.0f};
};

} // namespace skv
