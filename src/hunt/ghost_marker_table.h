// The ghost markers of a map, kept with them on the map object: a table from
// a ghost's ID to its marker, the marker's components and the distance its
// label shows, so a feed pass finds a marker without searching the map and
// writes a label only when its text changes; and a pool of ready copies of
// the marker template, made a few a frame, so that a large list does not
// stall the frame that places it.
#pragma once

#include "engine/scene/component.h"
#include "engine/scene/scene_refs.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skv {

class GameObject;
class SetBaited;
class SetGeolocation;
class Text;

struct GhostMarker {
    static constexpr int64_t kNoLabel = std::numeric_limits<int64_t>::min();
    static constexpr size_t kShortId = 40;

    // The ID is compared with each list's on every pass: one of up to
    // kShortId characters is also kept here, beside the rest of the entry.
    bool Is(std::string_view id) const {
        if (ShortLength > 0)
            return id.size() == ShortLength && id == std::string_view(Short.data(), ShortLength);
        return id == ID;
    }

    std::string ID;
    std::array<char, kShortId> Short{};
    uint8_t ShortLength = 0;      // 0: the ID is longer (or empty)
    GameObject* Marker = nullptr; // null: a free slot
    SetGeolocation* Geo = nullptr;
    SetBaited* Labels = nullptr;
    Text* Distance = nullptr;  // the distance label, SetBaited's
    int64_t Metres = kNoLabel; // what the distance label shows
    int Shown = -1;            // what the status labels show (SetBaited::Shown)
};

// The table itself. Each entry's SetBaited points back at it, so that a
// marker leaves the table however it goes; the table, when it goes first,
// lets go of them.
class GhostMarkerIndex {
public:
    GhostMarkerIndex() = default;
    GhostMarkerIndex(const GhostMarkerIndex&) = delete;
    GhostMarkerIndex& operator=(const GhostMarkerIndex&) = delete;
    ~GhostMarkerIndex();

    // The entry of a ghost: first where the ghost stood in the previous list
    // (one text compare), else by its ID. Null when it has none. The entry
    // lasts until the next Add, Forget or Clear.
    GhostMarker* Find(const std::string& id, size_t position);
    // A marker named with its ghost's ID joins the table (it needs SetBaited);
    // its components are looked up unless given.
    GhostMarker* Add(GameObject& marker, size_t position);
    GhostMarker* Add(GameObject& marker, size_t position, SetGeolocation* geo, SetBaited* labels);
    void Forget(const std::string& id);
    void Clear();
    // A SetBaited that goes takes its entry with it; one that shows other
    // labels says so.
    void Release(uint32_t slot, const SetBaited* labels);
    void NoteShown(uint32_t slot, const SetBaited* labels, int shown);
    size_t Count() const { return byId_.size(); }
    // At city scale a pass's markers no longer fit in the caches: a pass asks
    // for an entry well ahead of its use, and for what the entry points at a
    // little later, so the loads overlap instead of stalling one by one.
    void PrefetchEntry(size_t position) const;
    void PrefetchMarker(size_t position) const;
    // Room for `count` markers, so a large first list rehashes nothing.
    void Reserve(size_t count) { byId_.reserve(count); }

private:
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    void Free(uint32_t slot);

    std::deque<GhostMarker> slots_; // stay where they are: byId_ keys are their IDs
    std::vector<uint32_t> free_;
    std::unordered_map<std::string_view, uint32_t> byId_;
    std::vector<uint32_t> byPosition_; // list position -> slot, from the previous lists
};

class GhostMarkerTable final : public Component {
public:
    SKV_COMPONENT(GhostMarkerTable)
    GhostMarkerTable();
    // A copy keeps the settings and starts empty.
    GhostMarkerTable(const GhostMarkerTable& other);
    GhostMarkerTable& operator=(const GhostMarkerTable&) = delete;

    // The marker template the pool copies before the first pass names one,
    // and an inactive object the copies wait under (made at the scene's root
    // when the scene gives none).
    SceneRefs Refs{SceneRefs::Optional("Template"), SceneRefs::Optional("Pool")};
    const SceneRefs* References() const override { return &Refs; }
    // Settings (scene content).
    int Spares = 1024;       // copies the pool keeps ready
    int MaxSpares = 4096;    // ... raised to the most one frame took, up to this
    int SparesPerFrame = 64; // copies made per frame at most

    // The map's table; added to the map when the scene gave it none.
    static GhostMarkerTable& Of(GameObject& map);

    GhostMarkerIndex& Index() { return *index_; }

    // A copy of the marker template with the components the pass uses.
    struct Copy {
        GameObject* Marker = nullptr;
        SetGeolocation* Geo = nullptr;
        SetBaited* Labels = nullptr;
    };
    // A copy of `pref` under `map`, from the pool when it holds copies of
    // that template: tagged, and set up by `prepare` before it wakes under
    // the map (as a copy made there would be set up after waking).
    Copy Take(const GameObject& pref, GameObject& map,
              const std::function<void(const Copy&)>& prepare);
    size_t SpareCount() const { return spares_.size(); }

    void Update(float dt) override;
    void OnDestroy() override;

private:
    static constexpr size_t kChunk = 8; // copies under one holder child: few, so not indexed
    bool PoolAlive() const { return poolAlive_ && *poolAlive_; }
    GameObject* Pool();
    void ResetPool(const GameObject& pref);
    void MakeSpare(const GameObject& pref);
    Copy Parts(GameObject& marker) const;

    std::unique_ptr<GhostMarkerIndex> index_;
    std::deque<GameObject*> spares_; // in the order they were made
    const GameObject* sparesOf_ = nullptr;
    // Where the template's SetGeolocation and SetBaited sit among its
    // components: its copies have them in the same places.
    int geoAt_ = -1;
    int labelsAt_ = -1;
    std::string spareTag_;
    GameObject* pool_ = nullptr;
    std::shared_ptr<bool> poolAlive_;
    GameObject* chunk_ = nullptr; // the holder child being filled
    // Holders emptied by takes, filled again before new ones are made:
    // destroying them one by one would cost the pool's whole child list each.
    std::vector<GameObject*> emptyChunks_;
    size_t target_ = 0;
    size_t takenThisFrame_ = 0;
};

} // namespace skv
