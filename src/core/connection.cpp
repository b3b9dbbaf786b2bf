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
#include "model/backend_records.h"

namespace skv {

ActionQueue Connection::FunctionsQueueOnMainThread;

namespace {
// The voice clip: 0x34000 samples, one channel, 11,025 Hz (about 19.3 s).
constexpr int kPeerClipSamples = 0x34000;
constexpr int kPeerClipFrequency = 11025;

// What the controller asks the scene for.
constexpr SceneRefs::Name kReferences[] = {
    "map",
    "Compass",
    "Arrow",
    "GhostPref",
    "PeerTemplate",
    "MobileNotFlatPanel",
    "WaitingWinningPanel",
    "PanelSvrClosedSession",
    "PanelNotficationMust",
    "PanelNotficationOptional",
    "txtNotficationOptional",
    "InactiveChatPanelNoPeers",
    "MainScreen",
    "CoinsAnimations0",
    "CoinsAnimations1",
    "CoinsAnimations2",
    "RankImage",
    "AchievementBar",
    "SkelvoraBustedDBox",
    "MusicSystem",
    "TutorialVideoPanel",
    "imgLocationOn",
    "imgLocationOff",
    "LocationNotification",
};
} // namespace

Connection::Connection() : Refs(kReferences) {}

std::span<const SceneRefs::Name> Connection::CoreReferences() { return kReferences; }

Connection::Connection(const Connection& other)
    : Component(other), Refs(other.Refs), Ghosts(other.Ghosts), Battle(other.Battle),
      Assemble(other.Assemble), Game(other.Game) {}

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
    // The scene checked the references as this woke (SceneRefs::Check).
    for (const SceneRefs::Name& name : Refs.Names())
        if (GameObject* o = Refs.Find(*this, name.Text)) refs_[std::string(name.Text)] = o;
    // No voice datagram yet (the receive thread's clock is the real one).
    Voice.time_voice_msg_received = {};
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

    // The gyroscope when the device has one, and the AR camera rig's
    // template wired with or without it (the battle's, hunt/battle_flow.cpp).
    WireArCamera();
    Device.wifi = net::IsWifi();
}

OperationTable Connection::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(Connection, ReloadSkelvora),
        SKV_OPERATION(Connection, SkelvoraQuit),
        SKV_OPERATION(Connection, ExitApp),
        SKV_OPERATION(Connection, RestartApp),
        SKV_OPERATION(Connection, SetAdsOrPurchaseOn),
        SKV_OPERATION(Connection, PlayAnimationForPromotion),
        SKV_OPERATION(Connection, TryAgain),
        SKV_OPERATION(Connection, OpenTutorialVideoPanel),
        SKV_OPERATION(Connection, CloseTutorialVideoPanel),
        // A panel over the map closed: ghost taps again (unless tracking's is up).
        Operation{"EnableClickingMomoAndGoodMomo",
                  [](Component& self, std::string_view) {
                      static_cast<Connection&>(self).EnableClickingMomoAndGoodMomo(false);
                  }},
        SKV_OPERATION(Connection, GetLeaderboardViaLeaderboardPanel),
        SKV_OPERATION(Connection, CloseLeaderboardPanel),
        SKV_OPERATION(Connection, TestShare),
        SKV_OPERATION(Connection, TestShare1),
        SKV_OPERATION(Connection, AllowOrNotAllowMyLocation),
        SKV_OPERATION(Connection, HideAllPeers),
        SKV_OPERATION(Connection, ShowAllPeers),
    };
    return kTable;
}

} // namespace skv
