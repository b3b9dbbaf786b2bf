// The labels of a ghost marker: baited ("txtBaited"), in battle
// ("txtBattle") and the distance ("txtDistance"), children of the marker.
#pragma once

#include "engine/scene/component.h"

namespace skv {

class GameObject;
class Text;

class SetBaited final : public Component {
public:
    SKV_COMPONENT(SetBaited)
    void ShowBaitedText();
    void ShowBattleText();
    void HideAllText();
    // "<metres> m" on the distance label.
    void SetDistance(double metres);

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
};

} // namespace skv
