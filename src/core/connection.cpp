// Connection: creation and scene-start steps, scene references and the
// operations buttons can call.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/net/interfaces.h"
#include "engine/platform/device_info.h"
#include "engine/scene/scene.h"

namespace skv {

ActionQueue Connection::FunctionsQueueOnMainThread;

namespace {
// The voice clip: 0x34000 samples, one channel, 11,025 Hz (about 19.3 s).
constexpr int kPeerClipSamples = 0x34000;
constexpr int kPeerClipFrequency = 11025;
} // namespace

Connection::Connection(const Connection& other)
    : Component(other), ReferencePaths(other.ReferencePaths), Ghosts(other.Ghosts),
      Battle(other.Battle), Assemble(other.Assemble), Game(other.Game) {}

SystemTime Connection::Now() const {
    if (GetScene().HasServices() && GetScene().GetServices().Time)
        return GetScene().GetServices().Time->UtcNow();
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

void Connection::Awake() {
    // Creation: lists, queues and locks exist already (members); the rest of
    // the defaults the scene may have overridden stay as set.
    Ghosts.quat = EulerDegrees(90.0f, 0.0f, 0.0f);
    Battle.BattlerTyp = BattlerType::NotSet;
    if (Assemble) Assemble(*this);
    if (Game && !GameLink) GameLink = std::make_shared<const GameLinkConfig>(Game->GameLink);
    Device.DeviceType = DeviceModelName();
    Device.DeviceLang = SystemLanguageName();
    for (const auto& [name, path] : ReferencePaths) {
        GameObject* o = GetScene().FindOrNull(path);
        if (!o) o = GetScene().FindTemplateOrNull(path);
        if (o)
            refs_[name] = o;
        else
            SKV_LOG_WARN("Connection: scene reference {} -> \"{}\" not found", name, path);
    }
    Voice.time_voice_msg_received = Now();
}

GameObject* Connection::Ref(const std::string& name) const {
    auto it = refs_.find(name);
    if (it != refs_.end()) return it->second;
    SKV_LOG_WARN("Connection: no scene reference {}", name);
    return nullptr;
}

void Connection::Start() {
    int frameRate = 60;
    if (GetScene().HasServices()) frameRate = GetScene().GetServices().Frame.TargetFrameRate;
    SKV_LOG_INFO("framerate:{}", frameRate);
    Lifecycle.AppLostFocus = false;

    Voice.MyAudioSource = Owner().GetComponent<AudioSource>();
    if (!Voice.MyAudioSource) Voice.MyAudioSource = &Owner().AddComponent<AudioSource>();
    AudioDevice* device = GetScene().HasServices() ? GetScene().GetServices().Audio : nullptr;
    Voice.peer_clip =
        device
            ? device->CreateClip("Peer", kPeerClipSamples, 1, kPeerClipFrequency, false)
            : std::make_shared<AudioClip>("Peer", kPeerClipSamples, 1, kPeerClipFrequency, false);
    Voice.MyAudioSource->SetClip(Voice.peer_clip);

    Voice.ColorsQ = {colors::Green, colors::Yellow, colors::Blue, colors::Magenta,
                     colors::Grey,  colors::Red,    colors::Cyan};

    // FIXME: the gyroscope and the AR camera wiring come with the battle view.
    Device.wifi = net::IsWifi();
}

bool Connection::Invoke(std::string_view operation, std::string_view) {
    if (operation == "ReloadSkelvora")
        ReloadSkelvora();
    else if (operation == "SkelvoraQuit")
        SkelvoraQuit();
    else if (operation == "ExitApp")
        ExitApp();
    else if (operation == "RestartApp")
        RestartApp();
    else if (operation == "SetAdsOrPurchaseOn")
        SetAdsOrPurchaseOn();
    else if (operation == "PlayAnimationForPromotion")
        PlayAnimationForPromotion();
    else
        return false;
    return true;
}

} // namespace skv
