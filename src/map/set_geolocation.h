// Places an object on the map by its coordinates: the reference point (image
// centre for ghosts, the player otherwise), the projection and the height rules.
#pragma once

#include "engine/scene/component.h"

#include <glm/glm.hpp>

namespace skv {

class GameObject;
class MapNav;

// What placing ghost markers under one parent shares, worked out once for
// many (a feed pass places thousands): the map's reference point projected,
// the map plane's position and the parent's inverse world matrix. Placing
// with it gives what EditorGeoLocation gives.
struct GhostPlacement {
    MapNav* Map = nullptr; // null: no map above the parent, nothing is placed
    const GameObject* Parent = nullptr;
    float FixLat = 0.0f;
    float FixLon = 0.0f;
    int MapScale = 100;
    glm::vec2 Reference{0.0f};
    glm::vec3 Plane{0.0f};
    glm::mat4 ParentInverse{1.0f};
    bool ZoomLat = false;

    static GhostPlacement Under(const GameObject& parent);
};

class SetGeolocation final : public Component {
public:
    SKV_COMPONENT(SetGeolocation)

    float lat = 0.0f;
    float lon = 0.0f;
    float height = 0.0f;
    float orientation = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;
    bool mercatorDistortion = false;
    float initX = 0.0f;
    float initZ = 0.0f;
    MapNav* gps = nullptr;
    bool gpsFix = false;
    float fixLat = 0.0f;
    float fixLon = 0.0f;
    int mapScale = 100;
    float scaleFactor = 1.0f;
    bool IsGhost = false;
    bool IsBaitedGhost = false;
    bool IsGamer = false;
    GameObject* txtBaited = nullptr;
    bool txtBaitedActive = false;

    // Copies the map's scale and places the object; with `PlaceOnEnable`
    // (set by whoever makes the object and places it next) the way that
    // placement does, once.
    void OnEnable() override;
    const GhostPlacement* PlaceOnEnable = nullptr;

    // Computes the reference point from the map, then places the object.
    void EditorGeoLocation();
    // The same for a ghost under the placement's parent, with its shared
    // values; any other object takes the way above.
    void EditorGeoLocation(const GhostPlacement& placement);
    // Places the object with the current reference point.
    void GeoLocation();
    // The scene position for coordinates, relative to the reference point.
    glm::vec3 WGS84toWebMercator(float _lon, float _lat, float _height) const;

private:
    MapNav* FindMap();
};

// Sets an object's scene (world) position, keeping its parent.
void SetWorldPosition(GameObject& object, glm::vec3 world);

} // namespace skv
