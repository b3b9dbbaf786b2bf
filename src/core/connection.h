// The controller of the game scene, on "MePlayer": it owns the player's state,
// the work queues and locks, and runs the frame loop that drains them. Its
// state is grouped per subsystem; each subsystem's behaviour lives in that
// subsystem's folder and reaches the state through these groups.
#pragma once

#include "core/action_queue.h"
#include "core/dispatch_table.h"
#include "engine/scene/component.h"
#include "engine/time/clock.h"
#include "engine/ui/widgets.h"
#include "hunt/json_locations.h"
#include "map/user_gps_position.h"
#include "model/enums.h"
#include "model/file_records.h"
#include "model/profile_records.h"

#include <glm/gtc/quaternion.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace skv {

class AudioSource;
class AudioClip;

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

struct ServerLinkState {
    std::optional<std::string> ServerIP;
    bool SessionToSvrInitiated = false;
    bool SessionToSvrDisconnected = false;
    bool SelfClosingSession = false;
    bool internet_off = false;
    bool duplicate_login = false;
    float _timeOutgoing = 0.0f;
    float critical_time_check = 0.0f;
};

struct ClockState {
    double SecondsDiffWithServer = 0.0;
    std::vector<ServerClockSync> ServerClockSyncs;
};

struct DeliveryState {
    bool CleanGhostHitFromComm = false;
};

struct WorkQueues {
    std::deque<std::string> PlayersMsgsQ;          // under LockMsg
    std::deque<std::string> PlayersLocationUpdate; // under its own lock
    std::deque<std::string> Boo_Coin_ActionQ;      // main thread only
    std::deque<std::vector<float>> VoiceRecQ;      // under its own lock
    std::deque<std::vector<JsonLocations>> GhostsData; // main thread only
    bool busy_action = false;
};

struct GhostFeedState {
    std::string currentCity = "DB";
    bool CityChanged = false;
    std::vector<JsonLocations> mostRecentSkelvroaLoc;
    std::vector<JsonLocations> filtered_list;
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
    double y = 0.0;                 // distance of the ghost under processing, whole metres
    bool FoundGhostIntrack = false; // the current pass has seen the tracked ghost
    double angle = 0.0;             // the arrow's rotation towards the tracked ghost
    bool TestGetAzure221Pending = false; // a feed request waits its one frame
    bool BoosterJustEnded = false;  // set by the boosters; read once by the pacing
    // The feed link's sender: hands "GLocationE:" texts to the feed connection.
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

    PlayerState Player;
    ServerLinkState Link;
    ClockState ServerClock;
    DeliveryState Delivery;
    WorkQueues Queues;
    ControllerLocks Locks;
    GhostFeedState Ghosts;
    MapLocationState Location;
    BattleState Battle;
    SquadVoiceState Voice;
    DeviceState Device;
    LifecycleState Lifecycle;

    DispatchTable Actions;

    // Frame-loop observation for tests and the runner.
    uint64_t FramesRun() const { return framesRun_; }
    uint64_t ActionsDispatched() const { return actionsDispatched_; }

    // UTC now (the engine clock), truncated to milliseconds.
    SystemTime Now() const;

    // Map and location (src/map/connection_location.cpp).
    float distanceF(double lat1, double lon1, double lat2, double lon2) const;
    double Bearing(double lat1, double lon1, double lat2, double lon2) const;
    double UpdateCompass3(double lat1, double lon1, double lat2, double lon2, double heading);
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

    std::unordered_map<std::string, GameObject*> refs_;
    GameObject* coinAnimation_ = nullptr;
    uint64_t framesRun_ = 0;
    uint64_t actionsDispatched_ = 0;
};

} // namespace skv
