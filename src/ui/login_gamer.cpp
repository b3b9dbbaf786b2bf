// LoginGamer and the panels' input selection.
#include "ui/login_gamer.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "model/backend_records.h"
#include "ui/account_checks.h"
#include "ui/register_gamer.h"
#include "ui/welcome_screen.h"

namespace skv {

// Logs the player in, from typed fields or from a stored profile, and puts the cursor into a
// form's first field when its panel opens. LoginUser posts the typed login and LoggedIn takes the
// answer: a failure shows a message, a success stores the profile, hands it to the Connection and
// asks for the squad. LoginExistigUser works the other way round, putting the stored profile in
// force before it calls the backend. Both ways end in SquadAnswered, where `storedLogin` tells
// them apart. They share `connection`, which may be null, and `client_`, which must be emplaced
// before anything is posted.
Connection* LoginGamer::FindController() {
    connection = Refs.Component<Connection>(*this, "MePlayer");
    return connection;
}

void LoginGamer::SetButton(bool clickable) {
    if (auto* button = Owner().GetComponent<Button>()) button->Interactable = clickable;
}

void LoginGamer::LoginUser() {
    // Off while the request runs, so a second tap cannot send another login; LoggedIn turns it on
    // again when the login is refused or unanswered.
    SetButton(false);
    FindController();
    auto* nameField = Refs.Component<InputField>(*this, "inputUserName");
    auto* passwordField = Refs.Component<InputField>(*this, "inputPassword");
    // Kept as typed for the error text and the squad request, while the login itself is
    // lower-cased: "Hunter7" logs in as "hunter7" but asks for the squad of "Hunter7".
    const std::string typed = nameField ? nameField->Value : "";
    try {
        // Thrown so that the catch below shows it in the same label as any other failure to send.
        if (!connection || !connection->Game)
            throw std::runtime_error("the game is not ready to log in");
        SkelvoraLogin login;
        login.UserName = LowerCased(typed);
        login.Password = passwordField ? passwordField->Value : "";
        // Replaces the client of an earlier attempt; LoggedIn posts the squad request through this
        // same one.
        client_.emplace(connection->Game->Backend, life_);
        client_->Post("LoginSkelvoraGamer", login,
                      [this, typed](const BackendResponse& r) { LoggedIn(r, typed); });
    } catch (const std::exception& e) {
        if (GameObject* msg = Refs.Get(*this, "MsgFromAPI"))
            if (auto* label = msg->GetComponentInChildren<Text>()) label->Value = e.what();
    }
}

void LoginGamer::LoggedIn(const BackendResponse& response, const std::string& typedName) {
    std::optional<SkelvoraGamerProfile> profile;
    if (response.Success) {
        auto parsed = ParseBackendBody<SkelvoraGamerProfile>("LoginSkelvoraGamer", response);
        // A successful answer whose body does not parse leaves `profile` empty and is handled as a
        // failed login.
        if (parsed) profile = std::move(parsed.Value());
    }
    if (!profile || !connection) {
        SetButton(true);
        // No answer at all is not a wrong password.
        const bool noAnswer = !response.Success && response.Status == 0;
        if (noAnswer) SKV_LOG_WARN("login: no answer from the backend ({})", response.Reason);
        // Status 0 without success gives the text about the world's address. Any other refusal,
        // and a success with an unreadable body, gives the text about name and password.
        const std::string message =
            noAnswer
                ? NoAnswerText(connection && connection->Game
                                   ? connection->Game->Backend.Settings().BaseUrl
                                   : "")
                : "Cannot find the name " + typedName + " or password is invalid,please try again";
        if (GameObject* dialog = Refs.Get(*this, "DailogBox"))
            CreateMessageBox(*dialog, Owner(), message);
        return;
    }
    auto taken = std::make_shared<SkelvoraGamerProfile>(std::move(*profile));
    std::string notSaved;
    // The session token is the profile's NSPassword, set before the squad request goes out through
    // the same backend. A profile without one sets an empty token.
    if (connection->Game) connection->Game->Backend.SetSessionToken(taken->NSPassword.value_or(""));
    // A failed save does not stop the login: the player is told and the steps below run as usual.
    if (connection->Game && !connection->Game->Files.SaveRegisteredUser(*taken, &notSaved)) {
        SKV_LOG_WARN("login: the profile is not stored: {}", notSaved);
        // Over the main screen: the login panel may close below.
        GameObject* dialog = Refs.Get(*this, "DailogBox");
        GameObject* mainScreen = Refs.Get(*this, "MainScreen");
        if (dialog && mainScreen)
            CreateMessageBox(
                *dialog, *mainScreen,
                ProfileNotSavedText(connection->Game->Files.DataDir().string(), notSaved));
    }
    // Comes before the setup calls below, which are given no player as an argument.
    connection->SetGamer(taken);
    connection->AskToConnectWithMainGhostServer();
    connection->Setup_Baits_Booster_Bottles_CityMap_Panels();
    connection->CheckBaitsExpriy();
    const bool boosterRunning = connection->CheckBoosterExpriy(true);
    // While a booster runs the panels stay as they are here; ExitLoginPageAfterBooster makes the
    // same switch later.
    if (!boosterRunning) {
        Refs.SetActive(*this, "LoginPanel", false);
        Refs.SetActive(*this, "MainScreen", true);
    }
    FindMyGroupInfo squad;
    squad.Gamer = typedName; // as typed, capitals included
    client_->Post("GetMyGroupInfo", squad,
                  [this](const BackendResponse& r) { SquadAnswered(r, false); });
}

void LoginGamer::SquadAnswered(const BackendResponse& response, bool storedLogin) {
    // Without a connection there is nowhere to put the squad.
    if (!connection) return;
    std::shared_ptr<SkelvoraGroup> squad;
    bool answered = false;
    if (response.Success) {
        auto parsed = ParseBackendBody<std::optional<SkelvoraGroup>>("GetMyGroupInfo", response);
        if (parsed) {
            // Tells "in no squad" from "no usable answer". The first is saved as an empty group
            // over the stored one; after the second the stored group is not touched.
            answered = true;
            if (*parsed) squad = std::make_shared<SkelvoraGroup>(std::move(**parsed));
            if (connection->Game)
                connection->Game->Files.SaveGamerGroup(squad ? std::optional<SkelvoraGroup>(*squad)
                                                             : std::nullopt);
        }
    }
    connection->SetGamerGroup(squad);
    if (storedLogin) {
        // The stored login has already set the panels up once, so they are redone only when the
        // backend really answered.
        if (answered) connection->Setup_Baits_Booster_Bottles_CityMap_Panels();
    } else {
        connection->EnableClickingMomoAndGoodMomo(false);
    }
}

void LoginGamer::LoginExistigUser(std::shared_ptr<SkelvoraGamerProfile> profile,
                                  std::shared_ptr<SkelvoraGroup> squad) {
    try {
        if (!profile || !FindController()) return;
        // Profile and squad go in before any request, so the stored login does not wait for the
        // network.
        connection->SetGamer(profile);
        connection->SetGamerGroup(squad);
        auto* welcome = Refs.Component<WelcomeScreen>(*this, "welcome_screen");
        if (welcome) welcome->AllowConnectWithMainServer();
        connection->Setup_Baits_Booster_Bottles_CityMap_Panels();
        connection->EnableClickingMomoAndGoodMomo(false);
        const bool boosterRunning = connection->CheckBoosterExpriy(true);
        if (!boosterRunning && welcome) welcome->ExitWelcomeScreen2();

        // Without a Game the stored login ends here, with player, squad and panels already set.
        if (!connection->Game) return;
        connection->Game->Backend.SetSessionToken(profile->NSPassword.value_or(""));
        SkelvoraLogin login;
        login.UserName = profile->GamerName;
        login.Password = profile->Password;
        // Copied into the callback, because the answer arrives after this function has returned.
        const std::string name = profile->GamerName.value_or("");
        client_.emplace(connection->Game->Backend, life_);
        client_->Post("LoginSkelvoraGamer", login, [this, name](const BackendResponse& r) {
            // The stored profile stays in force whatever the answer says.
            if (!r.Success) return;
            if (connection) connection->CheckBaitsExpriy();
            FindMyGroupInfo lookup;
            lookup.Gamer = name;
            client_->Post("GetMyGroupInfo", lookup,
                          [this](const BackendResponse& s) { SquadAnswered(s, true); });
        });
    } catch (const std::exception&) {
        // The automatic login carries on with the stored profile.
    }
}

void LoginGamer::ExitLoginPageAfterBooster() {
    Refs.SetActive(*this, "LoginPanel", false);
    Refs.SetActive(*this, "MainScreen", true);
}

OperationTable LoginGamer::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(LoginGamer, LoginUser),
        SKV_OPERATION(LoginGamer, ExitLoginPageAfterBooster),
    };
    return kTable;
}

namespace {
// Shared by both forms; if the scene has no such field, nothing happens.
void SelectInput(const Component& self, const SceneRefs& refs, const char* name) {
    if (auto* field = refs.Component<InputField>(self, name)) {
        field->Select();
        field->ActivateInputField();
    }
}
} // namespace

// Runs each time the panel is enabled, not just the first time.
void LoginPanelVisible::OnEnable() { SelectInput(*this, Refs, "loginName"); }
void RegistrationPanelVisible::OnEnable() { SelectInput(*this, Refs, "registerName"); }

} // namespace skv
