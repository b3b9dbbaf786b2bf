// The controller of the game scene, on "MePlayer": it owns the player's state,
// the work queues and locks, and runs the frame loop that drains them. Its
// state is grouped per subsystem; each subsystem's behaviour lives in that
// subsystem's folder and reaches the state through these groups.
#pragma once

#include "core/action_queue.h"
#include "core/dispatch_table.h"
#include "core/tracked_ghost.h"
#include "engine/base/life_token.h"
#include "engine/net/interfaces.h"
#include "engine/net/websocket_client.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_refs.h"
#include "engine/time/clock.h"
#include "engine/ui/widgets.h"
#include "model/enums.h"
#include "model/file_records.h"
#include "model/id_generator.h"
#include "model/profile_records.h"
#include "net/delivery.h"
#include "net/ghost_list.h"
#include "net/group_network_info.h"
#include "net/inbound.h"
#include "net/json_locations.h"
#include "net/user_gps_position.h"

#include <glm/gtc/quaternion.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace skv {

class AudioSource;
class AudioClip;
namespace sensors {
class Gyroscope;
}
class Animator;
class ModelPackage;
class VoicePlayRecord;
class CaptureMicAudio;
struct LeaderBoard;
class GameContext;
struct GameLinkConfig;
struct FindMyGroupInfo;
struct GetNewMemberInfo;
struct ClientSettings;

// The locks of the controller. LockQ is the queue's own (type-wide) lock.
struct ControllerLocks {
    std::mutex LockMsg, LockPeers, lockGtoSComm, lockGamerToGamer, LockGroup, LockInOutMsgs,
        LockBait, LockCity, lkfiltered_list, LockScore, LockWining, LockProfileGroup,
        LockCheckGhosts;
    std::mutex PlayersLocationUpdateLock, VoiceRecQLock;
    std::mutex LockGroupHits; // AllGroupBulletHit
};

struct PlayerState {
    std::shared_ptr<SkelvoraGamerProfile> Gamer;
    std::shared_ptr<SkelvoraGroup> GamerGroup;
    std::shared_ptr<LoginLog> loginLog;
    std::shared_ptr<BonusRewards> bonusRewards;
};

// The game-server link. The session flags are written by the sessions'
// threads and read by the frame loop, so they are atomic.
struct ServerLinkState {
    std::optional<std::string> ServerIP;
    std::atomic<bool> SessionToSvrInitiated{false};
    std::atomic<bool> SessionToSvrDisconnected{false};
    std::atomic<bool> SelfClosingSession{false};
    std::atomic<bool> internet_off{false};
    std::atomic<bool> duplicate_login{false};
    float _timeOutgoing = 0.0f;
    std::atomic<float> critical_time_check{0.0f};

    // The game session and the ghost feed; replaced on every (re)connect.
    // Sends from any thread go through SessionLock; clients are destroyed
    // outside it (their threads may be waiting for it).
    std::unique_ptr<net::WebSocketClient> _websocket;
    std::unique_ptr<net::WebSocketClient> _websocket_GLocation;
    std::mutex SessionLock;
    MyGroupNetworkInfo MyNetInfo;

    IdGenerator OrderIds;
    // Written on the sessions' threads, applied by the frame loop before its
    // gate: arming ghost processing ("Proceed") and the login's ghost schedule.
    struct GhostHandover {
        std::mutex Lock;
        bool ArmProcessing = false;
        std::optional<float> currentTime;
        std::optional<float> NxtGhostMove;
    } PendingGhosts;

    // Hooks the later subsystems fill: the player's GPS position (latitude,
    // longitude; the map fills it, read on the session's thread), the decoded
    // squad peer list, datagrams of the UDP receive loop. How the device
    // reaches the network is a hook so tests can cut it.
    std::function<std::pair<double, double>()> CurrentPosition;
    std::function<void(std::vector<Peer>)> OnPeerList;
    std::function<void(std::span<const uint8_t>, const net::Endpoint&)> OnUdpDatagram;
    std::function<net::NetworkReachability()> ReachabilityProbe;
    // "Now" on the sessions' threads (the real UTC clock unless replaced).
    std::function<DateTime()> NetworkNow;
    // Times the start-up paths asked for the game-server session.
    int ConnectRequested = 0;

    // Recovery. A session is wanted from the first request until the client
    // closes its own. Every attempt has a generation; its events carry it, so
    // a replaced client's late events change nothing. While no session is
    // open the recovery step (before the frame loop's gate) tries again with
    // back-off, also behind the "Connection lost!" panel, and reopens the
    // gate when a session is back.
    bool SessionWanted = false;                 // main thread
    std::atomic<bool> SessionOpen{false};       // the current attempt's session is open
    std::atomic<uint64_t> SessionGeneration{0}; // the current attempt
    std::atomic<uint64_t> ClosedGeneration{0};  // the last attempt that ended
    struct ReconnectSchedule {
        float Delay = 0.5f;     // pause after the next failed attempt (doubles, capped)
        float Wait = 0.0f;      // left of the pause under way
        uint64_t EndedSeen = 0; // the ended attempt the pause belongs to
        float DownFor = 0.0f;   // seconds wanted and not open
        int Attempts = 0;       // sessions opened or tried (observation)
    } Reconnect;
    // Ghost lists the feed delivered, in all and when the current session
    // opened (the map's status line shows "scanning" until one comes).
    std::atomic<uint64_t> FeedListsReceived{0};
    std::atomic<uint64_t> FeedListsAtOpen{0};
    // Called when the player asks to try again (the map retries its image).
    std::function<void()> OnTryAgain;
};

// What the game link is doing, for the player's status line.
enum class GameLinkStatus {
    NotWanted,    // no session asked for yet, or closed by the client
    Connecting,   // asked for, never open yet
    Reconnecting, // was open, closed, inside the reconnect window
    Lost,         // declared lost; still trying behind the panel
    Stopped,      // duplicate login or mandatory notice
    Open,
};

// The subsystems' sides of the game session, given by the game's assembly;
// the receive thread reaches them through the session context.
struct SessionLinks {
    std::unique_ptr<BaitSessionLink> Baits;
    std::unique_ptr<BattleSessionLink> Battle;
    std::unique_ptr<PeerSessionLink> Peers;
};

struct ClockState {
    std::atomic<double> SecondsDiffWithServer{0.0};
    std::vector<ServerClockSync> ServerClockSyncs; // under SamplesLock
    std::mutex SamplesLock;
};

struct DeliveryState {
    explicit DeliveryState(ControllerLocks& locks)
        : Lists(locks.lockGtoSComm, locks.lockGamerToGamer) {}
    // gamerServerCommunicationOutgoings, gamerServerCommunicationIncomings,
    // gamerTogamerCommunicationOutgoing.
    DeliveryLists Lists;
    std::atomic<bool> CleanGhostHitFromComm{false};
};

struct WorkQueues {
    std::deque<std::string> PlayersMsgsQ;          // under LockMsg
    std::deque<std::string> PlayersLocationUpdate; // under its own lock
    std::deque<std::string> Boo_Coin_ActionQ;      // main thread only
    std::deque<std::vector<float>> VoiceRecQ;      // under its own lock
    std::deque<GhostList> GhostsData;              // main thread only
    bool busy_action = false;
    // The booster that just ended, destroyed by the "BoosterEnd" step.
    GameObject* ActiveBooster = nullptr;
};

struct GhostFeedState {
    std::string currentCity = "DB";
    bool CityChanged = false;
    GhostList mostRecentSkelvroaLoc;
    GhostList filtered_list; // shares its records with the queued and applied lists
    bool ProcessGhostsMove = false;
    float currentTime = 0.0f;
    float NxtGhostMove = 0.0f;
    float time_since_processmove = 0.0f;
    float meter_check_counter = 20.0f;
    int gss_counter = 0;
    int32_t RadarRange = 5;
    int32_t DefaultZoom = 0;
    double Heading = 0.0;
    glm::quat quat{1.0f, 0.0f, 0.0f, 0.0f};
    bool DontCreateGhosts = false;
    // Ghosts on the map.
    double y = 0.0;                      // distance of the ghost under processing, whole metres
    bool FoundGhostIntrack = false;      // the current pass has seen the tracked ghost
    double angle = 0.0;                  // the arrow's rotation towards the tracked ghost
    bool TestGetAzure221Pending = false; // a feed request waits its one frame
    bool BoosterJustEnded = false;       // set by the boosters; read once by the pacing
    // Replaces the feed link as the receiver of "GLocationE:" texts (tests);
    // empty: they go over the controller's feed session.
    std::function<void(const std::string&)> SendGLocationEncrypet;
    uint64_t PassesRun = 0; // observation for tests and scripts
};

// The player's position and the compass results (map and location).
struct MapLocationState {
    UserGPSPosition userGPS;
    double heading_in_degree = 0.0;
    double bearing = 0.0;
    double north_in_zero_cirlce = 0.0;
    double where_arrow_should_point_in_degree = 0.0;
};

struct BattleState {
    bool TrackGhost = false;
    bool HasVisual = false;
    bool YouWon = false;
    bool StartBattleScene = false;
    bool BattleSceneRunning = false;
    bool WaitingServerToSayIWon = false;
    bool BattleViewer = false;
    bool EnterBattle = false;
    bool NotFlatMobile = false;
    float triget_anim_in = 0.0f;
    float _waiting_time = 0.0f;
    SystemTime time_first_scene{};
    SystemTime BattleSceneBeginTime{};
    SystemTime BattleSceneEndTime{};
    std::vector<std::string> AllGroupBulletHit;
    std::vector<PeerInfo> Attackers;  // under LockPeers
    bool FirstGamerHasVisual = false; // of the tracked ghost
    BattlerType BattlerTyp = BattlerType::NotSet;
    BattleSceneType SceneType = BattleSceneType::GoodGhost;
    bool BundleReady = false;
    bool BackToMainIsOnMe = false;      // the end of the animation already left the scene
    int32_t NoErrorLoadingArCamera = 0; // failed attempts to open the scene
    // The live AR camera rig (a copy of ARHolder) and its "ARCamera"; null
    // outside a battle.
    GameObject* _AR_Holder = nullptr;
    GameObject* ARCamera = nullptr;
    // Observation for tests and scripts: battles recorded at the backend
    // (won, lost) and squad battles counted.
    int BattlesRecorded = 0;
    int GroupBattlesCounted = 0;
};

// Tracking a ghost: the tracked ghost, the bottle reserved for its capture and
// the loaded model package.
struct TrackingState {
    TrackedGhost GhostInTrack;
    std::optional<Bottle> bottleForBattle;
    // The ghost's model package (its name and the loaded package) and the
    // battle-scene object made from it; the package loader fills them.
    std::optional<std::string> bundle;
    std::shared_ptr<const ModelPackage> bundlePackage;
    GameObject* SkelvoraBattleScene = nullptr;
    Animator* SkelvoraAnimator = nullptr;     // the model's animation component
    GameObject* Root_M = nullptr;             // the model's root bone
    int32_t NoErrorLoadingSkelvoraBundle = 0; // failed downloads in a row
    // Downloads started; a completion of an older one is dropped.
    uint64_t BundleRequest = 0;
    // The loading notice's progress text while a package downloads.
    float BundleProgress = 0.0f;
    // Observation for tests: refunds paid by UndoTrackGhostSoft.
    int RefundsPaid = 0;
};

// The player's baits on the controller: what outlives one call. The bait list
// itself is the profile's (under LockBait).
struct BaitState {
    // Backend answers that arrive after the controller is gone do nothing.
    LifeToken Life;
    // Observation for tests and scripts: captures the backend confirmed and
    // the error reports sent for refused ones.
    int CapturesConfirmed = 0;
    int CaptureErrorsReported = 0;
};

// The leaderboard (ui/leaderboard.cpp): the last list the backend gave, kept
// for the controller's life and replaced only by a successful fetch.
struct LeaderboardState {
    std::optional<std::vector<LeaderBoard>> top_10_players; // absent until the first fetch
    // Answers that arrive after the controller is gone do nothing.
    LifeToken Life;
    // Observation for tests: fetches started, screenshots written and shared.
    int FetchesStarted = 0;
    int ScreenshotsShared = 0;
};

struct SquadVoiceState {
    AudioSource* MyAudioSource = nullptr;
    std::shared_ptr<AudioClip> peer_clip;
    int ItrPeerAudio = 0;
    int NoOfSamplesReceived = 0;
    bool VoiceBoradcastig = false;
    std::string WhoIsTalkingNow;
    // The last voice datagram that decoded (real UTC time: the receive
    // thread's, under VoiceRecQLock).
    SystemTime time_voice_msg_received{};
    // "PeerStopTalk" came: what is written still plays out before the clip is
    // cleared (at most a couple of seconds of game time).
    bool StopPending = false;
    SystemTime StopPendingSince{};
    // What the playback played, written to the configured WAV (none: off).
    std::shared_ptr<VoicePlayRecord> PlayRecord;
    // Observation for tests: chunks dropped by the receive path and the
    // playback step, and sent.
    std::atomic<int> ChunksDropped{0};
    int ChunksSent = 0;
    std::vector<std::string> AllChat;
    std::deque<Color> ColorsQ;
    bool ShareMyLocation = false;
    float _time_gl_update = 0.0f;
};

struct DeviceState {
    // The device gyroscope, when the device has one.
    sensors::Gyroscope* gyro = nullptr;
    std::string DeviceType;
    std::string DeviceLang;
    bool wifi = false;
};

struct LifecycleState {
    bool AppLostFocus = false;
    SystemTime TimeLostFocus{};
    bool AddsOrPurcahseIsOn = false;
    // Stores the play-time progress with the mute setting (the play-time
    // bar fills it while it lives).
    std::function<void()> SaveProgressBar;
};

class Connection final : public Component {
public:
    Connection();
    Connection(const Connection& other);
    SKV_COMPONENT(Connection)

    // The type-wide action queue: created before any controller, never
    // replaced, survives scene reloads.
    static ActionQueue FunctionsQueueOnMainThread;
    // Producers take the queue's lock through this name.
    static std::mutex& LockQ() { return FunctionsQueueOnMainThread.Lock(); }

    void Awake() override;
    void Start() override;
    void Update(float dt) override;
    // ReloadSkelvora, SkelvoraQuit, ExitApp, RestartApp, SetAdsOrPurchaseOn,
    // PlayAnimationForPromotion, TryAgain, OpenTutorialVideoPanel,
    // CloseTutorialVideoPanel, EnableClickingMomoAndGoodMomo.
    OperationTable Operations() const override;
    void OnApplicationPause(bool paused) override;
    // Quitting stores the exit date, the profile and the play-time progress
    // with the mute setting.
    void OnApplicationQuit() override;

    // Scene references (the scene file's "refs"; the names it asks for are
    // listed in connection.cpp).
    SceneRefs Refs;
    const SceneRefs* References() const override { return &Refs; }
    // The named scene object or template; logs once and returns null when
    // missing.
    GameObject* Ref(std::string_view name) const { return Refs.Get(*this, name); }
    // The names the spine's own code asks for; the rooms add theirs through
    // the game's assembly.
    static std::span<const SceneRefs::Name> CoreReferences();

    ControllerLocks Locks;
    PlayerState Player;
    ServerLinkState Link;
    ClockState ServerClock;
    DeliveryState Delivery{Locks};
    WorkQueues Queues;
    GhostFeedState Ghosts;
    MapLocationState Location;
    BattleState Battle;
    TrackingState Tracking;
    BaitState Baits;
    LeaderboardState Leaderboard;
    SquadVoiceState Voice;
    DeviceState Device;
    LifecycleState Lifecycle;

    // The rows and session links the game's assembly gives this controller
    // (and every copy) at Awake; null in tests that assemble by hand.
    void (*Assemble)(Connection&) = nullptr;
    DispatchTable Actions;
    SessionLinks Subsystems;

    // --- Account: taking the profile and squad (core/player_setup.cpp) ---
    // The run's shared context (settings, device files, backend); null in
    // scene tests that need none.
    GameContext* Game = nullptr;
    // Backend completions bound to this controller run only while it exists
    // (copies make their own).
    LifeToken Life;
    // Takes a profile: server address, rank image, achievement bar, login
    // log, "PROFILEPROFILE:" line, push registration.
    void SetGamer(std::shared_ptr<SkelvoraGamerProfile> profile);
    // Takes a squad (null: none) and places markers for the other members.
    void SetGamerGroup(std::shared_ptr<SkelvoraGroup> group);
    std::shared_ptr<SkelvoraGamerProfile> GetGamer();
    std::shared_ptr<SkelvoraGroup> GetGamerGroup();
    // Writes the profile to the device. Its bait list is copied under
    // LockBait, since the game session may change a bait's status meanwhile;
    // a caller may hold LockScore but not LockBait.
    bool SaveGamerToDevice(const SkelvoraGamerProfile& gamer);
    // Fills the bait, booster and bottle grids from Gamer (the hunt's,
    // hunt/inventory_grids.cpp).
    void Setup_Baits_Booster_Bottles_CityMap_Panels();
    // The start-up paths' request for the game-server session.
    void AskToConnectWithMainGhostServer();

    // Frame-loop observation for tests and the runner.
    uint64_t FramesRun() const { return framesRun_; }
    uint64_t ActionsDispatched() const { return actionsDispatched_; }

    // UTC now (the engine clock), truncated to milliseconds.
    SystemTime Now() const;

    // --- Game-server link (core/session_link.cpp) ---
    ~Connection() override;
    // The run's ports and cipher, taken from the GameContext at Awake; the
    // defaults without a cipher when the game has no context.
    std::shared_ptr<const GameLinkConfig> GameLink;
    const GameLinkConfig& LinkConfig() const;
    // Opens a new game session to ServerIP (and a new UDP socket).
    void ConnectWithMainGhostServer();
    // Opens a new ghost-feed session (on the game session's thread).
    void ConnectWithGLocationServer();
    // Sends its argument unchanged over the feed session; false without one.
    bool SendGLocationEncrypet(const std::string& text);
    // Sends a text over the game session; false without one.
    bool SendToGameServer(const std::string& text);
    // Records a tracked message and sends it once (UDP: to the server's port).
    void SendTracked(const std::string& orderId, const std::string& message,
                     ConnectionType type = ConnectionType::TCP);
    void InternetConnectionLost();
    void ErrorSettingBooster(const std::string& errorText);
    void ErrorSetBoosterFixed();
    // Whether `name` is online, and whether that player leads the squad.
    // Requires a squad (false without one).
    bool IsGamerOnline(const std::string& name, bool& isLeader);
    void StopAndClearAudioSource(bool game_first_load);
    // The squad peer link (squad/peer_link.cpp): a text packet to every peer
    // `iteration` + 1 times (false: a send failed and the rest was not
    // sent), and 3 times to every peer or every fellow attacker.
    bool SendGLToPeers(const std::string& msg, int iteration);
    void SendToClient(const std::string& msg, bool battelscene);
    // The markers of all squad mates hidden or shown (squad/squad_members.cpp).
    void HideAllPeers();
    void ShowAllPeers();
    // The client closes both sessions itself.
    void CloseGameLink();
    void OnServerClosedSession(const ActionToTake& action);
    void OnDualLogin(const ActionToTake& action);
    // The "Try again" buttons: the session at once (when none is open or
    // under way) and the map's image; the boxes hide until the next failure.
    void TryAgain();
    GameLinkStatus LinkStatus() const;
    // After a pause within the resume window (core/lifecycle.cpp): the
    // session again through the recovery's attempts and back-off.
    void ResumeGameLink();
    // One more attempt at the session; whether the last one is still going.
    void AttemptSession();
    bool AttemptUnderWay() const {
        return Link.ClosedGeneration.load() != Link.SessionGeneration.load();
    }
    // Whether a ghost list came since the current session opened.
    bool GhostListSinceOpen() const {
        return Link.FeedListsReceived.load() > Link.FeedListsAtOpen.load();
    }

    // --- Push-to-talk voice (squad/voice_*.cpp) ---
    // "ITalk:" over the session, when a squad mate is online.
    void SendIWantToTalk();
    // "PeerStopTalk:" over the session; the music comes back up.
    void SendIStopTalk();
    // One chunk of the microphone, four times over to every peer.
    void SendVoiceToClient(std::span<const float> myvoice_float);
    // A voice datagram from the receive loop (its thread): decoded, and
    // queued unless it is a copy (within 100 ms of the last one). A datagram
    // that is not an array of finite floats, or holds no more than 7,648 or
    // more samples than a datagram may, is dropped: the error says why, for
    // the receive loop's log line.
    ErrorOr<void> ReceiveVoiceDatagram(std::span<const uint8_t> datagram);
    // "PeerStopTalk": the message ends once what arrived has played.
    void EndVoiceMessage();
    // The message ends now: voice cleared, the microphone sign hidden, "End
    // of voice message" in the chat.
    void FinishVoiceMessage();
    // The microphone button's component (null when the scene has none).
    CaptureMicAudio* MicButton() const;
    // Ends a running recording at its next frame (the peers went away).
    void MicStoppedByUser();
    // Ends a running recording now (the client closes its sessions).
    void EndVoiceCallOnExit();

    // --- Lifecycle (core/lifecycle.cpp) ---
    // Pausing saves and closes; resuming reconnects within 5 s and reloads
    // the scene after a longer absence.
    void SetAdsOrPurchaseOn();
    void ExitApp();
    void ReloadSkelvora();
    void SkelvoraQuit();
    void RestartApp();

    // --- Coins (store/coin_bookkeeping.cpp) ---
    // Adds a gain under LockScore, writes the profile, shows and sends it.
    void UpdateGamerScoreViaPrpgress(std::int32_t coins);
    // Sets the balance under LockScore, writes the profile and sends it.
    void UpdateGamerScoreViaStoreBuy(std::int32_t coins);
    // A store purchase: lowers the balance by `coins` under LockScore unless
    // that would take it below zero (false: nothing changed).
    bool SpendCoins(std::int32_t coins);
    // Sends the balance to the backend from its own worker.
    void UpdateScore();
    void SetCollectRewardActive();
    void PlayAnimationForPromotion();
    void EndOfCoinAnimation();
    // --- Coin packs and rewarded videos (store/coin_packs.cpp) ---
    // A pack's coins, then its record at the backend ("AddBuyCoins").
    void CollectCoinsAfterPurchasingCoins(std::int32_t reward, const std::string& coins_symbol);
    void GamerBuyCoins(std::int32_t coins, const std::string& coins_symbol);
    // A watched video's coins, its record ("AddAds") and, with `show_dgb`,
    // the free-coins message.
    void CollectCoinsAfterWatchingAdd(std::int32_t reward, bool show_dgb);
    void AddAd(std::int32_t reward_coin);

    // --- Daily bonus (store/daily_bonus.cpp) ---
    // The main screen's check: the panel when a day is there to collect.
    void Checkbonus();
    // A collect button: the day marked, its coins paid, the calendar stored.
    void MarkbonusSelected(std::int32_t day, std::int32_t coins);

    // --- The controller's tutorial panel (ui/tutorial_video.cpp) ---
    // Opening mutes the game and plays the briefing; closing restores the
    // sound as it was.
    void OpenTutorialVideoPanel();
    void CloseTutorialVideoPanel();

    // Purchases the backend has not answered yet (kept on the device) are
    // sent again; the backend keeps one item per client id (store/purchase.cpp).
    void ResumePendingPurchase();

    // --- Boosters (hunt/booster*.cpp) ---
    // Called by the map after each image with the new radar range.
    void SetBoosterRange(std::int32_t range);
    bool CheckBoosterExpriy(bool createbooster);
    GameObject* GetBoosterMarker(const std::string& name) const;
    void UpdateBooster();
    void DeleteBooster(std::int32_t booster_id, const std::string& boostername);
    void PrcessAfterBoosterExpire();
    // Rebuilds the booster grid from the profile.
    void LoadBoosterGrid();
    // The "BoosterEnd" step: the map back at zoom 16, the booster's object gone.
    void EndActiveBooster();
    // Takes the time away off every running booster with a marker.
    void CatchUpBoosterCharges(double seconds);

    // Map and location (src/map/connection_location.cpp).
    float distanceF(double lat1, double lon1, double lat2, double lon2) const;
    double Bearing(double lat1, double lon1, double lat2, double lon2) const;
    double UpdateCompass3(double lat1, double lon1, double lat2, double lon2, double heading);
    // Tells the game server where the player is ("WhichCity:"), from the map.
    void WhichCityIamIn();
    void AllowOrNotAllowMyLocation();
    void DisbaleMyShareLocation();

    // --- Squads and the inbox (src/squad/squad_*.cpp, src/squad/inbox_*.cpp) ---
    // Completions of the squad's backend calls run only while this controller
    // lives (each copy has its own).
    LifeToken SquadAlive;
    void SendCreateGroup(const std::string& group_name, const std::string& group_motto);
    void SendJoinGroupRequest(const std::string& group_name_to_join,
                              const std::string& group_admin);
    void SendCancelJoin();
    void SendAcceptJoin(const std::string& joinreqid, const std::string& gamer_who_wants_to_join,
                        const std::string& gamer_levelx);
    void SendDeclineGamerJoinReq(const std::string& join_req_id,
                                 const std::string& gamer_who_was_rejected);
    void AddNewMember(const std::string& gamer_wants_tojoin, const std::string& group_name,
                      const std::string& joinreqid, const std::string& gamer_levelx);
    void AdminRemoveGamerFromGroup(const std::string& gamer_to_remove, bool after_gamer_cancel);
    void SendAdminRemoveGamerFromGroup(const std::string& gamer_to_remove);
    void AbortAddingNewGamer(const std::string& gamer);
    void SendLeaveGroup();
    void LeaveThisGroup();
    void SendDisolveGroup();
    void DisolveGroup();
    void GetMyGroupInfo(const FindMyGroupInfo& find_my_group_info);
    void GetNewMemberBio(const GetNewMemberInfo& new_member_info);
    // The notice strip (UserAddedRemovedPanel.ShowMsg).
    void ShowSquadNotice(const std::string& text);
    // The profile tab reloaded from the profile, squad and outgoing messages.
    void ReloadProfileTab();
    // The squad's file written (none: removed), under LockGroup.
    void StoreGamerGroup();
    // Removes a peer (its colour back, marker hidden, "online:" lines);
    // true when it was one. Shows the no-peers panel when none is left.
    bool DropPeer(const std::string& name, const std::vector<std::string>& lines);
    // Every peer gone ("online:" + peer + " is offline" for each when
    // `announce`), their markers destroyed, the no-peers panel shown.
    void DropAllPeers(bool announce);
    void DestroyMemberMarker(const std::string& name);
    // Markers of squad members who are no peers hidden (a position packet shows one).
    void SyncMemberMarkers();
    // The inbox (src/squad/inbox_messages.cpp), under LockInOutMsgs.
    std::vector<IncomingMessage> GetInMessages();
    std::vector<OutgoingMessage> GetOutMessages();
    std::vector<IncomingMessage>& GetIncomingMessagesList();
    void AddIncomingMessage(const IncomingMessage& incoming);
    void AddOutgoingMessage(const OutgoingMessage& outgoing);
    void DeleteIncoming(const std::vector<std::int32_t>& incoming_id);
    void DeleteOutgoing(std::int32_t outgoing_id);

    // Ghosts on the map (src/hunt/ghost_*.cpp).
    GameObject* GetMarker(const std::string& name) const;
    void RemoveMarker(const std::string& name);
    void RemoveAllMarkers();
    void CheckGhosts();
    void DontCheckGhosts();
    bool IsGhostTrappedOrInBattle(const std::string& ghost_id, int& distance);
    // One pass of a ghost list over the map.
    void GetAzureTable(const std::vector<JsonLocations>& list);
    // Asks the feed for a fresh list (after waiting one frame).
    void TestGetAzure221();

    // Tracking a ghost (src/hunt/ghost_tracking.cpp).
    // Ghost taps: off; on again when `force` or the tracking panel is hidden.
    void DisbaleClickingMomoAndGoodMomo();
    void EnableClickingMomoAndGoodMomo(bool force);
    void DoTrackGhost(const std::string& ghostid, int ghost_weight, const std::string& ghost_level,
                      const std::string& ghost_difficulty, int ghost_power, int reward_coins,
                      const std::optional<Bottle>& bottle_battle, bool enter_battle);
    void DoTrackGoodGhost(const std::string& ghostid, int ghost_weight,
                          const std::string& ghost_level, const std::string& ghost_difficulty,
                          int ghost_power);
    // Tracks a ghost the player's own bait caught, with the reserved bottle.
    void Bait_Track_BattlScene(const std::string& ghostid);
    // Stops tracking and tells the server.
    void UndoTrackGhost();
    // Stops tracking after a failure, without a message; refunds when a
    // ghost was tracked.
    void UndoTrackGhostSoft();
    // Hides every ghost marker but the tracked one and those the player's
    // working baits hold.
    void KeepTrackGhostOnly(const std::string& ghost);

    // Model packages (src/hunt/bundle_loader.cpp): download and build the
    // tracked ghost's model for its plan.
    void GetSkelvoraBundle1(const std::string& ghost_id, bool test);
    void TestGetGhosts();

    // Bottles, weight and ranks (src/hunt/bottles.cpp).
    // Fills the reserved bottle with the tracked ghost.
    void UpdateBottle();
    // Adds the tracked ghost's weight, promotes if due, tells the backend.
    void UpdateCollectedWeight();
    // Rebuilds the bottle grid from the profile.
    void LoadBottleGrid();

    // The battle (src/hunt/battle_flow.cpp).
    void GamerHasVisual(const std::string& ghost_status);
    void SendGamerHasVisual();
    void SendGhostShoot();
    void EndOfBattleScene();
    void BackToMainAfterBattleScene();
    void IWonTheBattle(const std::string& who_captured_ghost);
    void IDidntWinTheBattle();
    void BattleSceneFinsihedWithWinning(const std::string& who_captured_ghost);
    void BattleSceneFinsihedWithWinning_2();
    void BattleSceneFinsihedWithoutWinning();
    void YouCameTooLateOnBattleScene();
    void DestroyBullets();
    void AddNewBattle(bool did_we_catch_it);
    void AddNewGroupBattleIfFirst(bool is_win);
    void AddNewGroupBattleIfNotFirst(bool is_win);
    // Switches the device gyroscope on; false without one.
    bool EnableGyro();
    // At scene start: the gyroscope and the AR camera rig's template.
    void WireArCamera();
    // The battle's end when the session is gone while it runs.
    void EndBattleOnConnectionLoss();
    // The leaderboard and sharing (src/ui/leaderboard.cpp, src/ui/share.cpp).
    // Shows the cached list, or fetches it first (always when `refresh`);
    // the panel opens only when `display`. Failures go to the debug log.
    void GetLeaderBoard(bool refresh, bool display);
    // The leaderboard button: the cache, or a fetch and then the panel.
    void GetLeaderboardViaLeaderboardPanel();
    // The main screen's opening: fetches the list into the cache once, never
    // opening the panel (GetLeaderBoard(false, false)).
    void WarmLeaderboardCache();
    // The panel's close button: hidden, ghost taps back unless a panel holds them.
    void CloseLeaderboardPanel();
    // Posts "GetLeaderboard"; a success replaces the cache and the rows.
    void FillLeaderBoard(bool display);
    // The screenshot share button: the next drawn frame as "shared img.png"
    // in the cache folder, handed to the share sheet.
    void TestShare();
    // The link share button: ghost taps off, the share link to the share sheet.
    void TestShare1();

    // Baits (src/hunt/bait_*.cpp).
    // Lays the last picked selective bait for this ghost ("SetBaitSE:").
    void SetBaitSE(const std::string& ghost_id);
    // Records a bait message for acknowledged delivery and sends it.
    void SendBait(const std::string& message, const std::string& orderid);
    // The working baits to the backend (only when there is one).
    void UpdateBaits();
    // Rebuilds the bait grid and deletes the bait at the backend.
    void DeleteBait(std::int32_t bait_id);
    // Records the ghost on the bait, locally and at the backend; tracking
    // starts when the backend agrees.
    void UpdateBaitGhostCaptured(const std::string& bait_name,
                                 const std::string& captured_ghost_id);
    // Rebuilds the bait grid from the profile.
    void LoadBaitGrid();
    // After a login: restores the baits laid just before, expires the rest.
    void CheckBaitsExpriy();
    // Takes the time away off every working bait with a marker, at its next tick.
    void CatchUpBaitCharges(std::int64_t seconds);

private:
    // The frame loop's steps, in order.
    void StepIdleGhostRefresh(float dt);
    void StepBattleCountdown(float dt);
    void StepCoinAndBoosterAnimations();
    bool StepNetworkTick(float dt); // false: the connection was declared lost
    void StepCompass(float dt);
    void StepVoicePlayback();
    void StepChatLine();
    void StepOneAction();
    void StepGhostFeed(float dt);
    void StepSquadLocations(float dt);
    void StepBattleResultWait(float dt);

    void StartCoinAnimation();
    void SaveExitDate(SystemTime exit);
    void RunFeedRequest();
    bool FlatnessCheck(); // false: the phone is tilted, the pass ends

    // Game-server link internals (core/session_link.cpp).
    friend class SessionContext;
    friend class FeedSessionContext;
    void ApplyNetworkHandover();
    // Before the gate: the next attempt when one is due, the start-up's
    // reconnect window, and leaving Lost when a session is open again.
    void StepReconnect(float dt);
    void RetrySessionNow();
    void LeaveLost();
    // The lost panel's message: the Part's words, or the address on this machine.
    std::string LostText() const;
    bool GameLinkChecks(); // false: the connection was declared lost
    void RedeliverMessages();
    void DeclareConnectionLost();
    // The closed-session panel with its texts, the sound stopped, the chat
    // panel's no-peers view; `endBattle` also ends a running battle scene.
    void ShowClosedSessionPanel(const std::string& title, const std::string& message,
                                bool endBattle);
    void OnSessionOpened(uint64_t generation);
    void OnSessionClosed(uint64_t generation, const std::string& reason);
    void OnSessionText(std::string_view text);
    void OnSessionBinary(std::span<const uint8_t> bytes);
    void OnFeedText(std::string_view text);
    bool SendUdpToGameServer(const std::string& text);

    // The references that resolved at Awake, for the ghost pass's lookups
    // by name (hunt/ghost_markers.cpp); everything else asks Ref.
    std::unordered_map<std::string, GameObject*> refs_;
    GameObject* coinAnimation_ = nullptr;
    uint64_t framesRun_ = 0;
    uint64_t actionsDispatched_ = 0;
};

} // namespace skv
