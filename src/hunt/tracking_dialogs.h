// The hunt's message boxes on the map screen's dialog (SkelvoraBustedDBox).
#pragma once

#include "ui/dialogs.h"

namespace skv {

class Connection;

// Shows `kind` on the controller's main dialog; logs when the scene has none.
void ShowTrackingDialog(Connection& c, DialogKind kind);

} // namespace skv
