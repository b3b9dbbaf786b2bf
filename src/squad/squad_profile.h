// The profile panels: the profile tab (MyProfileTab) with the player, the
// squad and one row per member (online markers, the chief's remove buttons,
// dismiss or leave), or the solo player's ask buttons and the note of a
// pending join request; the simpler second panel (MyProfilePanel) read from
// the device files; and the profile button's name label.
#pragma once

#include "engine/scene/scene_refs.h"
#include "model/profile_records.h"

#include <optional>
#include <string>
#include <vector>

namespace skv {

class Connection;

class MyProfileTab final : public Component {
public:
    SKV_COMPONENT(MyProfileTab)
    void OnEnable() override;
    OperationTable Operations() const override;

    // GroupMemerForAdmin, GroupMember, GroupMemberWithRemove and DailogBox
    // are templates.
    SceneRefs Refs{"GroupMemerForAdmin",
                   "GroupMember",
                   "GroupMemberWithRemove",
                   "GroupMembersList",
                   "GroupMembersScoll",
                   "LeaveGroupButton",
                   "DisolveGroupButton",
                   "txtJoinReqSent",
                   "txtNoBattles",
                   "txtNoGhostsCaptured",
                   "MyGamerID",
                   "MyLevel",
                   "MyGroupName",
                   "MyGroupMotto",
                   "txtSolo",
                   "GroupBattles",
                   "GroupVictories",
                   "ButtonAskToJoinGroupl",
                   "ButtonAskToCreateGroup",
                   "DailogBox",
                   "btnCreateGroup",
                   "system_click",
                   "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    bool JoinGroupReqSent = false;
    Connection* connection = nullptr;

    void LoadMyProfileData(const SkelvoraGamerProfile* profile, const SkelvoraGroup* squad,
                           const std::vector<OutgoingMessage>* outgoing);
    void AddGamer(const SkelvoraGamerProfile* profile, const GroupMember& member,
                  const SkelvoraGroup& squad);
    void RemoveGamer(const std::string& gamer);
    void SetGamerOnline(const std::string& gamer, bool admin);
    void SetGamerOnffline(const std::string& gamer, bool admin);
    std::string GetOnLineSprite(const std::string& gamer);
    static std::string GetRank(const std::string& rank) { return "Ranks/" + rank; }
    void UpdateGroupdBattleInfo(const SkelvoraGroup& squad);
    void AddJoinRequest(const std::string& group);
    void ResetToSoloProfile();
    // The tab filled from the controller's profile, squad and outgoing list.
    void Reload();

private:
    Connection* Controller();
    GameObject* MemberRow(const std::string& templ, const std::string& name,
                          const std::string& level, const std::string& online);
    void Layout();
};

class MyProfilePanel final : public Component {
public:
    SKV_COMPONENT(MyProfilePanel)
    void Start() override;
    void OnEnable() override;
    void OnDisable() override { Visible = false; }
    OperationTable Operations() const override;

    // GroupMember and GroupMemerForAdmin are templates.
    SceneRefs Refs{"GroupMember",       "GroupMemerForAdmin", "GroupMembersList",
                   "GroupMembersScoll", "LeaveGroupButton",   "DisolveGroupButton",
                   "txtJoinReqSent",    "txtMyGamerId",       "txtMyLevel",
                   "txtMyGroup",        "txtMyGroupMotto",    "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    bool Visible = false;

    void LoadMyProfileData();
    void RefreshGroupInfo() { LoadMyProfileData(); }
    void Cleanup() { LoadMyProfileData(); }
    void AddGamer(const std::string& gamer);
    void RemoveGamer(const std::string& gamer);
    bool IsMyProfilePanelVisible() const { return Visible; }

private:
    void AddRow(const std::string& gamer, const std::string& level);
    std::optional<SkelvoraGamerProfile> profile_;
    std::optional<SkelvoraGroup> squad_;
};

// On the profile button: shows the stored player's name.
class MyProfileButtonClicked final : public Component {
public:
    SKV_COMPONENT(MyProfileButtonClicked)
    void Awake() override;
    SceneRefs Refs{"MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
};

} // namespace skv
