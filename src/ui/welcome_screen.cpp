// WelcomeScreen, the splash's event forwarders, the main screen's opening and
// the store-page button.
#include "ui/welcome_screen.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/anim/animator.h"
#include "engine/base/log.h"
#include "map/map_nav.h"
#include "store/coin_packs.h"
#include "ui/login_gamer.h"
#include "ui/play_time_bar.h"

#include <utility>

namespace skv {

// Carries the player from the splash to the main screen. Start loads the stored profile and squad,
// ExitWelcomeScreen1 uses them to choose between logging in and showing the panels, and the login
// flow then sets flags that Update acts on. SplashEvents turns animator state exits into bound
// calls, MainScreenOpening fills in the main screen when it is enabled, and StorePageButton opens
// the configured page. The controller is looked up through the scene references, and a missing one
// makes most steps do nothing.
Connection* WelcomeScreen::Controller() {
    if (!connection) connection = Refs.Component<Connection>(*this, "MePlayer");
    return connection;
}

void WelcomeScreen::Start() {
    Connection* c = Controller();
    if (!c || !c->Game) return;
    // Reads log their own failures and yield none.
    if (auto profile = c->Game->Files.GetRegsiteredUser())
        gamer = std::make_shared<SkelvoraGamerProfile>(std::move(*profile));
    if (auto squad = c->Game->Files.GetGamerGroup())
        skelvoraGroup = std::make_shared<SkelvoraGroup>(std::move(*squad));
    mapNav = Refs.Component<MapNav>(*this, "map");
}

void WelcomeScreen::ShowSplashVideo() {
    // A map that came first has ended the splash already: the video would
    // cover the panels or the main screen.
    if (!splashOver_) Refs.SetActive(*this, "videoPlayer", true);
}

void WelcomeScreen::ExitWelcomeScreen1() {
    // Marks the splash as over and learns in the same step whether an earlier call already did so.
    // The flag also stops ShowSplashVideo from bringing the video back.
    const bool again = std::exchange(splashOver_, true);
    if (gamer) {
        // With a stored player the login has already been started by the first call, so a repeat
        // must not start another.
        if (again) return;
        if (auto* login = Refs.Component<LoginGamer>(*this, "loginGamer")) {
            login->LoginExistigUser(gamer, skelvoraGroup);
            return;
        }
        SKV_LOG_WARN("welcome screen: no login form to log the stored player in");
    }
    // Reached without a stored player or without a login form. Repeating these two calls sets the
    // same states again, so a second call needs no guard here.
    Refs.SetActive(*this, "videoPlayer", false);
    Refs.SetActive(*this, "LoginRegAnchor", true);
}

void WelcomeScreen::Update(float) {
    if (connect_main_server) {
        // Cleared before the request, so one permission leads to one connection attempt; a later
        // permission can set it again.
        connect_main_server = false;
        if (Connection* c = Controller()) c->AskToConnectWithMainGhostServer();
    }
    // Both halves are needed: the login flow must have finished, and the map must be ready. Either
    // may come first, since the test is repeated on each update.
    if (check && (MapReady || (mapNav && mapNav->MapReady))) {
        Owner().SetActive(false);
        Refs.SetActive(*this, "MainScreen", true);
        if (mapNav) mapNav->ActivateGPSSignal();
        Refs.SetActive(*this, "videoPlayer", false);
        // The switch to the main screen happens once per permission, even if this object is made
        // active again.
        check = false;
    }
}

void WelcomeScreen::LoginError_ShowLoginSignup() {
    if (Connection* c = Controller(); c && c->Game) c->Game->Files.RemoveFilesForLoginSignup();
    // Forgetting the records in memory as well as the files makes a later ExitWelcomeScreen1 show
    // the panels instead of logging the same player in again.
    gamer.reset();
    skelvoraGroup.reset();
    Refs.SetActive(*this, "videoPlayer", false);
    Refs.SetActive(*this, "LoginRegAnchor", true);
}

OperationTable WelcomeScreen::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(WelcomeScreen, ShowSplashVideo),
        SKV_OPERATION(WelcomeScreen, ExitWelcomeScreen1),
        SKV_OPERATION(WelcomeScreen, AllowConnectWithMainServer),
        SKV_OPERATION(WelcomeScreen, ExitWelcomeScreen2),
        SKV_OPERATION(WelcomeScreen, LoginError_ShowLoginSignup),
    };
    return kTable;
}

void SplashEvents::Start() {
    auto* animator = Owner().GetComponent<Animator>();
    if (!animator) {
        SKV_LOG_WARN("{} on {} has no Animator", kind_, Owner().Path());
        return;
    }
    GameObject* self = &Owner();
    // The callback works on its own copy of the list, so changes made to Events after Start do not
    // reach it.
    const auto events = Events;
    animator->OnStateExit = [self, events](int, const std::string& left) {
        for (const Event& e : events)
            if (e.State == left) InvokeBinding(*self, e.Call);
    };
}

std::vector<const Binding*> SplashEvents::SceneBindings() const {
    // The pointers lead into Events, so they hold until that vector is changed or the component is
    // destroyed.
    std::vector<const Binding*> out;
    for (const Event& e : Events) out.push_back(&e.Call);
    return out;
}

void MainScreenOpening::OnEnable() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    auto gamer = c ? c->GetGamer() : nullptr;
    // Without a player nothing on the main screen is filled or started; the steps run again at the
    // next enabling.
    if (!gamer) return;
    if (auto* name = Refs.Component<Text>(*this, "txtGamerName"))
        name->Value = gamer->GamerName.value_or("");
    if (auto* coins = Refs.Component<Text>(*this, "txtCoins"))
        coins->Value = std::to_string(gamer->Score);
    if (auto* bar = Refs.Component<ProgressBar>(*this, "ProgressBar")) bar->StartBar();
    c->Checkbonus();
    // The leaderboard's cache fills; its panel stays shut.
    c->WarmLeaderboardCache();
    if (auto* free = Refs.Component<FreeCoinFromAds>(*this, "FreeCoinFromAds"))
        free->SetConnectionToWatchBtn(c);
}

OperationTable StorePageButton::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(StorePageButton, OpenStorePage)};
    return kTable;
}

void StorePageButton::OpenStorePage() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    if (!c || !c->Game || !c->Game->System) return;
    if (c->Game->Settings.StorePageUrl.empty()) {
        SKV_LOG_WARN("no store page configured");
        return;
    }
    c->Game->System->OpenUrl(c->Game->Settings.StorePageUrl);
}

} // namespace skv
