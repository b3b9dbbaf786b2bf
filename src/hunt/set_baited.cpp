// SetBaited: which status label a ghost marker shows, and its distance.
#include "hunt/set_baited.h"

#include "engine/scene/game_object.h"
#include "engine/ui/widgets.h"
#include "hunt/ghost_marker_table.h"

#include <charconv>
#include <string>

namespace skv {

// Shows one status label of a ghost marker, or none, and writes its distance. Show skips a state
// already shown, and Find caches the labels per owner. A copy takes the cache along with its old
// owner, so Find searches again under the new one.
SetBaited::SetBaited(const SetBaited& other)
    : Component(other), labels_(other.labels_), labelsOf_(other.labelsOf_) {} // shows nothing yet

SetBaited::~SetBaited() {
    if (index_) index_->Release(slot_, this);
}

void SetBaited::TrackIn(GhostMarkerIndex* index, uint32_t slot) {
    index_ = index;
    slot_ = slot;
}

const SetBaited::Labels& SetBaited::Find() {
    if (labelsOf_ != &Owner()) {
        labelsOf_ = &Owner();
        labels_.Baited = Owner().FindChildOrNull("txtBaited");
        labels_.Battle = Owner().FindChildOrNull("txtBattle");
        GameObject* distance = Owner().FindChildOrNull("txtDistance");
        labels_.Distance = distance ? distance->GetComponent<Text>() : nullptr;
    }
    return labels_;
}

void SetBaited::Show(bool baited, bool battle) {
    const int state = baited ? kBaited : battle ? kBattle : kNone;
    // Both tests are needed: under a new owner even the same state must still reach the labels.
    if (labelsOf_ == &Owner() && shown_ == state) return;
    const Labels& l = Find();
    shown_ = state;
    if (index_) index_->NoteShown(slot_, this, state);
    if (l.Baited) l.Baited->SetActive(baited);
    if (l.Battle) l.Battle->SetActive(battle);
}

void SetBaited::WriteDistance(Text& label, double metres) {
    // Two bytes are held back for " m"; a 64-bit number needs at most 20 characters, so the rest
    // is enough. The cast drops the fraction: 12.9 gives "12 m".
    char buffer[32];
    char* end =
        std::to_chars(buffer, buffer + sizeof buffer - 2, static_cast<long long>(metres)).ptr;
    *end++ = ' ';
    *end++ = 'm';
    label.Value.assign(buffer, static_cast<size_t>(end - buffer));
}

void SetBaited::SetDistance(double metres) {
    if (Text* text = Find().Distance) WriteDistance(*text, metres);
}

void SetBaited::ShowBaitedText() { Show(true, false); }
void SetBaited::ShowBattleText() { Show(false, true); }
void SetBaited::HideAllText() { Show(false, false); }

} // namespace skv
