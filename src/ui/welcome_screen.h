// The welcome screen: reads the stored profile and squad at start, runs the
// splash, then logs the stored player in or shows the login / registration
// panels; opens the game-server session on the frame after it is allowed to,
// and leaves once the map is ready. Also the splash's animation-event
// forwarders and the main screen's opening steps.
#pragma once

#include "engine/scene/scene_refs.h"
#include "engine/ui/widgets.h"
#include "model/profile_records.h"

#include <memory>
#include <vector>

namespace skv {

class Connection;
class LoginGamer;
class MapNav;

class WelcomeScreen final : public Component {
public:
    SKV_COMPONENT(WelcomeScreen)
    void Start() override;
    void Update(float dt) override;
    OperationTable Operations() const override;

    // loginGamer: the login button; videoPlayer: the splash video object.
    SceneRefs Refs{"MainScreen", "LoginRegAnchor", "loginGamer", "map", "videoPlayer", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }

    std::shared_ptr<SkelvoraGamerProfile> gamer;
    std::shared_ptr<SkelvoraGroup> skelvoraGroup;
    bool check = false;
    bool connect_main_server = false;
    Connection* connection = nullptr;

    // The map component (looked up at Start); it is ready once its first
    // image is in place. MapReady stands in for it where there is no map.
    MapNav* mapNav = nullptr;
    bool MapReady = false;

    // Animation events of the splash.
    void ShowSplashVideo();
    void ExitWelcomeScreen1();
    // Called by the login flow.
    void AllowConnectWithMainServer() { connect_main_server = true; }
    void ExitWelcomeScreen2() { check = true; }
    // A login failure with a stored profile: forget the player, show the panels.
    void LoginError_ShowLoginSignup();

private:
    Connection* Controller();
    // The map's first image and the end of the splash both call
    // ExitWelcomeScreen1: the first ends the splash and logs the stored
    // player in; the second logs in no second time.
    bool splashOver_ = false;
};

// The splash's animation-event forwarders (BravLogo, SkelvroaLogo,
// SkelvroaLogoText, LogoComplex): when the object's Animator leaves a named
// state, the bindings listed for it run. Animator targets take "SetTrigger"
// and "Play" with the argument as the trigger or state.
class SplashEvents final : public Component {
public:
    explicit SplashEvents(std::string kind = "SplashEvents") : kind_(std::move(kind)) {}
    std::string_view TypeName() const override { return kind_; }
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<SplashEvents>(*this);
    }
    void Start() override;
    std::vector<const Binding*> SceneBindings() const override;

    struct Event {
        std::string State; // the state whose end fires the event
        Binding Call;
    };
    std::vector<Event> Events;

private:
    std::string kind_;
};

// On a child of the main screen: when the main screen shows, the player's
// call sign and coins are filled in, the play-time bar starts (and with it the
// music), the daily bonus is checked, the leaderboard's cache warms and the
// free-coins button shows.
class MainScreenOpening final : public Component {
public:
    SKV_COMPONENT(MainScreenOpening)
    void OnEnable() override;
    SceneRefs Refs{"MePlayer", "txtGamerName", "txtCoins", "ProgressBar", "FreeCoinFromAds"};
    const SceneRefs* References() const override { return &Refs; }
};

// The mandatory-update notice's button: opens the configured store page.
class StorePageButton final : public Component {
public:
    SKV_COMPONENT(StorePageButton)
    OperationTable Operations() const override; // OpenStorePage
    void OpenStorePage();
    SceneRefs Refs{"MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
};

} // namespace skv
