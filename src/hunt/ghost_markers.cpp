// Ghosts on the map: one pass of a feed list over the markers, the marker
// look-ups (through the map's name index, so a pass stays linear) and the
// flatness check while tracking.
#include "core/connection.h"

#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/sensors/sensors.h"
#include "engine/ui/widgets.h"
#include "hunt/set_baited.h"
#include "hunt/tracking_dialogs.h"
#include "map/geo.h"
#include "map/map_nav.h"
#include "map/set_geolocation.h"
#include "net/outbound.h"

#include <cmath>
#include <unordered_map>

namespace skv {

namespace {

constexpr float kFlatLimit = 0.4f; // g, on x or y

void SetDistanceLabel(GameObject& marker, double metres) {
    if (auto* labels = marker.GetComponent<SetBaited>()) labels->SetDistance(metres);
}

// Doomed markers leave the name index at once, so a list applied in the same
// frame creates fresh markers instead of moving ones about to vanish.
void Doom(Scene& scene, GameObject& marker) {
    marker.SetName(marker.Name() + "\x1f"
                                   "removed");
    scene.Destroy(marker);
}

} // namespace

GameObject* Connection::GetMarker(const std::string& name) const {
    auto it = refs_.find("map");
    return it == refs_.end() ? nullptr : it->second->FindChildOrNull(name);
}

void Connection::RemoveMarker(const std::string& name) {
    std::lock_guard lock(Locks.LockCheckGhosts);
    if (GameObject* marker = GetMarker(name)) Doom(GetScene(), *marker);
}

void Connection::RemoveAllMarkers() {
    GameObject* mapObject = Ref("map");
    if (!mapObject) return;
    std::vector<GameObject*> children;
    for (size_t i = 0; i < mapObject->ChildCount(); ++i) children.push_back(&mapObject->Child(i));
    for (GameObject* child : children)
        if (!child->IsPendingDestroy()) Doom(GetScene(), *child);
}

void Connection::CheckGhosts() {
    {
        std::lock_guard lock(Locks.LockCheckGhosts);
        GameObject* mapObject = Ref("map");
        if (mapObject) {
            for (size_t i = 0; i < mapObject->ChildCount(); ++i) {
                GameObject& child = mapObject->Child(i);
                if (child.IsPendingDestroy()) continue;
                if (auto* geo = child.GetComponent<SetGeolocation>()) geo->EditorGeoLocation();
                if (child.Tag() == "Bait") child.SetActive(true);
            }
        }
    }
    EnableClickingMomoAndGoodMomo(false);
    Ghosts.DontCreateGhosts = false;
}

void Connection::DontCheckGhosts() { Ghosts.DontCreateGhosts = true; }

bool Connection::IsGhostTrappedOrInBattle(const std::string& ghost_id, int& distance) {
    std::lock_guard lock(Locks.lkfiltered_list);
    for (const JsonLocations& r : Ghosts.filtered_list) {
        if (r.ID != ghost_id) continue;
        distance =
            static_cast<int>(distanceF(r.Lt, r.Ln, Location.userGPS.Lat, Location.userGPS.Lng));
        return r.ST == "T" || r.ST == "IVT";
    }
    distance = 0;
    return false;
}

bool Connection::FlatnessCheck() {
    glm::vec3 a{0.0f, 0.0f, -1.0f};
    if (GetScene().HasServices() && GetScene().GetServices().Sensors &&
        GetScene().GetServices().Sensors->Accel)
        a = GetScene().GetServices().Sensors->Accel->Acceleration();
    GameObject* notice =
        refs_.contains("MobileNotFlatPanel") ? refs_.at("MobileNotFlatPanel") : nullptr;
    if (std::fabs(a.x) > kFlatLimit || std::fabs(a.y) > kFlatLimit) {
        if (notice) notice->SetActive(true);
        Battle.NotFlatMobile = true;
        return false;
    }
    if (notice && notice->ActiveSelf()) notice->SetActive(false);
    Battle.NotFlatMobile = false;
    GameObject* mapObject = Ref("map");
    if (MapNav* nav = mapObject ? mapObject->GetComponent<MapNav>() : nullptr)
        Ghosts.Heading = nav->GetCompassTrueHeading();
    return true;
}

void Connection::GetAzureTable(const std::vector<JsonLocations>& list) {
    if (Battle.BattleSceneRunning) return;
    Ghosts.FoundGhostIntrack = false;
    Ghosts.y = 0.0;
    if (Ghosts.DontCreateGhosts) return;
    ++Ghosts.PassesRun;
    try {
        GameObject* mapObject = Ref("map");
        GameObject* pref = Ref("GhostPref");
        if (!mapObject || !pref) throw std::runtime_error("no map or ghost template in the scene");
        // The ghosts held by the player's own working baits, read once.
        std::unordered_map<std::string, glm::vec2> heldAt;
        std::string myName;
        if (Player.Gamer) {
            std::lock_guard lock(Locks.LockBait);
            for (const Bait& b : Player.Gamer->Baits)
                if (b.BaitStatus == "Operational" && b.CapturedGhostId)
                    heldAt.try_emplace(*b.CapturedGhostId, glm::vec2{b.Lat, b.Lng});
            myName = Player.Gamer->GamerName.value_or("");
        }
        const UserGPSPosition& me = Location.userGPS;
        GameObject* arrow = refs_.contains("Arrow") ? refs_.at("Arrow") : nullptr;
        auto turnArrow = [&](const JsonLocations& r) {
            Ghosts.angle = -UpdateCompass3(me.Lat, me.Lng, r.Lt, r.Ln, 0.0);
            if (arrow)
                arrow->GetTransform().LocalRotation =
                    EulerDegrees(90.0f, 0.0f, static_cast<float>(Ghosts.angle));
        };
        auto create = [&](const std::string& id, float lat, float lon, float height,
                          bool baited) -> GameObject& {
            GameObject& marker = GetScene().Instantiate(*pref, *mapObject);
            marker.SetName(id);
            marker.SetActive(true);
            auto& t = marker.GetTransform();
            t.LocalPosition.y = height;
            t.LocalRotation = EulerDegrees(90.0f, 0.0f, 0.0f);
            if (auto* geo = marker.GetComponent<SetGeolocation>()) {
                geo->lat = lat;
                geo->lon = lon;
                geo->IsGhost = true;
                geo->IsBaitedGhost = baited;
                geo->EditorGeoLocation();
            }
            SetDistanceLabel(marker, Ghosts.y);
            return marker;
        };
        auto place = [&](GameObject& marker, float lat, float lon) {
            if (auto* geo = marker.GetComponent<SetGeolocation>()) {
                geo->lat = lat;
                geo->lon = lon;
                geo->IsGhost = true;
                geo->EditorGeoLocation();
            }
            SetDistanceLabel(marker, Ghosts.y);
        };
        const bool tracking = Battle.TrackGhost;
        static const std::string kNoId;
        for (const JsonLocations& r : list) {
            const std::string& id = r.ID ? *r.ID : kNoId;
            if (r.ST == "C") {
                RemoveMarker(id);
                continue;
            }
            Ghosts.y = std::trunc(static_cast<double>(distanceF(r.Lt, r.Ln, me.Lat, me.Lng)));
            const auto held = heldAt.find(id);
            GameObject* marker = GetMarker(id);
            const bool isTracked = tracking && id == Tracking.GhostInTrack.GhostId;
            if (held != heldAt.end()) {
                // Held by the player's bait: drawn at the bait, never out of range.
                const glm::vec2 bait = held->second;
                if (!marker) {
                    create(id, bait.x, bait.y, 1.7f, true);
                    continue;
                }
                marker->SetActive(true);
                // Drawn above the bait that holds it, like a marker made there.
                if (auto* geo = marker->GetComponent<SetGeolocation>()) geo->IsBaitedGhost = true;
                place(*marker, bait.x, bait.y);
                if (!tracking || Battle.HasVisual) continue;
                if (!FlatnessCheck()) return;
                if (!isTracked) continue;
                turnArrow(r);
                Tracking.GhostInTrack.GhostDistanceFromGamer = Ghosts.y;
                if (Battle.BundleReady && !Tracking.GhostInTrack.AnimationPlan.empty()) {
                    SendToGameServer(outbound::SkelvoraCharacterDownloadSucess());
                    // FIXME: GamerHasVisual(ST) opens the battle scene once it exists.
                    Battle.HasVisual = true;
                    Battle.SceneType = BattleSceneType::BadGhost;
                    return;
                }
                Ghosts.FoundGhostIntrack = true;
                continue;
            }
            if (Ghosts.y > Ghosts.RadarRange) {
                if (marker && marker->ActiveSelf()) marker->SetActive(false);
                continue;
            }
            if (!marker) {
                if (!tracking)
                    create(id, static_cast<float>(r.Lt), static_cast<float>(r.Ln), -1.0f, false);
                continue;
            }
            if (auto* geo = marker->GetComponent<SetGeolocation>()) geo->IsBaitedGhost = false;
            place(*marker, static_cast<float>(r.Lt), static_cast<float>(r.Ln));
            if (auto* labels = marker->GetComponent<SetBaited>()) {
                const bool mine = r.GR && *r.GR == myName && !myName.empty();
                if (r.ST == "T") {
                    if (!mine) labels->ShowBaitedText();
                } else if (r.ST == "IVT" || r.ST == "IV") {
                    if (!mine) labels->ShowBattleText();
                } else {
                    labels->HideAllText();
                }
            }
            if (!tracking || Battle.HasVisual) {
                marker->SetActive(true);
                continue;
            }
            if (!FlatnessCheck()) return;
            if (!isTracked) continue;
            Tracking.GhostInTrack.GhostDistanceFromGamer = Ghosts.y;
            marker->SetActive(true);
            if (!Tracking.GhostInTrack.AnimationPlan.empty() && Ghosts.y <= Ghosts.RadarRange &&
                Battle.BundleReady && r.ST != "T") {
                // FIXME: GamerHasVisual(ST) opens the battle once it exists.
                Battle.HasVisual = true;
                Battle.SceneType = BattleSceneType::BadGhost;
                return;
            }
            Ghosts.FoundGhostIntrack = true;
            turnArrow(r);
        }
        if (Battle.EnterBattle && Battle.TrackGhost && !Ghosts.FoundGhostIntrack &&
            !Battle.HasVisual) {
            UndoTrackGhost();
            ShowTrackingDialog(*this, DialogKind::CombatOver);
        }
    } catch (const std::exception& e) {
        SKV_LOG_ERROR("Error in tableAzure:{}", e.what());
    }
}

} // namespace skv
