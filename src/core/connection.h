// The controller of the game scene, on "MePlayer": it owns the player's state,
// the work queues and locks, and runs the frame loop that drains them. Its
// state is grouped per subsystem; each subsystem's behaviour lives in that
// subsystem's folder and reaches the state through these groups.
#pragma once

#include "core/action_queue.h"
#include "core/dispatch_table.h"
#include "engine/net/interfaces.h"
#include "engine/net/websocket_client.h"
#include "engine/scene/component.h"
#include "engine/time/clock.h"
#include "engine/ui/widgets.h"
#include "net/ghost_list.h"
#include "net/json_locations.h"
#include "net/user_gps_position.h"
#include "model/enums.h"
#include "model/file_records.h"
#include "model/id_generator.h"
#include "model/profile_records.h"
#include "net/delivery.h"
#include "net/group_network_info.h"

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
class GameContext;
struct ClientSettings;

// The locks of the controller. LockQ is the queue's own (type-wide) lock.
struct ControllerLocks {
    std::mutex LockMsg, LockPeers, lockGtoSComm, lockGamerToGamer, LockGroup, LockInOutMsgs,
        LockBait, LockCity, lkfiltered_list, LockScore, LockWining, LockProfileGroup,
        LockCheckGhosts;
    std::mutex PlayersLocationUpdateLock, VoiceRecQLock;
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

    // The map's recorded download time of its first image (milliseconds).
    double _totalMilForDownlaodingGoogleMap = 0.0;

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
    std::deque<std::string> PlayersMsgsQ;              // under LockMsg
    std::deque<std::string> PlayersLocationUpdate;     // under its own lock
    std::deque<std::string> Boo_Coin_ActionQ;          // main thread only
    std::deque<std::vector<float>> VoiceRecQ;          // under its own lock
    std::deque<GhostList> GhostsData;                  // main thread only
    bool busy_action = false;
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
    // The tracked ghost as the pass needs it (tracking fills these).
    std::string TrackedGhostId;
    std::string TrackedAnimationPlan;
    int GhostDistanceFromGamer = 0;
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
};

struct SquadVoiceState {
    AudioSource* MyAudioSource = nullptr;
    std::shared_ptr<AudioClip> peer_clip;
    int ItrPeerAudio = 0;
    int NoOfSamplesReceived = 0;
    bool VoiceBoradcastig = false;
    std::string WhoIsTalkingNow;
    SystemTime time_voice_msg_received{};
    std::vector<std::string> AllChat;
    std::deque<Color> ColorsQ;
    bool ShareMyLocation = false;
    float _time_gl_update = 0.0f;
};

struct DeviceState {
    std::string DeviceType;
    std::string DeviceLang;
    bool wifi = false;
};

struct LifecycleState {
    bool AppLostFocus = false;
    SystemTime TimeLostFocus{};
    bool AddsOrPurcahseIsOn = false;
};

class Connection final : public Component {
public:
    Connection() = default;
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
    bool Invoke(std::string_view operation, std::string_view argument) override;

    // Scene references (object paths from the scene file), resolved at Awake.
    std::map<std::string, std::string> ReferencePaths;
    // The named scene object or template; logs and returns null when missing.
    GameObject* Ref(const std::string& name) const;

    ControllerLocks Locks;
    PlayerState Player;
    ServerLinkState Link;
    ClockState ServerClock;
    DeliveryState Delivery{Locks};
    WorkQueues Queues;
    GhostFeedState Ghosts;
    MapLocationState Location;
    BattleState Battle;
    SquadVoiceState Voice;
    DeviceState Device;
    LifecycleState Lifecycle;

    // The rows and session links the game's assembly gives this controller
    // (and every copy) at Awake; null in tests that assemble by hand.
    void (*Assemble)(Connection&) = nullptr;
    DispatchTable Actions;

    // --- Account: taking the profile and squad (core/player_setup.cpp) ---
    // The run's shared context (settings, device files, backend); null in
    // scene tests that need none.
    GameContext* Game = nullptr;
    // Takes a profile: server address, rank image, achievement bar, login
    // log, "PROFILEPROFILE:" line, push registration.
    void SetGamer(std::shared_ptr<SkelvoraGamerProfile> profile);
    // Takes a squad (null: none) and places markers for the other members.
    void SetGamerGroup(std::shared_ptr<SkelvoraGroup> group);
    std::shared_ptr<SkelvoraGamerProfile> GetGamer();
    std::shared_ptr<SkelvoraGroup> GetGamerGroup();
    // Fills the bait, booster and bottle grids from Gamer.
    void Setup_Baits_Booster_Bottles_CityMap_Panels();
    // Lets ghosts be tapped again unless the tracking panel shows.
    void EnableClickingMomoAndGoodMomo(bool fromTrackingPanel);
    // The start-up paths' request for the game-server session.
    void AskToConnectWithMainGhostServer();

    // Frame-loop observation for tests and the runner.
    uint64_t FramesRun() const { return framesRun_; }
    uint64_t ActionsDispatched() const { return actionsDispatched_; }

    // UTC now (the engine clock), truncated to milliseconds.
    SystemTime Now() const;

    // --- Game-server link (core/session_link.cpp) ---
    ~Connection() override;
    // Ports and the shared cipher for every controller of this process; the
    // cipher key is checked here. Returns the problem with the key, if any
    // (the sessions then cannot log in).
    static ErrorOr<void> ConfigureGameLink(const ClientSettings& settings);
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
    // The client closes both sessions itself.
    void CloseGameLink();
    void OnServerClosedSession(const ActionToTake& action);
    void OnDualLogin(const ActionToTake& action);

    // Map and location (src/map/connection_location.cpp).
    float distanceF(double lat1, double lon1, double lat2, double lon2) const;
    double Bearing(double lat1, double lon1, double lat2, double lon2) const;
    double UpdateCompass3(double lat1, double lon1, double lat2, double lon2, double heading);
    // Tells the game server where the player is ("WhichCity:"), from the map.
    void WhichCityIamIn();
    void AllowOrNotAllowMyLocation();
    void DisbaleMyShareLocation();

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
    void RunFeedRequest();
    bool FlatnessCheck(); // false: the phone is tilted, the pass ends

    // Game-server link internals (core/session_link.cpp).
    friend class SessionContext;
    friend class FeedSessionContext;
    void ApplyNetworkHandover();
    bool GameLinkChecks(); // false: the connection was declared lost
    void RedeliverMessages();
    void DeclareConnectionLost();
    // The closed-session panel with its texts, the sound stopped, the chat
    // panel's no-peers view; `endBattle` also ends a running battle scene.
    void ShowClosedSessionPanel(const std::string& title, const std::string& message,
                                bool endBattle);
    void OnSessionOpened();
    void OnSessionClosed(const std::string& reason);
    void OnSessionText(std::string_view text);
    void OnSessionBinary(std::span<const uint8_t> bytes);
    void OnFeedText(std::string_view text);
    bool SendUdpToGameServer(const std::string& text);

    std::unordered_map<std::string, GameObject*> refs_;
    GameObject* coinAnimation_ = nullptr;
    uint64_t framesRun_ = 0;
    uint64_t actionsDispatched_ = 0;
};

} // namespace skv
