// The registration form (RegisterGamer, on the form's register button): the
// field checks as the player types, the per-frame call-sign error line, and
// the registration call with its success steps and its "already taken" box.
#pragma once

#include "engine/scene/scene_refs.h"
#include "net/backend_client.h"

#include <string>

namespace skv {

class Connection;
class Button;

class RegisterGamer final : public Component {
public:
    SKV_COMPONENT(RegisterGamer)
    void Update(float dt) override;
    OperationTable Operations() const override;

    // DailogBox is a template.
    SceneRefs Refs{"input_username",
                   "input_password",
                   "input_confirm_password",
                   "input_email",
                   "txtUserNameInvalid",
                   "password_dont_match_1",
                   "password_dont_match_2",
                   "email_is_invalid",
                   "RegisterPanel",
                   "MainScreen",
                   "WelcomeFromHQ",
                   "DailogBox",
                   "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }

    bool username_set = false;
    bool password_set = false;
    bool confirm_password_set = false;
    bool email_set = false;
    std::string tusername;
    std::string tpassword;
    std::string tconfirm_password;
    std::string temail;
    std::string username_error;
    bool IsFocused = false;

    void inputUserName(std::string_view text);
    void inputPassword(std::string_view text);
    void inputConfirmPassword(std::string_view text);
    void inputEmail(std::string_view text);
    void Register();

private:
    void UpdateButton();
    void SetButton(bool clickable);
    void Registered(const BackendResponse& response);
    Connection* Controller() const;

    LifeToken life_;
};

// Creates a message box from `templateObject` as the last sibling of `next`
// and sets its "txtDialogMsg" text. Returns the box.
GameObject* CreateMessageBox(const GameObject& templateObject, GameObject& next,
                             const std::string& message);

} // namespace skv
