// On a squad mate's map marker: the mate's name on its label, and the marker
// shown or hidden.
#pragma once

#include "engine/scene/scene_refs.h"

#include <string>

namespace skv {

class SetPeerInfo final : public Component {
public:
    SKV_COMPONENT(SetPeerInfo)
    // peer: the object holding the name label.
    SceneRefs Refs{"peer"};
    const SceneRefs* References() const override { return &Refs; }

    void SetPeerName(const std::string& name);
    void ShowPeer() { Owner().SetActive(true); }
    void HidePeer() { Owner().SetActive(false); }
};

} // namespace skv
