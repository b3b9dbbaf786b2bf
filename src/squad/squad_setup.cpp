// Registration of the squad's components. Each takes "refs" (the names it
// declares -> object paths) and the values the scene gives its fields.
#include "squad/squad_setup.h"

#include "engine/scene/component_factory.h"
#include "squad/capture_mic_audio.h"
#include "squad/chat_panel.h"
#include "squad/inbox_panel.h"
#include "squad/set_peer_info.h"
#include "squad/squad_profile.h"
#include "squad/squad_screens.h"

#include <nlohmann/json.hpp>

namespace skv {

using Json = nlohmann::json;

// Registers each squad component type under a string equal to its class name, so renaming a class
// in C++ leaves that string to be changed or kept on purpose. Types with no values of their own
// need just the two-argument form. UserAddedRemovedPanel and PlayerChatInput also pass a
// captureless lambda, turned into a plain function pointer by the leading plus, which reads their
// tunable fields from JSON.
void RegisterSquadComponents(ComponentRegistry& r) {
    RegisterWithRefs<CreteGroup>(r, "CreteGroup");
    RegisterWithRefs<SearchGroup>(r, "SearchGroup");
    RegisterWithRefs<JoinGroup>(r, "JoinGroup");
    RegisterWithRefs<CancelJoin>(r, "CancelJoin");
    RegisterWithRefs<AcceptJoin>(r, "AcceptJoin");
    RegisterWithRefs<DeclineJoin>(r, "DeclineJoin");
    RegisterWithRefs<AdminRemoveGamer>(r, "AdminRemoveGamer");
    RegisterWithRefs<LeaveGroup>(r, "LeaveGroup");
    RegisterWithRefs<DeleteGroup>(r, "DeleteGroup");
    RegisterWithRefs<UserAddedRemovedPanel>(
        r, "UserAddedRemovedPanel", +[](const Json& j, UserAddedRemovedPanel& c) {
            // A missing key keeps the field's default, here 4 seconds; a value of the wrong JSON
            // type makes value() throw.
            c.ShowFor = j.value("showFor", c.ShowFor);
        });
    RegisterWithRefs<InboxPanel>(r, "InboxPanel");
    RegisterWithRefs<ButtonProfile>(r, "ButtonProfile");
    RegisterWithRefs<MyProfileTab>(r, "MyProfileTab");
    RegisterWithRefs<MyProfilePanel>(r, "MyProfilePanel");
    RegisterWithRefs<MyProfileButtonClicked>(r, "MyProfileButtonClicked");
    RegisterWithRefs<PlayerChatInput>(
        r, "PlayerChatInput", +[](const Json& j, PlayerChatInput& c) {
            // These keys repeat the field names with their capitals, unlike "showFor" above, and
            // JSON keys are case sensitive.
            c.StatusFontSize = j.value("StatusFontSize", c.StatusFontSize);
            c.MaxLines = j.value("MaxLines", c.MaxLines);
            c.LineHeight = j.value("LineHeight", c.LineHeight);
        });
    RegisterWithRefs<ChatPanelButton>(r, "ChatPanelButton");
    RegisterWithRefs<SetPeerInfo>(r, "SetPeerInfo");
    RegisterWithRefs<CaptureMicAudio>(r, "CaptureMicAudio");
}

std::span<const SceneRefs::Name> SquadControllerReferences() {
    // Static storage keeps the array alive after the return; the span merely points at it.
    static constexpr SceneRefs::Name kNames[] = {
        "MyProfilePanel",  "InboxPanel", "HasIncomingMsg", "UserAddedRemovedPanel", "SquadChatArea",
        "PlayerChatInput", "Mic"};
    return kNames;
}

} // namespace skv
