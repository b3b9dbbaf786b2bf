// SetGeolocation: placement relative to the map's image centre or the player.
#include "map/set_geolocation.h"

#include "engine/scene/game_object.h"
#include "map/geo.h"
#include "map/map_nav.h"
#include <utility>

namespace skv {

// Turns a latitude and longitude into a scene position measured from a reference point taken from
// the map, then stores it local to the object's parent. EditorGeoLocation fixes the reference and
// scale first; GeoLocation then projects the object's own coordinates with them, so it relies on
// that step having run. For many ghosts under one parent, GhostPlacement holds the shared values
// and one overload does both steps at once.
void SetWorldPosition(GameObject& object, glm::vec3 world) {
    GameObject* parent = object.Parent();
    if (!parent) {
        object.GetTransform().LocalPosition = world;
        return;
    }
    const glm::mat4 inv = glm::inverse(parent->WorldMatrix());
    object.GetTransform().LocalPosition = glm::vec3(inv * glm::vec4(world, 1.0f));
}

// Keeps the nearest map above the object in gps, so the climb succeeds only once; a gps set
// beforehand wins.
MapNav* SetGeolocation::FindMap() {
    if (gps) return gps;
    for (GameObject* p = Owner().Parent(); p; p = p->Parent())
        if (auto* nav = p->GetComponent<MapNav>()) return gps = nav;
    return nullptr;
}

void SetGeolocation::OnEnable() {
    // The pointer is cleared before use, so a later enable takes the ordinary path and does not
    // read a placement that may be gone.
    if (const GhostPlacement* placement = std::exchange(PlaceOnEnable, nullptr)) {
        EditorGeoLocation(*placement);
        return;
    }
    if (MapNav* nav = FindMap()) mapScale = nav->mapScale;
    EditorGeoLocation();
}

void SetGeolocation::EditorGeoLocation() {
    MapNav* nav = FindMap();
    if (!nav) return;
    if (IsGhost) {
        fixLat = nav->fixLat;
        fixLon = nav->fixLon;
    } else {
        fixLat = nav->userLat;
        fixLon = nav->userLon;
    }
    mapScale = nav->mapScale;
    const glm::vec2 ref = geo::PlacementProjection(fixLon, fixLat, mapScale);
    initX = ref.x;
    initZ = ref.y;
    GeoLocation();
}

GhostPlacement GhostPlacement::Under(const GameObject& parent) {
    GhostPlacement p;
    p.Parent = &parent;
    for (const GameObject* o = &parent; o && !p.Map; o = o->Parent())
        p.Map = o->GetComponent<MapNav>();
    if (!p.Map) return p;
    p.FixLat = p.Map->fixLat;
    p.FixLon = p.Map->fixLon;
    p.MapScale = p.Map->mapScale;
    p.Reference = geo::PlacementProjection(p.FixLon, p.FixLat, p.MapScale);
    p.Plane = p.Map->Owner().WorldPosition();
    // A snapshot: if the parent or the map moves, make a new placement.
    p.ParentInverse = glm::inverse(parent.WorldMatrix());
    p.ZoomLat = p.Map->zoomLat;
    return p;
}

void SetGeolocation::EditorGeoLocation(const GhostPlacement& placement) {
    MapNav* nav = FindMap();
    // The shared values hold only for a ghost directly under that parent and map. A placement
    // without a map also ends up here.
    if (!nav || nav != placement.Map || !IsGhost || Owner().Parent() != placement.Parent) {
        EditorGeoLocation();
        return;
    }
    // EditorGeoLocation, GeoLocation and WGS84toWebMercator in one, in their order.
    fixLat = placement.FixLat;
    fixLon = placement.FixLon;
    mapScale = placement.MapScale;
    initX = placement.Reference.x;
    initZ = placement.Reference.y;
    const glm::vec2 p = geo::PlacementProjection(lon, lat, mapScale);
    glm::vec3 out{p.x - initX, 1.15f, p.y - initZ};
    out.x += placement.Plane.x;
    out.z += placement.Plane.z;
    if (IsBaitedGhost) out.y = 1.3f;
    if (IsGamer) out.y = 1.29f;
    Owner().GetTransform().LocalPosition =
        glm::vec3(placement.ParentInverse * glm::vec4(out, 1.0f));
    if (placement.ZoomLat) Owner().GetTransform().LocalScale = glm::vec3(0.07f);
}

void SetGeolocation::GeoLocation() {
    SetWorldPosition(Owner(), WGS84toWebMercator(lon, lat, 0.0f));
    if (gps && gps->zoomLat) Owner().GetTransform().LocalScale = glm::vec3(0.07f);
}

glm::vec3 SetGeolocation::WGS84toWebMercator(float _lon, float _lat, float) const {
    const glm::vec2 p = geo::PlacementProjection(_lon, _lat, mapScale);
    glm::vec3 out{p.x - initX, 1.15f, p.y - initZ};
    // Ghosts follow the map plane: projected x 5, initX 3 and plane x 10 give 12; another object
    // gets 2.
    if (IsGhost && gps) {
        const glm::vec3 plane = gps->Owner().WorldPosition();
        out.x += plane.x;
        out.z += plane.z;
    }
    if (IsBaitedGhost) out.y = 1.3f;
    // Tested last, so an object with both flags gets 1.29.
    if (IsGamer) out.y = 1.29f;
    return out;
}

} // namespace skv
