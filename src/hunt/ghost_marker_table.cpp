// GhostMarkerTable: the ID table of a map's ghost markers and their pool.
#include "hunt/ghost_marker_table.h"

#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "hunt/set_baited.h"
#include "map/set_geolocation.h"

#include <algorithm>
#include <utility>

namespace skv {

namespace {

// On the pool's object: says when it is gone, so the table never reaches
// into a destroyed pool.
class GhostMarkerPool final : public Component {
public:
    SKV_COMPONENT(GhostMarkerPool)
    GhostMarkerPool() = default;
    GhostMarkerPool(const GhostMarkerPool&) : Alive(std::make_shared<bool>(true)) {}
    GhostMarkerPool& operator=(const GhostMarkerPool&) = delete;
    ~GhostMarkerPool() override { *Alive = false; }
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};

} // namespace

GhostMarkerIndex::~GhostMarkerIndex() {
    for (const GhostMarker& e : slots_)
        if (e.Marker && e.Labels) e.Labels->TrackIn(nullptr, 0);
}

GhostMarker* GhostMarkerIndex::Find(const std::string& id, size_t position) {
    if (position < byPosition_.size()) {
        const uint32_t slot = byPosition_[position];
        if (slot != kNone && slots_[slot].Marker && slots_[slot].Is(id)) return &slots_[slot];
    }
    const auto it = byId_.find(id);
    if (it == byId_.end()) return nullptr;
    if (position >= byPosition_.size()) byPosition_.resize(position + 1, kNone);
    byPosition_[position] = it->second;
    return &slots_[it->second];
}

void GhostMarkerIndex::PrefetchEntry(size_t position) const {
    if (position >= byPosition_.size()) return;
    const uint32_t slot = byPosition_[position];
    if (slot == kNone) return;
    const char* e = reinterpret_cast<const char*>(&slots_[slot]);
    __builtin_prefetch(e);
    __builtin_prefetch(e + sizeof(GhostMarker) - 1);
}

void GhostMarkerIndex::PrefetchMarker(size_t position) const {
    if (position >= byPosition_.size()) return;
    const uint32_t slot = byPosition_[position];
    if (slot == kNone) return;
    const GhostMarker& e = slots_[slot];
    if (!e.Marker) return;
    // The marker's flags, parent and transform; its placement; its label.
    const char* m = reinterpret_cast<const char*>(e.Marker);
    __builtin_prefetch(m + 64);
    __builtin_prefetch(m + 128, 1);
    __builtin_prefetch(e.Geo, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(e.Geo) + 64, 1);
    __builtin_prefetch(e.Distance, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(e.Distance) + 64, 1);
}

GhostMarker* GhostMarkerIndex::Add(GameObject& marker, size_t position) {
    return Add(marker, position, marker.GetComponent<SetGeolocation>(),
               marker.GetComponent<SetBaited>());
}

GhostMarker* GhostMarkerIndex::Add(GameObject& marker, size_t position, SetGeolocation* geo,
                                   SetBaited* labels) {
    if (!labels) return nullptr; // nothing would tell the table when it goes
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    GhostMarker& e = slots_[slot];
    e.ID = marker.Name(); // before its view becomes a key
    if (!e.ID.empty() && e.ID.size() <= GhostMarker::kShortId) {
        std::copy(e.ID.begin(), e.ID.end(), e.Short.begin());
        e.ShortLength = static_cast<uint8_t>(e.ID.size());
    }
    e.Marker = &marker;
    e.Geo = geo;
    e.Labels = labels;
    e.Distance = labels->DistanceLabel();
    e.Metres = GhostMarker::kNoLabel;
    e.Shown = labels->Shown();
    if (auto [it, added] = byId_.emplace(e.ID, slot); !added) {
        // The ID had an entry (the passes look first, so rarely): this one
        // replaces it, keyed by its own copy of the ID.
        const uint32_t old = it->second;
        byId_.erase(it);
        Free(old);
        byId_.emplace(e.ID, slot);
    }
    labels->TrackIn(this, slot);
    if (position >= byPosition_.size()) byPosition_.resize(position + 1, kNone);
    byPosition_[position] = slot;
    return &e;
}

void GhostMarkerIndex::Free(uint32_t slot) {
    GhostMarker& e = slots_[slot];
    if (e.Labels) e.Labels->TrackIn(nullptr, 0); // a live marker: it leaves the table
    e = GhostMarker{};
    free_.push_back(slot);
}

void GhostMarkerIndex::Forget(const std::string& id) {
    const auto it = byId_.find(id);
    if (it == byId_.end()) return;
    const uint32_t slot = it->second;
    byId_.erase(it); // while its key, the entry's ID, is still there
    Free(slot);
}

void GhostMarkerIndex::Clear() {
    for (const GhostMarker& e : slots_)
        if (e.Marker && e.Labels) e.Labels->TrackIn(nullptr, 0);
    slots_.clear();
    free_.clear();
    byId_.clear();
    byPosition_.clear();
}

void GhostMarkerIndex::Release(uint32_t slot, const SetBaited* labels) {
    if (slot >= slots_.size() || !slots_[slot].Marker || slots_[slot].Labels != labels) return;
    byId_.erase(slots_[slot].ID);
    slots_[slot].Labels = nullptr; // going: not to be told
    Free(slot);
}

void GhostMarkerIndex::NoteShown(uint32_t slot, const SetBaited* labels, int shown) {
    if (slot < slots_.size() && slots_[slot].Labels == labels) slots_[slot].Shown = shown;
}

GhostMarkerTable::GhostMarkerTable() : index_(std::make_unique<GhostMarkerIndex>()) {}

GhostMarkerTable::GhostMarkerTable(const GhostMarkerTable& other)
    : Component(other), Refs(other.Refs), Spares(other.Spares), MaxSpares(other.MaxSpares),
      SparesPerFrame(other.SparesPerFrame), index_(std::make_unique<GhostMarkerIndex>()) {}

GhostMarkerTable& GhostMarkerTable::Of(GameObject& map) {
    if (auto* table = map.GetComponent<GhostMarkerTable>()) return *table;
    return map.AddComponent<GhostMarkerTable>();
}

GameObject* GhostMarkerTable::Pool() {
    if (PoolAlive()) return pool_;
    // The pool went (or never was): so did every copy in it.
    spares_.clear();
    chunk_ = nullptr;
    emptyChunks_.clear();
    pool_ = Refs.Find(*this, "Pool");
    if (!pool_) {
        pool_ = &GetScene().CreateObject("GhostMarkerPool");
        pool_->SetActive(false);
    }
    auto* holder = pool_->GetComponent<GhostMarkerPool>();
    if (!holder) holder = &pool_->AddComponent<GhostMarkerPool>();
    poolAlive_ = holder->Alive;
    return pool_;
}

void GhostMarkerTable::ResetPool(const GameObject& pref) {
    if (PoolAlive())
        for (GameObject* spare : spares_) GetScene().Destroy(*spare);
    spares_.clear();
    sparesOf_ = &pref;
    spareTag_ = pref.Tag();
    geoAt_ = labelsAt_ = -1;
    for (size_t i = 0; i < pref.ComponentCount(); ++i) {
        const std::string_view type = pref.ComponentAt(i).TypeName();
        if (type == SetGeolocation::kTypeName && geoAt_ < 0) geoAt_ = static_cast<int>(i);
        if (type == SetBaited::kTypeName && labelsAt_ < 0) labelsAt_ = static_cast<int>(i);
    }
    target_ = std::max(target_, static_cast<size_t>(std::max(Spares, 0)));
}

void GhostMarkerTable::MakeSpare(const GameObject& pref) {
    GameObject* pool = Pool();
    // Copies wait in small groups: one under the pool each would make taking
    // one (from the front) shift all the rest.
    if (!chunk_ || chunk_->ChildCount() >= kChunk) {
        if (!emptyChunks_.empty()) {
            chunk_ = emptyChunks_.back();
            emptyChunks_.pop_back();
        } else {
            chunk_ = &GetScene().CreateObject("Chunk", pool);
        }
    }
    // Out of the tag index until it is a marker.
    GameObject& spare = GetScene().Instantiate(pref, *chunk_, [](GameObject& g) { g.SetTag(""); });
    // Its labels are found now, in a quiet frame, not by the list that takes it.
    if (SetBaited* labels = Parts(spare).Labels) labels->DistanceLabel();
    spares_.push_back(&spare);
}

GhostMarkerTable::Copy GhostMarkerTable::Parts(GameObject& marker) const {
    Copy copy;
    copy.Marker = &marker;
    // A copy has the template's components in the template's order.
    if (geoAt_ >= 0)
        copy.Geo = static_cast<SetGeolocation*>(&marker.ComponentAt(static_cast<size_t>(geoAt_)));
    if (labelsAt_ >= 0)
        copy.Labels = static_cast<SetBaited*>(&marker.ComponentAt(static_cast<size_t>(labelsAt_)));
    return copy;
}

GhostMarkerTable::Copy GhostMarkerTable::Take(const GameObject& pref, GameObject& map,
                                              const std::function<void(const Copy&)>& prepare) {
    if (&pref != sparesOf_ || !PoolAlive()) {
        Pool();
        ResetPool(pref);
    }
    ++takenThisFrame_;
    if (spares_.empty()) {
        // None ready: made straight under the map, prepared before it joins.
        Copy copy;
        GetScene().Instantiate(pref, map, [&](GameObject& made) {
            copy = Parts(made);
            prepare(copy);
        });
        return copy;
    }
    Copy copy = Parts(*spares_.front());
    spares_.pop_front();
    GameObject* holder = copy.Marker->Parent();
    copy.Marker->SetTag(spareTag_);
    prepare(copy);
    copy.Marker->SetParent(map); // wakes as Instantiate under the map would wake it
    if (holder != chunk_ && holder->ChildCount() == 0) emptyChunks_.push_back(holder);
    return copy;
}

void GhostMarkerTable::Update(float) {
    // A frame that took many says how many the next big list may take.
    const size_t cap = static_cast<size_t>(std::max(MaxSpares, 0));
    target_ = std::max(
        {target_, std::min(takenThisFrame_, cap), static_cast<size_t>(std::max(Spares, 0))});
    // A frame that took copies had a list's work already: the next quiet
    // one makes them again.
    const bool took = std::exchange(takenThisFrame_, 0) > 0;
    if (!sparesOf_ || !PoolAlive()) {
        const GameObject* pref = sparesOf_ ? sparesOf_ : Refs.Find(*this, "Template");
        if (!pref) return;
        Pool();
        ResetPool(*pref);
    }
    if (took) return;
    for (int made = 0; made < SparesPerFrame && spares_.size() < target_; ++made)
        MakeSpare(*sparesOf_);
}

void GhostMarkerTable::OnDestroy() {
    if (PoolAlive())
        for (GameObject* spare : spares_) GetScene().Destroy(*spare);
    spares_.clear();
}

} // namespace skv
