// The login form (LoginGamer, on the login button): login with typed
// credentials, the automatic login with the stored profile for the welcome
// screen, and the panels that put the cursor in their call-sign input.
#pragma once

#include "engine/scene/scene_refs.h"
#include "model/profile_records.h"
#include "net/backend_client.h"

#include <memory>
#include <optional>

namespace skv {

class Connection;

class LoginGamer final : public Component {
public:
    SKV_COMPONENT(LoginGamer)
    OperationTable Operations() const override;

    // DailogBox is a template.
    SceneRefs Refs{"inputUserName", "inputPassword", "MsgFromAPI",     "LoginPanel",
                   "MainScreen",    "DailogBox",     "welcome_screen", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    Connection* connection = nullptr;

    void LoginUser();
    void LoginExistigUser(std::shared_ptr<SkelvoraGamerProfile> profile,
                          std::shared_ptr<SkelvoraGroup> squad);
    void ExitLoginPageAfterBooster();

private:
    Connection* FindController();
    void LoggedIn(const BackendResponse& response, const std::string& typedName);
    void SquadAnswered(const BackendResponse& response, bool storedLogin);
    void SetButton(bool clickable);

    // The login chain's client: its second call goes out on the same one.
    std::optional<BackendClient> client_;
    LifeToken life_;
};

// On a panel: selects its call-sign input whenever the panel shows.
class LoginPanelVisible final : public Component {
public:
    SKV_COMPONENT(LoginPanelVisible)
    void OnEnable() override;
    SceneRefs Refs{"loginName"};
    const SceneRefs* References() const override { return &Refs; }
};

class RegistrationPanelVisible final : public Component {
public:
    SKV_COMPONENT(RegistrationPanelVisible)
    void OnEnable() override;
    SceneRefs Refs{"registerName"};
    const SceneRefs* References() const override { return &Refs; }
};

} // namespace skv
