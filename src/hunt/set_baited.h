// The status labels of a ghost marker: baited ("txtBaited") and in battle
// ("txtBattle"), children of the marker.
#pragma once

#include "engine/scene/component.h"

namespace skv {

class GameObject;

class SetBaited final : public Component {
public:
    SKV_COMPONENT(SetBaited)
    void ShowBaitedText();
    void ShowBattleText();
    void HideAllText();

private:
    void Show(bool baited, bool battle);
};

} // namespace skv
