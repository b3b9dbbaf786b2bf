// SetBaited: which status label a ghost marker shows.
#include "hunt/set_baited.h"

#include "engine/scene/game_object.h"

namespace skv {

void SetBaited::Show(bool baited, bool battle) {
    // Looked up by name each time: markers are copies, and copies must not
    // share pointers into the template.
    if (GameObject* t = Owner().FindChildOrNull("txtBaited")) t->SetActive(baited);
    if (GameObject* t = Owner().FindChildOrNull("txtBattle")) t->SetActive(battle);
}

void SetBaited::ShowBaitedText() { Show(true, false); }
void SetBaited::ShowBattleText() { Show(false, true); }
void SetBaited::HideAllText() { Show(false, false); }

} // namespace skv
