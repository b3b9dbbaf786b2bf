// RegisterGamer.
#include "ui/register_gamer.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "model/backend_records.h"
#include "ui/account_checks.h"

namespace skv {

// Runs the registration form from typed text to a logged-in gamer. The field handlers keep each
// text with a flag for its own check, and UpdateButton opens the button once the four flags are
// set. Register then makes the checks that need the finished form and posts the request.
// Registered takes the outcome: on success it stores the profile, hands it to the controller and
// switches to the main screen; otherwise it gives the button back and, for a failed call, shows a
// message box made by CreateMessageBox.
GameObject* CreateMessageBox(const GameObject& templateObject, GameObject& next,
                             const std::string& message) {
    GameObject* parent = next.Parent();
    if (!parent || !next.GetScene()) return nullptr;
    GameObject& box = next.GetScene()->Instantiate(templateObject, *parent);
    box.SetActive(true);
    if (GameObject* text = box.FindOrNull("txtDialogMsg"))
        if (auto* label = text->GetComponent<Text>()) label->Value = message;
    return &box;
}

Connection* RegisterGamer::Controller() const {
    return Refs.Component<Connection>(*this, "MePlayer");
}

void RegisterGamer::SetButton(bool clickable) {
    if (auto* button = Owner().GetComponent<Button>()) button->Interactable = clickable;
}

// Runs after each field change, so editing a field also gives the button back after Register has
// turned it off for a failed check.
void RegisterGamer::UpdateButton() {
    SetButton(username_set && password_set && confirm_password_set && email_set);
}

void RegisterGamer::inputUserName(std::string_view text) {
    // Typing a call sign hides the error line on the next Update; the other fields set IsFocused,
    // which lets a remaining error appear once the player has moved on.
    IsFocused = false;
    username_error = CallSignError(text);
    username_set = username_error.empty();
    // The check sees the text as typed, but the lower-case form is what gets registered.
    tusername = LowerCased(text);
    UpdateButton();
}

void RegisterGamer::inputPassword(std::string_view text) {
    IsFocused = true;
    Refs.SetActive(*this, "password_dont_match_1", false);
    // Four characters are the minimum: "abc" keeps the button off, "abcd" is enough.
    password_set = CharacterCount(text) > 3;
    tpassword = std::string(text);
    UpdateButton();
}

void RegisterGamer::inputConfirmPassword(std::string_view text) {
    IsFocused = true;
    Refs.SetActive(*this, "password_dont_match_2", false);
    // Only emptiness is checked here; the comparison with the password waits for Register, since
    // either field can still change.
    confirm_password_set = !text.empty();
    tconfirm_password = std::string(text);
    UpdateButton();
}

void RegisterGamer::inputEmail(std::string_view text) {
    IsFocused = true;
    email_set = !text.empty();
    temail = std::string(text);
    UpdateButton();
}

void RegisterGamer::Update(float) {
    GameObject* line = Refs.Get(*this, "txtUserNameInvalid");
    if (!line) return;
    if (IsFocused && !username_error.empty()) {
        // The text may sit on the line object itself or on one of its children.
        if (auto* label = line->GetComponent<Text>() ? line->GetComponent<Text>()
                                                     : line->GetComponentInChildren<Text>())
            label->Value = username_error;
        line->SetActive(true);
    } else if (!IsFocused) {
        line->SetActive(false);
    }
}

void RegisterGamer::Register() {
    // Off before anything else, so a second click cannot send the request again while the answer
    // is pending.
    SetButton(false);
    const bool match = tpassword == tconfirm_password;
    Refs.SetActive(*this, "password_dont_match_1", !match);
    Refs.SetActive(*this, "password_dont_match_2", !match);
    // Checked before the return below even if the passwords differ, so both kinds of error show at
    // once.
    const bool emailValid = EmailMatchesPattern(temail);
    Refs.SetActive(*this, "email_is_invalid", !emailValid);
    if (!match || !emailValid) return;

    Connection* c = Controller();
    if (!c || !c->Game) {
        SKV_LOG_WARN("registration: no controller or backend");
        // Goes through the same handler as a real answer, so the outcome is dealt with in one
        // place.
        Registered(BackendResponse{});
        return;
    }
    SkelvoraRegister request;
    request.UserName = tusername;
    request.Password = tpassword;
    request.email = temail;
    BackendClient client(c->Game->Backend, life_);
    client.Post("RegisterSkelvoraGamer", request,
                [this](const BackendResponse& r) { Registered(r); });
}

void RegisterGamer::Registered(const BackendResponse& response) {
    Connection* c = Controller();
    if (response.Success && c) {
        auto profile = ParseBackendBody<SkelvoraGamerProfile>("RegisterSkelvoraGamer", response);
        if (profile.IsError()) {
            // The account may exist now; let the player try again or log in.
            SetButton(true);
            return;
        }
        auto taken = std::make_shared<SkelvoraGamerProfile>(std::move(profile.Value()));
        std::string notSaved;
        if (c->Game) c->Game->Backend.SetSessionToken(taken->NSPassword.value_or(""));
        // A failed save does not stop the login: the gamer continues with the profile in memory,
        // and the reason is kept for the box shown after the screens have changed.
        if (c->Game && !c->Game->Files.SaveRegisteredUser(*taken, &notSaved))
            SKV_LOG_WARN("registration: the new profile is not stored: {}", notSaved);
        c->SetGamer(taken);
        c->Setup_Baits_Booster_Bottles_CityMap_Panels();
        c->AskToConnectWithMainGhostServer();
        c->EnableClickingMomoAndGoodMomo(false);
        c->SetGamerGroup(nullptr);
        Refs.SetActive(*this, "RegisterPanel", false);
        Refs.SetActive(*this, "MainScreen", true);
        Refs.SetActive(*this, "WelcomeFromHQ", true);
        // The form is gone: the box goes over the main screen.
        GameObject* dialog = Refs.Get(*this, "DailogBox");
        GameObject* mainScreen = Refs.Get(*this, "MainScreen");
        // notSaved is filled only by the save call above, which needs c->Game, so the pointer is
        // valid inside this branch.
        if (!notSaved.empty() && dialog && mainScreen)
            CreateMessageBox(*dialog, *mainScreen,
                             ProfileNotSavedText(c->Game->Files.DataDir().string(), notSaved));
        return;
    }
    SetButton(true);
    // No answer at all is not a refusal: the call sign may well be free.
    const std::string message =
        response.Status == 0
            ? NoAnswerText(c && c->Game ? c->Game->Backend.Settings().BaseUrl : "")
            : "The callsign " + tusername + " is already taken, please choose another one";
    if (response.Status == 0)
        SKV_LOG_WARN("registration: no answer from the backend ({})", response.Reason);
    if (GameObject* dialog = Refs.Get(*this, "DailogBox"))
        CreateMessageBox(*dialog, Owner(), message);
}

OperationTable RegisterGamer::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(RegisterGamer, inputUserName),
        SKV_OPERATION(RegisterGamer, inputPassword),
        SKV_OPERATION(RegisterGamer, inputConfirmPassword),
        SKV_OPERATION(RegisterGamer, inputEmail),
        SKV_OPERATION(RegisterGamer, Register),
    };
    return kTable;
}

} // namespace skv
