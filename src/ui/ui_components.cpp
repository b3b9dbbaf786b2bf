// Scene-file factories of the dialogs, the account forms, the welcome screen,
// the sound mixer and the video layer. Each takes "refs" (name -> object path)
// and the values the scene gives its fields.
#include "ui/ui_components.h"

#include <cstdio>

#include "engine/scene/component_factory.h"
#include "ui/audio_system.h"
#include "ui/login_gamer.h"
#include "ui/play_time_bar.h"
#include "ui/register_gamer.h"
#include "ui/system_message_skel.h"
#include "ui/tutorial_video.h"
#include "ui/video_player.h"
#include "ui/welcome_screen.h"

#include <nlohmann/json.hpp>

namespace skv {

using Json = nlohmann::json;

// Fills the component registry so that scene files can create these types by name. Most go through
// RegisterWithRefs, which is given a further callback where a plain field has to be read too, as
// for Msg. VideoPlayer and the four splash kinds have their own factories, which build the
// component from JSON and return an error instead of a component when the frame count or a binding
// is not valid. UiControllerReferences separately lists the names that controller code looks up.
void RegisterUiComponents(ComponentRegistry& r) {
    RegisterWithRefs<SystemMessageSkel>(r, "SystemMessageSkel");
    RegisterWithRefs<SystemAlerts>(
        r, "SystemAlerts", +[](const Json& j, SystemAlerts& c) { c.Msg = j.value("Msg", ""); });
    RegisterWithRefs<RegisterGamer>(r, "RegisterGamer");
    RegisterWithRefs<LoginGamer>(r, "LoginGamer");
    RegisterWithRefs<LoginPanelVisible>(r, "LoginPanelVisible");
    RegisterWithRefs<RegistrationPanelVisible>(r, "RegistrationPanelVisible");
    RegisterWithRefs<WelcomeScreen>(r, "WelcomeScreen");
    RegisterWithRefs<MainScreenOpening>(r, "MainScreenOpening");
    RegisterWithRefs<StorePageButton>(r, "StorePageButton");
    RegisterWithRefs<AudioSystem>(r, "AudioSystem");
    RegisterWithRefs<TutorialVideoCheck>(r, "TutorialVideoCheck");
    RegisterWithRefs<PlayVideo>(r, "PlayVideo");
    RegisterWithRefs<ProgressBar>(r, "ProgressBar");
    r.Register("VideoPlayer", [](const Json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<VideoPlayer>();
        c->Frames = j.value("frames", std::vector<std::string>{});
        // A numbered sequence: "framePrefix" + 000, 001, ... ("frameCount" of them).
        if (j.contains("framePrefix")) {
            // Generated names are appended after those listed in "frames", so a clip can use both.
            const std::string prefix = j.value("framePrefix", std::string());
            const int count = j.value("frameCount", 0);
            // A missing frameCount reads as 0 and is refused here; the upper bound also keeps the
            // index within the small number buffer.
            if (count <= 0 || count > 10000)
                return Error::From("VideoPlayer: frameCount must be 1 to 10000");
            for (int i = 0; i < count; ++i) {
                char number[16];
                // The index is padded to at least three digits: 7 gives "007", while 1234 stays
                // "1234".
                std::snprintf(number, sizeof number, "%03d", i);
                c->Frames.push_back(prefix + number);
            }
        }
        // Passing the field's current value as the default means that a key absent from the scene
        // keeps the value set in the class.
        c->FrameRate = j.value("frameRate", c->FrameRate);
        c->Length = j.value("length", c->Length);
        c->Loop = j.value("loop", c->Loop);
        c->PlayOnAwake = j.value("playOnAwake", c->PlayOnAwake);
        c->PrepareTime = j.value("prepareTime", c->PrepareTime);
        return std::unique_ptr<Component>(std::move(c));
    });
    // One class serves all four names. The lambda captures the kind as a pointer, which stays
    // valid because it points to a string literal.
    for (const char* kind : {"BravLogo", "SkelvroaLogo", "SkelvroaLogoText", "LogoComplex"}) {
        r.Register(kind, [kind](const Json& j) -> ErrorOr<std::unique_ptr<Component>> {
            auto c = std::make_unique<SplashEvents>(kind);
            for (const auto& e : j.value("events", Json::array())) {
                // ParseBindings takes a list, so the single call is wrapped in an array and the
                // first result is taken out again.
                SKV_TRY_ASSIGN(auto calls, ParseBindings(Json::array({e.at("call")})));
                c->Events.push_back({e.at("state").get<std::string>(), calls.front()});
            }
            return std::unique_ptr<Component>(std::move(c));
        });
    }
}

std::span<const SceneRefs::Name> UiControllerReferences() {
    // Static storage keeps the returned span valid after the function ends.
    static constexpr SceneRefs::Name kNames[] = {"LeaderboardPanel", "LeaderboardContent",
                                                 "LeaderboardRect", "leaderboardTemplate"};
    return kNames;
}

} // namespace skv
