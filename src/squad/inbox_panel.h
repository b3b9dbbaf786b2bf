// The inbox tab (InboxPanel): one row per join request in the profile's
// incoming list, named sender + "_" + request id and tagged "JoinReq", with
// accept and decline; and the profile button (ButtonProfile) that opens the
// inbox when the new-message badge shows, otherwise the profile tab.
#pragma once

#include "model/profile_records.h"
#include "ui/scene_refs.h"

#include <string>
#include <vector>

namespace skv {

class Connection;

class InboxPanel final : public Component {
public:
    SKV_COMPONENT(InboxPanel)
    void OnEnable() override;
    void OnDisable() override { visible = false; }

    // IncomingList (row container), JoinReqRow (row template), MePlayer, system_click.
    SceneRefs Refs;
    std::vector<IncomingMessage> MyIncomingMessages;
    bool visible = false;

    void LoadMyMessages();
    void AddMessage(const IncomingMessage& msg);
    void RemoveCancelledJoinReqs(const std::string& sender, const std::string& msg_id);
    static std::string RowName(const IncomingMessage& msg);

private:
    void Layout();
};

class ButtonProfile final : public Component {
public:
    SKV_COMPONENT(ButtonProfile)
    bool Invoke(std::string_view operation, std::string_view argument) override;
    // IncomingNotification (the badge), ButtonInboxTab, ButtonMyProfileTab, SquadScreen.
    SceneRefs Refs;
    void ProfileOrInbox();
};

} // namespace skv
