// The inbox tab (InboxPanel): one row per join request in the profile's
// incoming list, named sender + "_" + request id and tagged "JoinReq", with
// accept and decline; and the profile button (ButtonProfile) that opens the
// inbox when the new-message badge shows, otherwise the profile tab.
#pragma once

#include "engine/scene/scene_refs.h"
#include "model/profile_records.h"

#include <string>
#include <vector>

namespace skv {

class Connection;

class InboxPanel final : public Component {
public:
    SKV_COMPONENT(InboxPanel)
    void OnEnable() override;
    void OnDisable() override { visible = false; }

    // IncomingList holds the rows, JoinReqRow is their template.
    SceneRefs Refs{"IncomingList", "JoinReqRow", "MePlayer", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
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
    OperationTable Operations() const override;
    // IncomingNotification is the new-message badge.
    SceneRefs Refs{"IncomingNotification", "ButtonInboxTab", "ButtonMyProfileTab", "SquadScreen"};
    const SceneRefs* References() const override { return &Refs; }
    void ProfileOrInbox();
};

} // namespace skv
