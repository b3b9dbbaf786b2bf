// The line over the map that says why no fresh ghosts are shown: the game
// server being reached or reconnected, or the first list being awaited after
// a login ("Scanning for Skelvoras..."). It hides once ghosts come.
#pragma once

#include "core/connection.h"
#include "engine/scene/scene_refs.h"

#include <string>

namespace skv {

class MapStatusLine final : public Component {
public:
    SKV_COMPONENT(MapStatusLine)
    void Update(float dt) override;

    // MePlayer: the controller; Line: the shown part (background and text),
    // Label: its text.
    SceneRefs Refs{"MePlayer", "Line", "Label"};
    const SceneRefs* References() const override { return &Refs; }

    // What the line says ("" : hidden).
    static std::string TextFor(GameLinkStatus status, bool ghostListSinceOpen);
};

} // namespace skv
