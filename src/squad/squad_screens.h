// The squad screens' controls: creating and searching squads, the join
// button of a search row, cancelling the own request, accepting and declining
// a request in the inbox, the chief removing a member, leaving and dismissing
// (each with its yes/no dialog), and the notice strip.
#pragma once

#include "engine/scene/scene_refs.h"
#include "net/backend_client.h"

#include <string>

namespace skv {

class Connection;

// Shared by the controls: the controller behind "MePlayer".
Connection* SquadController(const Component& self, const SceneRefs& refs);

// On the create panel: name (12 characters at most) and motto.
class CreteGroup final : public Component {
public:
    SKV_COMPONENT(CreteGroup)
    void Start() override;
    void OnEnable() override;
    OperationTable Operations() const override;
    SceneRefs Refs{"MePlayer",       "inputGroupName",  "inputGroupMotto",
                   "btnCreateGroup", "GroupsMsgSystem", "MyProfileTab"};
    const SceneRefs* References() const override { return &Refs; }

    void CreateGamerGroup();
    void NameChanged();

private:
    void SetControls(bool usable);
    void Created(const std::string& name, const std::string& motto, const BackendResponse& r);
    LifeToken life_;
};

// On the search panel.
class SearchGroup final : public Component {
public:
    SKV_COMPONENT(SearchGroup)
    void OnEnable() override;
    OperationTable Operations() const override;
    // SearchItem is the row template.
    SceneRefs Refs{"MePlayer",         "inputSearch", "btnSearch",      "txtSearchNotFound",
                   "SearchResultList", "SearchItem",  "GroupsMsgSystem"};
    const SceneRefs* References() const override { return &Refs; }

    void SearchGamerGroup();
    void SearchChanged();

private:
    void Found(const std::string& typed, const BackendResponse& r);
    LifeToken life_;
};

// On a search row's "btnJoinGroup".
class JoinGroup final : public Component {
public:
    SKV_COMPONENT(JoinGroup)
    OperationTable Operations() const override;
    SceneRefs Refs{"MePlayer", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
    std::string GroupName;
    std::string GroupAdmin;
    void SendJoinReq();
};

// On the profile tab's cancel control (beside the pending request's note).
class CancelJoin final : public Component {
public:
    SKV_COMPONENT(CancelJoin)
    OperationTable Operations() const override;
    // DailogBox is a template.
    SceneRefs Refs{"MePlayer", "MyProfileTab", "DailogBox", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
    void AskMeIfIWantToCancelJoin();
};

// On an inbox row's "btnAcceptJoin" / "btnDeclineJoin".
class AcceptJoin final : public Component {
public:
    SKV_COMPONENT(AcceptJoin)
    OperationTable Operations() const override;
    SceneRefs Refs{"MePlayer", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
    std::string JoinReqId, Gamer, LevelX;
    void SendAcceptJoin();
};

class DeclineJoin final : public Component {
public:
    SKV_COMPONENT(DeclineJoin)
    OperationTable Operations() const override;
    SceneRefs Refs{"MePlayer", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
    std::string JoinReqId, Gamer;
    void SendRejectJoin();
};

// On a member row's "ButtonRemoveGamer" (the chief's view).
class AdminRemoveGamer final : public Component {
public:
    SKV_COMPONENT(AdminRemoveGamer)
    OperationTable Operations() const override;
    // DailogBox is a template.
    SceneRefs Refs{"MePlayer", "MyProfileTab", "DailogBox", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
    std::string Gamer;
    void AskMeIfIWantToRemoveGamer();
};

class LeaveGroup final : public Component {
public:
    SKV_COMPONENT(LeaveGroup)
    OperationTable Operations() const override;
    // DailogBox is a template.
    SceneRefs Refs{"MePlayer", "MyProfileTab", "DailogBox", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
    void AskMeIfIWantToLeaveGroup();
};

class DeleteGroup final : public Component {
public:
    SKV_COMPONENT(DeleteGroup)
    OperationTable Operations() const override;
    // DailogBox is a template.
    SceneRefs Refs{"MePlayer", "MyProfileTab", "DailogBox", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
    void AskMeIfIWantToDeleteGroup();
};

// The notice strip: ShowMsg puts the text into "txtUser", shows the strip and
// fires its animator trigger "Hunter"; the strip hides again after a while.
class UserAddedRemovedPanel final : public Component {
public:
    SKV_COMPONENT(UserAddedRemovedPanel)
    void Update(float dt) override;
    SceneRefs Refs{"txtUser", "Strip"};
    const SceneRefs* References() const override { return &Refs; }
    float ShowFor = 4.0f;
    void ShowMsg(const std::string& text);

private:
    float left_ = 0.0f;
};

} // namespace skv
