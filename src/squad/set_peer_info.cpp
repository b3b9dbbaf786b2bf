// A squad mate's map marker.
#include "squad/set_peer_info.h"

#include "engine/ui/widgets.h"

namespace skv {

void SetPeerInfo::SetPeerName(const std::string& name) {
    if (auto* label = Refs.Component<Text>(*this, "peer")) label->Value = name;
}

} // namespace skv
