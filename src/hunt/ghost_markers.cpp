// Ghosts on the map: one pass of a feed list over the markers (found through
// the map's marker table, so a pass stays linear and touches little), the
// marker look-ups by name and the flatness check while tracking.
#include "core/connection.h"

#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/sensors/sensors.h"
#include "engine/ui/widgets.h"
#include "hunt/ghost_marker_table.h"
#include "hunt/set_baited.h"
#include "hunt/tracking_dialogs.h"
#include "map/geo.h"
#include "map/map_nav.h"
#include "map/set_geolocation.h"
#include "net/outbound.h"

#include <algorithm>
#include <cmath>

namespace skv {

namespace {

// At rest a tilt of about 24 degrees around one axis reaches this, since sin(23.6°) is roughly
// 0.4.
constexpr float kFlatLimit = 0.4f; // g, on x or y

// The path for a marker without a table entry: no metres are remembered for it, so each call
// writes the label. Without a SetBaited nothing is written.
void SetDistanceLabel(GameObject& marker, double metres) {
    if (auto* labels = marker.GetComponent<SetBaited>()) labels->SetDistance(metres);
}

// Doomed markers leave the name index at once, so a list applied in the same
// frame creates fresh markers instead of moving ones about to vanish.
void Doom(Scene& scene, GameObject& marker) {
    // The changed name no longer equals the ghost's ID, so a look-up by that ID misses this child
    // for as long as it still hangs under the map.
    marker.SetName(marker.Name() + "\x1f"
                                   "removed");
    scene.Destroy(marker);
}

} // namespace

GameObject* Connection::GetMarker(const std::string& name) const {
    auto it = refs_.find("map");
    return it == refs_.end() ? nullptr : it->second->FindChildOrNull(name);
}

// Takes LockCheckGhosts itself; GetAzureTable calls it for a "C" record without holding that lock.
// A name with no marker changes nothing.
void Connection::RemoveMarker(const std::string& name) {
    std::lock_guard lock(Locks.LockCheckGhosts);
    GameObject* marker = GetMarker(name);
    if (!marker) return;
    // The entry holds its own copy of the ID, so renaming the marker would not hide it from the
    // table. It is forgotten first, or Find could still hand out the doomed marker.
    if (auto* table = marker->Parent()->GetComponent<GhostMarkerTable>())
        table->Index().Forget(name);
    Doom(GetScene(), *marker);
}

// Removes all children of the map, not just ghost markers, apart from those already awaiting
// destruction. The table is emptied first so that no entry points at a doomed marker.
void Connection::RemoveAllMarkers() {
    GameObject* mapObject = Ref("map");
    if (!mapObject) return;
    if (auto* table = mapObject->GetComponent<GhostMarkerTable>()) table->Index().Clear();
    // The children are copied out first, so the walk does not depend on how the child list changes
    // while they are destroyed.
    std::vector<GameObject*> children;
    for (size_t i = 0; i < mapObject->ChildCount(); ++i) children.push_back(&mapObject->Child(i));
    for (GameObject* child : children)
        if (!child->IsPendingDestroy()) Doom(GetScene(), *child);
}

// Places the map's geolocated children again, shows the baits and lets feed passes work again by
// clearing DontCreateGhosts. It makes no markers itself; the next GetAzureTable does.
void Connection::CheckGhosts() {
    {
        // Held for the walk over the children and released before the calls that follow the block.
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

// Later passes stop before they touch a marker, though they still reset FoundGhostIntrack and y.
// CheckGhosts lifts this.
void Connection::DontCheckGhosts() { Ghosts.DontCreateGhosts = true; }

// The first record with the ID decides. The distance is cut to whole metres (57.9 gives 57) and is
// set even when the result is false; a ghost that is not listed gives 0 and false.
bool Connection::IsGhostTrappedOrInBattle(const std::string& ghost_id, int& distance) {
    std::lock_guard lock(Locks.lkfiltered_list);
    for (const JsonLocations& r : Ghosts.filtered_list) {
        if (r.ID != ghost_id) continue;
        distance =
            static_cast<int>(distanceF(r.Lt, r.Ln, Location.userGPS.Lat, Location.userGPS.Lng));
        // "IV" alone does not count here, although the feed pass shows the battle label for it as
        // well as for "IVT".
        return r.ST == "T" || r.ST == "IVT";
    }
    distance = 0;
    return false;
}

// Besides answering, it updates the notice, Battle.NotFlatMobile and, when flat, the compass
// heading. Without an accelerometer the default reading has x and y at 0, so the check passes.
bool Connection::FlatnessCheck() {
    glm::vec3 a{0.0f, 0.0f, -1.0f};
    if (GetScene().HasServices() && GetScene().GetServices().Sensors &&
        GetScene().GetServices().Sensors->Accel)
        a = GetScene().GetServices().Sensors->Accel->Acceleration();
    GameObject* notice =
        refs_.contains("MobileNotFlatPanel") ? refs_.at("MobileNotFlatPanel") : nullptr;
    // Each axis is tested alone and z not at all: x = 0.5 fails, while x = 0.3 with y = 0.3
    // passes. Exactly 0.4 still counts as flat.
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

// Applies one feed list to the map: each record removes, hides, creates or moves the marker of its
// ID, and the tracked ghost may start an encounter. Inside the loop "continue" finishes a record,
// whereas "return" ends the whole pass, leaving later records unapplied and skipping the check
// after the loop.
void Connection::GetAzureTable(const std::vector<JsonLocations>& list) {
    if (Battle.BattleSceneRunning) return;
    Ghosts.FoundGhostIntrack = false;
    Ghosts.y = 0.0;
    if (Ghosts.DontCreateGhosts) return;
    ++Ghosts.PassesRun;
    try {
        GameObject* mapObject = Ref("map");
        GameObject* pref = Ref("GhostPref");
        // Caught at the end of this method, so a scene without these objects costs a log line and
        // the pass.
        if (!mapObject || !pref) throw std::runtime_error("no map or ghost template in the scene");
        // What does not change within a pass is read once: the markers'
        // table, the placement under the map, the player, the baits.
        GhostMarkerTable& table = GhostMarkerTable::Of(*mapObject);
        GhostMarkerIndex& index = table.Index();
        const GhostPlacement placement = GhostPlacement::Under(*mapObject);
        // With 300 entries and a list of 500, the index gets room for 500 and the child list for
        // 200 more than it has.
        if (index.Count() < list.size()) {
            index.Reserve(list.size());
            mapObject->ReserveChildren(mapObject->ChildCount() + list.size() - index.Count());
        }
        // The ghosts held by the player's own working baits.
        std::vector<std::pair<std::string, glm::vec2>> heldAt;
        std::string myName;
        if (Player.Gamer) {
            // The lock covers just this copying; the loop below works from heldAt. If two baits
            // name the same ghost, the first one is kept.
            std::lock_guard lock(Locks.LockBait);
            for (const Bait& b : Player.Gamer->Baits)
                if (b.BaitStatus == "Operational" && b.CapturedGhostId &&
                    std::none_of(heldAt.begin(), heldAt.end(),
                                 [&](const auto& h) { return h.first == *b.CapturedGhostId; }))
                    heldAt.emplace_back(*b.CapturedGhostId, glm::vec2{b.Lat, b.Lng});
            myName = Player.Gamer->GamerName.value_or("");
        }
        // The pointer leads into heldAt, which must therefore stay unchanged for the rest of the
        // pass.
        auto heldBy = [&](const std::string& id) -> const glm::vec2* {
            for (const auto& [ghost, at] : heldAt)
                if (ghost == id) return &at;
            return nullptr;
        };
        const UserGPSPosition& me = Location.userGPS;
        const geo::DistanceFrom fromMe(me.Lat, me.Lng);
        GameObject* arrow = refs_.contains("Arrow") ? refs_.at("Arrow") : nullptr;
        auto turnArrow = [&](const JsonLocations& r) {
            Ghosts.angle = -UpdateCompass3(me.Lat, me.Lng, r.Lt, r.Ln, 0.0);
            if (arrow)
                arrow->GetTransform().LocalRotation =
                    EulerDegrees(90.0f, 0.0f, static_cast<float>(Ghosts.angle));
        };
        // The distance label, written only when its text changes.
        auto label = [&](GhostMarker* e, GameObject& marker) {
            // Ghosts.y is already truncated, so the cast drops no fraction. A new entry holds
            // kNoLabel, which no distance equals, so its first label is always written.
            const auto metres = static_cast<int64_t>(Ghosts.y);
            if (!e) return SetDistanceLabel(marker, Ghosts.y);
            if (e->Metres == metres) return;
            if (e->Distance) SetBaited::WriteDistance(*e->Distance, Ghosts.y);
            e->Metres = metres;
        };
        const auto lying = EulerDegrees(90.0f, 0.0f, 0.0f); // a new marker faces up
        auto create = [&](const std::string& id, size_t position, float lat, float lon,
                          float height, bool baited) {
            // The callback runs before the copy joins the map, so name, position and flags are set
            // by the time it wakes.
            const auto copy = table.Take(*pref, *mapObject, [&](const GhostMarkerTable::Copy& c) {
                GameObject& m = *c.Marker;
                m.SetName(id);
                m.SetActive(true);
                auto& t = m.GetTransform();
                t.LocalPosition.y = height;
                t.LocalRotation = lying;
                if (SetGeolocation* geo = c.Geo) {
                    geo->lat = lat;
                    geo->lon = lon;
                    geo->IsGhost = true;
                    geo->IsBaitedGhost = baited;
                    if (placement.Map) geo->gps = placement.Map; // what it would look up
                    // This points at a local of the pass and must not outlive it; the exchange
                    // after Take clears it if waking did not.
                    geo->PlaceOnEnable = &placement;             // placed as it wakes
                }
            });
            // Null when the copy has no SetBaited; label then takes the path without an entry.
            GhostMarker* e = index.Add(*copy.Marker, position, copy.Geo, copy.Labels);
            // A copy that did not wake (a hidden map) is placed here.
            if (copy.Geo && std::exchange(copy.Geo->PlaceOnEnable, nullptr))
                copy.Geo->EditorGeoLocation(placement);
            label(e, *copy.Marker);
        };
        auto place = [&](GhostMarker* e, GameObject& marker, float lat, float lon, bool baited) {
            if (SetGeolocation* geo = e ? e->Geo : marker.GetComponent<SetGeolocation>()) {
                geo->lat = lat;
                geo->lon = lon;
                geo->IsGhost = true;
                geo->IsBaitedGhost = baited;
                geo->EditorGeoLocation(placement);
            }
            label(e, marker);
        };
        const bool tracking = Battle.TrackGhost;
        // Records without an ID share this empty string, so id can be a reference and no string is
        // copied per record.
        static const std::string kNoId;
        constexpr size_t kEntryAhead = 16, kMarkerAhead = 8;
        for (size_t i = 0; i < list.size(); ++i) {
            // At i = 0 this asks for entry 16 and the next line for the marker of entry 8. Entry
            // 16 is thus requested eight records before its pointers are read.
            index.PrefetchEntry(i + kEntryAhead);
            index.PrefetchMarker(i + kMarkerAhead);
            const JsonLocations& r = list[i];
            const std::string& id = r.ID ? *r.ID : kNoId;
            // A tracked ghost that closes never sets FoundGhostIntrack here, so the check after
            // the loop can end the tracking.
            if (r.ST == "C") {
                RemoveMarker(id);
                continue;
            }
            // The label and the range test both use this whole number: at 57.9 m the label gets
            // 57, and a RadarRange of 57 still includes the ghost.
            Ghosts.y = std::trunc(static_cast<double>(fromMe.To(r.Lt, r.Ln))); // distanceF
            const glm::vec2* held = heldAt.empty() ? nullptr : heldBy(id);
            // The table knows the markers the passes made (RemoveMarker and
            // RemoveAllMarkers keep it, a destroyed marker leaves it); one made
            // some other way, or moved off the map, is found by name and joins it.
            GhostMarker* e = index.Find(id, i);
            // Such an entry is dropped, and the name search below decides whether the map has
            // another marker for the ID.
            if (e && (e->Marker->IsPendingDestroy() || e->Marker->Parent() != mapObject)) {
                index.Forget(id);
                e = nullptr;
            }
            GameObject* marker = e ? e->Marker : mapObject->FindChildOrNull(id);
            // Add may refuse a marker without SetBaited. Then e stays null, and the code below
            // reads the components from the marker itself.
            if (marker && !e) e = index.Add(*marker, i);
            const bool isTracked = tracking && id == Tracking.GhostInTrack.GhostId;
            if (held) {
                // Held by the player's bait: drawn at the bait, never out of range.
                const glm::vec2 bait = *held;
                if (!marker) {
                    create(id, i, bait.x, bait.y, 1.7f, true);
                    continue;
                }
                marker->SetActive(true);
                // Drawn above the bait that holds it, like a marker made there.
                place(e, *marker, bait.x, bait.y, true);
                if (!tracking || Battle.HasVisual) continue;
                // A tilted phone ends the pass here, before the check after the loop, so tilting
                // alone does not count as losing the ghost.
                if (!FlatnessCheck()) return;
                if (!isTracked) continue;
                turnArrow(r);
                Tracking.GhostInTrack.GhostDistanceFromGamer = Ghosts.y;
                if (Battle.BundleReady && !Tracking.GhostInTrack.AnimationPlan.empty()) {
                    SendToGameServer(outbound::SkelvoraCharacterDownloadSucess());
                    Battle.HasVisual = true;
                    Battle.SceneType = BattleSceneType::BadGhost;
                    GamerHasVisual(r.ST.value_or(""));
                    return;
                }
                Ghosts.FoundGhostIntrack = true;
                continue;
            }
            // Out of range the marker is hidden but keeps its entry, so it can be shown again
            // without a new copy. Its label and position wait until then.
            if (Ghosts.y > Ghosts.RadarRange) {
                if (marker && marker->ActiveSelf()) marker->SetActive(false);
                continue;
            }
            if (!marker) {
                // While tracking, ghosts that have no marker yet are not added.
                if (!tracking)
                    create(id, i, static_cast<float>(r.Lt), static_cast<float>(r.Ln), -1.0f, false);
                continue;
            }
            place(e, *marker, static_cast<float>(r.Lt), static_cast<float>(r.Ln), false);
            if (SetBaited* labels = e ? e->Labels : marker->GetComponent<SetBaited>()) {
                // A ghost whose GR is the player's own name gets neither the baited nor the battle
                // text. An empty player name matches nobody.
                const bool mine = r.GR && *r.GR == myName && !myName.empty();
                // The entry knows what the labels show: most passes change nothing.
                const int shows = e ? e->Shown : -1;
                if (r.ST == "T") {
                    if (!mine && shows != SetBaited::kBaited) labels->ShowBaitedText();
                } else if (r.ST == "IVT" || r.ST == "IV") {
                    if (!mine && shows != SetBaited::kBattle) labels->ShowBattleText();
                } else if (shows != SetBaited::kNone) {
                    labels->HideAllText();
                }
            }
            if (!tracking || Battle.HasVisual) {
                marker->SetActive(true);
                continue;
            }
            if (!FlatnessCheck()) return;
            // Other ghosts have been moved and labelled by now, but while tracking their
            // visibility is left as it was.
            if (!isTracked) continue;
            Tracking.GhostInTrack.GhostDistanceFromGamer = Ghosts.y;
            marker->SetActive(true);
            // The encounter needs a loaded bundle, an animation plan and a ghost that is not "T".
            // Until then the ghost counts as found and the arrow turns towards it.
            if (!Tracking.GhostInTrack.AnimationPlan.empty() && Ghosts.y <= Ghosts.RadarRange &&
                Battle.BundleReady && r.ST != "T") {
                Battle.HasVisual = true;
                Battle.SceneType = BattleSceneType::BadGhost;
                GamerHasVisual(r.ST.value_or(""));
                return;
            }
            Ghosts.FoundGhostIntrack = true;
            turnArrow(r);
        }
        // Reached when the loop ran to its end: the tracked ghost was closed, out of range,
        // without a marker or absent from the list, so tracking is undone and the player told.
        if (Battle.EnterBattle && Battle.TrackGhost && !Ghosts.FoundGhostIntrack &&
            !Battle.HasVisual) {
            UndoTrackGhost();
            ShowTrackingDialog(*this, DialogKind::CombatOver);
        }
    } catch (const std::exception& e) {
        // Markers handled before the exception keep their new state; the remaining records wait
        // for another pass.
        SKV_LOG_ERROR("Error in tableAzure:{}", e.what());
    }
}

} // namespace skv
