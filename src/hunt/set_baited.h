// The labels of a ghost marker: baited ("txtBaited"), in battle
// ("txtBattle") and the distance ("txtDistance"), children of the marker.
#pragma once

#include "engine/scene/component.h"

#include <cstdint>

namespace skv {

class GameObject;
class GhostMarkerIndex;
class Text;

class SetBaited final : public Component {
public:
    SKV_COMPONENT(SetBaited)
    SetBaited() = default;
    // A copy is a new marker's: it is in no marker table.
    SetBaited(const SetBaited& other);
    SetBaited& operator=(const SetBaited&) = delete;
    // Leaves the marker table it is in, whenever its marker goes.
    ~SetBaited() override;

    void ShowBaitedText();
    void ShowBattleText();
    void HideAllText();
    // "<metres> m" on the distance label.
    void SetDistance(double metres);
    // The distance label (null without one), for a caller that keeps it, and
    // the writing of its text, in place: a pass writes thousands of these.
    Text* DistanceLabel() { return Find().Distance; }
    static void WriteDistance(Text& label, double metres);
    // What the status labels show since Show last ran: -1 (not yet) or one of these.
    static constexpr int kNone = 0, kBaited = 1, kBattle = 2;
    int Shown() const { return shown_; }

    // The marker table entry this marker has (GhostMarkerTable); null: none.
    void TrackIn(GhostMarkerIndex* index, uint32_t slot);

private:
    struct Labels {
        GameObject* Baited = nullptr;
        GameObject* Battle = nullptr;
        Text* Distance = nullptr;
    };
    const Labels& Find();
    void Show(bool baited, bool battle);

    // Found once for the owner: every pass touches every marker, and a name
    // search per label per marker is most of a pass. A copy made from a
    // template looks its own up (the owner differs).
    Labels labels_;
    const GameObject* labelsOf_ = nullptr;
    // What Show last set (the labels are this component's to show): a pass
    // that changes nothing touches no label.
    int shown_ = -1;                    // -1: not yet; else baited | battle << 1
    GhostMarkerIndex* index_ = nullptr; // the table lets go before it goes
    uint32_t slot_ = 0;
};

} // namespace skv
