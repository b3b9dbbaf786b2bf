// The controller's game-server link: the game session and its events, the
// ghost feed, the UDP socket to the server, the loss and reconnect rules of
// the 2-second tick, redelivery, and the session's actions on the main thread.
// The protocol itself (rows, acks, texts) is in net/; this file gives it the
// controller's state through InboundContext and FeedContext.
#include "core/session_link.h"

#include "core/connection.h"
#include "core/connection_texts.h"
#include "core/game_context.h"
#include "engine/app/services.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/nrbf/reader.h"
#include "engine/scene/scene.h"
#include "model/backend_records.h"
#include "model/settings.h"
#include "net/crypto.h"
#include "net/feed.h"
#include "net/inbound.h"
#include "net/outbound.h"
#include "net/peer_list.h"

#include <algorithm>

namespace skv {

namespace {

// Back-off between attempts at the game session: a world that is down is
// asked every few seconds, never every frame. The reconnect window is the
// Part's: a session not back within 6 s is declared lost.
constexpr float kFirstRetry = 0.5f;
constexpr float kMaxRetry = 3.0f;
constexpr float kReconnectWindow = 6.0f;

ActionToTake ToAction(InboundAction a) {
    ActionToTake t;
    t.ActionName = std::move(a.ActionName);
    t.Parameter = std::move(a.Parameter);
    t.Parameter1 = std::move(a.Parameter1);
    t.Paramater2 = std::move(a.Paramater2);
    t.Parameter4 = std::move(a.Parameter4);
    t.Float_Parm = a.Float_Parm;
    return t;
}

std::string EncryptWithSharedCipher(const Connection& c, const std::string& plainText) {
    const auto& cipher = c.LinkConfig().Cipher;
    if (!cipher) throw ProtocolError("no cipher key is configured");
    return cipher->Encrypt(plainText);
}

template <typename Link> Link& Required(const std::unique_ptr<Link>& link, const char* what) {
    if (!link) throw ProtocolError(std::string("the game has no ") + what);
    return *link;
}

void SetChildText(GameObject& panel, std::string_view child, const std::string& text) {
    GameObject* o = panel.FindChildOrNull(child);
    if (!o) return;
    if (auto* t = o->GetComponent<Text>()) t->Value = text;
}

} // namespace

// The controller as the inbound table sees it, on the game session's thread.
class SessionContext final : public InboundContext {
public:
    explicit SessionContext(Connection& c) : c_(c) {}

    void SendText(const std::string& text) override { c_.SendToGameServer(text); }
    bool SendUdpToServer(const std::string& text) override { return c_.SendUdpToGameServer(text); }
    void Queue(InboundAction action) override {
        Connection::FunctionsQueueOnMainThread.Append(ToAction(std::move(action)));
    }
    DateTime Now() override { return c_.Link.NetworkNow ? c_.Link.NetworkNow() : GetDateTime(); }
    std::string NewRandomId() override { return c_.Link.OrderIds.GenerateNewRandomId(); }

    std::string OwnName() override {
        const auto gamer = c_.GetGamer();
        if (!gamer || !gamer->GamerName) throw ProtocolError("no player profile");
        return *gamer->GamerName;
    }

    CredentialsSource Credentials() override {
        const auto gamer = c_.GetGamer();
        if (!gamer || !gamer->GamerName) throw ProtocolError("no player profile");
        CredentialsSource s;
        s.Name = *gamer->GamerName;
        s.Password = gamer->Password.value_or("");
        s.NSPassword = gamer->NSPassword.value_or("");
        if (const auto group = c_.GetGamerGroup()) {
            s.GroupName = group->GroupName.value_or("");
            s.GroupAdmin = group->GroupAdmin.value_or("");
        }
        s.DeviceModel = c_.Device.DeviceType;
        s.Language = c_.Device.DeviceLang;
        if (c_.Link.CurrentPosition) std::tie(s.Latitude, s.Longitude) = c_.Link.CurrentPosition();
        return s;
    }

    std::string Encrypt(const std::string& plainText) override {
        return EncryptWithSharedCipher(c_, plainText);
    }

    void StartClockSample(const std::string& gamer, DateTime sent) override {
        std::lock_guard lock(c_.ServerClock.SamplesLock);
        c_.ServerClock.ServerClockSyncs.clear();
        ServerClockSync sample;
        sample.Gamer = gamer;
        sample.TimeMsgSent = sent;
        c_.ServerClock.ServerClockSyncs.push_back(std::move(sample));
    }

    std::optional<DateTime> ClockSampleSent() override {
        std::lock_guard lock(c_.ServerClock.SamplesLock);
        if (c_.ServerClock.ServerClockSyncs.empty()) return std::nullopt;
        return c_.ServerClock.ServerClockSyncs.front().TimeMsgSent;
    }

    void SetClockOffset(double seconds) override { c_.ServerClock.SecondsDiffWithServer = seconds; }

    void SetGhostSchedule(float currentTime, float nxtGhostMove) override {
        std::lock_guard lock(c_.Link.PendingGhosts.Lock);
        c_.Link.PendingGhosts.currentTime = currentTime;
        c_.Link.PendingGhosts.NxtGhostMove = nxtGhostMove;
    }

    void SetCity(const std::string& city, bool flagChange) override {
        std::lock_guard lock(c_.Locks.LockCity);
        if (flagChange) {
            if (city == c_.Ghosts.currentCity) return;
            c_.Ghosts.CityChanged = true;
        }
        c_.Ghosts.currentCity = city;
    }

    BaitSessionLink& Baits() override { return Required(c_.Subsystems.Baits, "bait link"); }
    BattleSessionLink& Battle() override { return Required(c_.Subsystems.Battle, "battle link"); }
    PeerSessionLink& Peers() override { return Required(c_.Subsystems.Peers, "peer link"); }

    void OpenFeedSession() override { c_.ConnectWithGLocationServer(); }

private:
    Connection& c_;
};

// The controller as the feed session sees it, on the feed's thread.
class FeedSessionContext final : public FeedContext {
public:
    explicit FeedSessionContext(Connection& c) : c_(c) {}

    void SendText(const std::string& text) override { c_.SendGLocationEncrypet(text); }
    std::string FeedCredentials() override {
        const auto gamer = c_.GetGamer();
        if (!gamer || !gamer->GamerName) throw ProtocolError("no player profile");
        return outbound::FeedCredentialsLine(*gamer->GamerName, gamer->Password.value_or(""),
                                             gamer->NSPassword.value_or(""));
    }
    std::string Encrypt(const std::string& plainText) override {
        return EncryptWithSharedCipher(c_, plainText);
    }
    void ArmGhostProcessing() override {
        std::lock_guard lock(c_.Link.PendingGhosts.Lock);
        c_.Link.PendingGhosts.ArmProcessing = true;
    }
    void Queue(InboundAction action) override {
        if (action.ActionName == actions::ProcessGhostsMoves.Text) ++c_.Link.FeedListsReceived;
        Connection::FunctionsQueueOnMainThread.Append(ToAction(std::move(action)));
    }

private:
    Connection& c_;
};

const GameLinkConfig& Connection::LinkConfig() const {
    static const GameLinkConfig kDefaults;
    return GameLink ? *GameLink : kDefaults;
}

Connection::~Connection() {
    // Silence and join the sessions' threads before the state they use goes.
    std::unique_ptr<net::WebSocketClient> session;
    {
        std::lock_guard lock(Link.SessionLock);
        session = std::move(Link._websocket);
    }
    session.reset();
    // Only now: the session's last handler may still have opened a feed.
    std::unique_ptr<net::WebSocketClient> feed;
    {
        std::lock_guard lock(Link.SessionLock);
        feed = std::move(Link._websocket_GLocation);
    }
    feed.reset();
    std::shared_ptr<net::UdpSocket> socket;
    {
        std::lock_guard lock(Link.MyNetInfo.SocketLock);
        socket = std::move(Link.MyNetInfo.Socket);
    }
    if (socket) socket->Close();
}

void Connection::ConnectWithMainGhostServer() {
    Link.SessionWanted = true;
    ++Link.Reconnect.Attempts;
    // A new attempt: the previous client goes below without further events.
    const uint64_t generation = ++Link.SessionGeneration;
    Link.SessionOpen = false;
    try {
        StopAndClearAudioSource(true);
        if (GameObject* panel = Ref("InactiveChatPanelNoPeers")) panel->SetActive(true);
        if (!Link.ServerIP || Link.ServerIP->empty())
            throw std::runtime_error("no game server address");
        const GameLinkConfig& config = LinkConfig();

        auto socket = net::UdpSocket::Create();
        if (socket.IsError()) throw std::runtime_error(socket.GetError().Message);
        std::shared_ptr<net::UdpSocket> previousSocket;
        {
            std::lock_guard lock(Link.MyNetInfo.SocketLock);
            previousSocket = std::exchange(Link.MyNetInfo.Socket, std::move(socket).Value());
            // The new socket may reuse the old one's address: the marker must not
            // make the receive loop think it runs on it already.
            Link.MyNetInfo.ReceivingSocket = nullptr;
        }
        if (previousSocket) previousSocket->Close();

        net::WebSocketHandlers handlers;
        handlers.OnOpen = [this, generation] { OnSessionOpened(generation); };
        handlers.OnText = [this](std::string_view text) { OnSessionText(text); };
        handlers.OnBinary = [this](std::span<const uint8_t> bytes) { OnSessionBinary(bytes); };
        handlers.OnClose = [this, generation](const std::string& reason) {
            OnSessionClosed(generation, reason);
        };
        auto client = std::make_unique<net::WebSocketClient>(std::move(handlers));
        net::WebSocketClient* started = client.get();
        std::unique_ptr<net::WebSocketClient> previous;
        {
            std::lock_guard lock(Link.SessionLock);
            previous = std::exchange(Link._websocket, std::move(client));
        }
        previous.reset(); // outside the lock: its thread may be waiting for it
        started->Connect("ws://" + *Link.ServerIP + ":" + std::to_string(config.SessionPort) + "/");
    } catch (const std::exception& e) {
        SKV_LOG_ERROR("{}", e.what());
        // No client to report the end: this attempt is over now.
        Link.ClosedGeneration = generation;
    }
}

void Connection::ConnectWithGLocationServer() {
    if (!Link.ServerIP) return;
    net::WebSocketHandlers handlers;
    handlers.OnText = [this](std::string_view text) { OnFeedText(text); };
    handlers.OnClose = [](const std::string& reason) {
        SKV_LOG_DEBUG("ghost feed closed: {}", reason);
    };
    auto client = std::make_unique<net::WebSocketClient>(std::move(handlers));
    net::WebSocketClient* started = client.get();
    std::unique_ptr<net::WebSocketClient> previous;
    {
        std::lock_guard lock(Link.SessionLock);
        previous = std::exchange(Link._websocket_GLocation, std::move(client));
        // Connect under the lock so a racing replacement cannot free it first.
        started->Connect("ws://" + *Link.ServerIP + ":" + std::to_string(LinkConfig().FeedPort) +
                         "/");
    }
    // One feed at a time: a further endpoint report replaces the feed, so
    // ghost lists do not arrive twice.
    previous.reset();
}

bool Connection::SendGLocationEncrypet(const std::string& text) {
    std::lock_guard lock(Link.SessionLock);
    if (!Link._websocket_GLocation) return false;
    Link._websocket_GLocation->SendText(text);
    return true;
}

bool Connection::SendToGameServer(const std::string& text) {
    std::lock_guard lock(Link.SessionLock);
    if (!Link._websocket) return false;
    Link._websocket->SendText(text);
    return true;
}

bool Connection::SendUdpToGameServer(const std::string& text) {
    const auto socket = Link.MyNetInfo.CurrentSocket();
    if (!socket || !Link.ServerIP) return false;
    auto sent = socket->SendTo(*Link.ServerIP, static_cast<uint16_t>(LinkConfig().UdpPort),
                               std::string_view(text));
    if (sent.IsError()) SKV_LOG_DEBUG("UDP to the game server: {}", sent.GetError().Message);
    return true;
}

void Connection::SendTracked(const std::string& orderId, const std::string& message,
                             ConnectionType type) {
    Delivery.Lists.gamerServerCommunicationOutgoings.Track(orderId, message, type);
    if (type == ConnectionType::UDP)
        SendUdpToGameServer(message);
    else
        SendToGameServer(message);
}

void Connection::OnSessionOpened(uint64_t generation) {
    if (generation != Link.SessionGeneration) return; // a replaced attempt
    Link.critical_time_check = 0.0f;
    Link.SelfClosingSession = false;
    Link.SessionToSvrInitiated = true;
    Link.SessionToSvrDisconnected = false;
    Link.FeedListsAtOpen = Link.FeedListsReceived.load();
    Link.SessionOpen = true;
    FunctionsQueueOnMainThread.Append(MakeAction(actions::ServerOpenedSession));
}

void Connection::OnSessionClosed(uint64_t generation, const std::string& reason) {
    try {
        if (generation != Link.SessionGeneration) return; // a replaced attempt
        const bool wasOpen = Link.SessionOpen.exchange(false);
        Link.ClosedGeneration = generation;
        if (Link.SelfClosingSession || Link.duplicate_login) return;
        if (wasOpen) {
            SKV_LOG_INFO("game session closed ({}); reconnecting", reason);
            // A session that was open is tried again at once; attempts that
            // fail are spaced out by the recovery step.
            FunctionsQueueOnMainThread.Append(MakeAction(actions::ConnectWithMainServer));
        } else {
            SKV_LOG_DEBUG("game session attempt ended: {}", reason);
        }
    } catch (const std::exception& e) {
        SKV_LOG_ERROR("{},XXX", e.what());
    }
}

void Connection::OnSessionText(std::string_view text) {
    SessionContext context(*this);
    HandleServerText(context, Delivery.Lists, text);
}

void Connection::OnSessionBinary(std::span<const uint8_t> bytes) {
    try {
        auto peers = nrbf::ReadPeerList(bytes);
        if (peers.IsError() || peers->empty()) return;
        // Registering and greeting the peers belongs to the peer link.
        if (Link.OnPeerList)
            Link.OnPeerList(std::move(peers).Value());
        else
            SKV_LOG_DEBUG("peer list with {} peers", peers->size());
    } catch (...) {
        // Swallowed: a bad peer list must not end the session.
    }
}

void Connection::OnFeedText(std::string_view text) {
    FeedSessionContext context(*this);
    HandleFeedText(context, text);
}

void Connection::ApplyNetworkHandover() {
    std::lock_guard lock(Link.PendingGhosts.Lock);
    auto& pending = Link.PendingGhosts;
    if (pending.currentTime) Ghosts.currentTime = *std::exchange(pending.currentTime, std::nullopt);
    if (pending.NxtGhostMove)
        Ghosts.NxtGhostMove = *std::exchange(pending.NxtGhostMove, std::nullopt);
    if (std::exchange(pending.ArmProcessing, false)) Ghosts.ProcessGhostsMove = true;
}

namespace {
// A game server on this machine (a local world) is reached without any
// network interface being up.
net::NetworkReachability ReachabilityOf(const ServerLinkState& link) {
    if (link.ReachabilityProbe) return link.ReachabilityProbe();
    if (link.ServerIP && IsThisMachine(*link.ServerIP)) return net::NetworkReachability::LocalArea;
    return net::Reachability();
}
} // namespace

bool Connection::GameLinkChecks() {
    const auto reachability = ReachabilityOf(Link);
    if (Link.SessionToSvrInitiated && reachability == net::NetworkReachability::None) {
        DeclareConnectionLost();
        return false;
    }
    if (Link.SessionToSvrDisconnected) {
        Link.critical_time_check += 2.0f;
        if (Link.critical_time_check >= 6.0f) {
            DeclareConnectionLost();
            return false;
        }
    }
    return true;
}

void Connection::RedeliverMessages() {
    RedeliveryChannels channels;
    channels.SendTcp = [this](const std::string& text) { SendToGameServer(text); };
    channels.SendUdpToServer = [this](const std::string& text) {
        return SendUdpToGameServer(text);
    };
    channels.SendToPeer = [this](const std::vector<uint8_t>& bytes, const net::Endpoint& to) {
        const auto socket = Link.MyNetInfo.CurrentSocket();
        if (!socket) return false;
        (void)socket->SendTo(to.Address, to.Port, std::span<const uint8_t>(bytes));
        return true;
    };
    auto& server = Delivery.Lists.gamerServerCommunicationOutgoings;
    if (server.Count() > 0) {
        if (Delivery.CleanGhostHitFromComm.exchange(false)) server.PurgeGhostHits();
        server.Redeliver(channels);
    }
    auto& peers = Delivery.Lists.gamerTogamerCommunicationOutgoing;
    if (!peers.Empty()) peers.Redeliver(channels);
}

void Connection::ShowClosedSessionPanel(const std::string& title, const std::string& message,
                                        bool endBattle) {
    if (GameObject* panel = Ref("PanelSvrClosedSession")) {
        panel->SetActive(true);
        SetChildText(*panel, "Title", title);
        SetChildText(*panel, "txtSvrMsg", message);
    }
    StopAndClearAudioSource(false);
    if (GameObject* chat = Ref("InactiveChatPanelNoPeers")) chat->SetActive(true);
    if (endBattle && (Battle.BattleSceneRunning || Battle._AR_Holder)) {
        SKV_LOG_INFO("ServerClosedSession");
        EndBattleOnConnectionLoss();
    }
}

std::string Connection::LostText() const {
    const std::string host = Link.ServerIP.value_or("");
    return ConnectionLostText("game server", host,
                              host + ":" + std::to_string(LinkConfig().SessionPort));
}

void Connection::DeclareConnectionLost() {
    Link.internet_off = true;
    SKV_LOG_WARN("game session: no answer from {}; trying again every few seconds",
                 Link.ServerIP.value_or("(no address)"));
    ShowClosedSessionPanel("Connection lost!", LostText(), true);
}

void Connection::AttemptSession() {
    // A session that was open is being reconnected: the window counts, and a
    // fast open finds the flag set and clears it.
    if (Link.SessionToSvrInitiated) Link.SessionToSvrDisconnected = true;
    ConnectWithMainGhostServer();
}

void Connection::StepReconnect(float dt) {
    auto& r = Link.Reconnect;
    if (!Link.SessionWanted || Link.duplicate_login) return;
    if (Link.SessionOpen) {
        r.Delay = kFirstRetry;
        r.DownFor = 0.0f;
        if (Link.internet_off && ReachabilityOf(Link) != net::NetworkReachability::None)
            LeaveLost();
        return;
    }
    r.DownFor += dt;
    // Never open yet: the frame loop's tick does not run, so the start-up gets
    // the same window here.
    if (!Link.SessionToSvrInitiated && !Link.internet_off && r.DownFor >= kReconnectWindow)
        DeclareConnectionLost();
    if (AttemptUnderWay()) return;
    const uint64_t ended = Link.ClosedGeneration;
    if (r.EndedSeen != ended) {
        // An attempt just failed: the next one after a pause that grows.
        r.EndedSeen = ended;
        r.Wait = r.Delay;
        r.Delay = std::min(r.Delay * 2.0f, kMaxRetry);
        // A panel the player dismissed with "Try again" comes back.
        if (Link.internet_off)
            if (GameObject* panel = Ref("PanelSvrClosedSession"); panel && !panel->ActiveSelf()) {
                panel->SetActive(true);
                SetChildText(*panel, "Title", "Connection lost!");
                SetChildText(*panel, "txtSvrMsg", LostText());
            }
        return;
    }
    r.Wait -= dt;
    if (r.Wait <= 0.0f) AttemptSession();
}

void Connection::LeaveLost() {
    Link.internet_off = false;
    SKV_LOG_INFO("game session: back after {} attempts", Link.Reconnect.Attempts);
    if (GameObject* panel = Ref("PanelSvrClosedSession"); panel && panel->ActiveSelf())
        panel->SetActive(false);
}

void Connection::RetrySessionNow() {
    Link.Reconnect.Delay = kFirstRetry;
    if (!Link.SessionWanted || Link.duplicate_login || Link.SessionOpen) return;
    if (Link.internet_off)
        if (GameObject* panel = Ref("PanelSvrClosedSession")) panel->SetActive(false);
    if (!AttemptUnderWay()) AttemptSession();
}

void Connection::ResumeGameLink() {
    // A stopped link (another device took the account, or an update is a
    // must) stays stopped: a new session would only displace the other one.
    if (Link.duplicate_login) return;
    // Back from a pause: a fresh window and back-off, then the attempts a
    // dropped session gets.
    Link.Reconnect.Delay = kFirstRetry;
    Link.Reconnect.Wait = 0.0f;
    Link.Reconnect.DownFor = 0.0f;
    Link.SessionWanted = true;
    SKV_LOG_INFO("game session: reopened after a pause");
    if (!Link.SessionOpen && !AttemptUnderWay()) AttemptSession();
}

void Connection::TryAgain() {
    RetrySessionNow();
    if (Link.OnTryAgain) Link.OnTryAgain();
}

GameLinkStatus Connection::LinkStatus() const {
    if (Link.duplicate_login) return GameLinkStatus::Stopped;
    if (!Link.SessionWanted) return GameLinkStatus::NotWanted;
    if (Link.internet_off) return GameLinkStatus::Lost;
    if (Link.SessionOpen) return GameLinkStatus::Open;
    return Link.SessionToSvrInitiated ? GameLinkStatus::Reconnecting : GameLinkStatus::Connecting;
}

void Connection::InternetConnectionLost() {
    FunctionsQueueOnMainThread.Append(MakeAction(
        actions::ServerClosedSession, "Please check your internet connection", "Connection lost!"));
}

void Connection::ErrorSettingBooster(const std::string& errorText) {
    FunctionsQueueOnMainThread.Append(
        MakeAction(actions::ServerClosedSession, errorText, "Error Setting Booster!"));
}

void Connection::ErrorSetBoosterFixed() {
    FunctionsQueueOnMainThread.Append(MakeAction(actions::ServerOpenedSession));
}

bool Connection::IsGamerOnline(const std::string& name, bool& isLeader) {
    isLeader = false;
    const auto group = Player.GamerGroup;
    if (!group) return false;
    const std::string admin = group->GroupAdmin.value_or("");
    const auto gamer = Player.Gamer;
    if (gamer && gamer->GamerName == name && name == admin) {
        isLeader = true;
        return true;
    }
    isLeader = name == admin;
    std::lock_guard lock(Locks.LockPeers);
    for (const PeerInfo& peer : Link.MyNetInfo.MyPeers)
        if (peer.Peer.PeerName == name) return true;
    return false;
}

void Connection::CloseGameLink() {
    Link.SelfClosingSession = true;
    Link.SessionToSvrInitiated = false;
    Link.SessionWanted = false;
    // The client ends its own attempt: none is under way from here, and the
    // closed client's late events (an open that raced the close) change nothing.
    Link.SessionOpen = false;
    Link.ClosedGeneration = ++Link.SessionGeneration;
    std::lock_guard lock(Link.SessionLock);
    if (Link._websocket) Link._websocket->Close();
    if (Link._websocket_GLocation) Link._websocket_GLocation->Close();
}

namespace {

void OnServerOpenedSession(Connection& c, const ActionToTake&) {
    GameObject* panel = c.Ref("PanelSvrClosedSession");
    if (panel && panel->ActiveSelf()) panel->SetActive(false);
}

} // namespace

void AddSessionActions(DispatchTable& table) {
    table.Add(actions::ServerOpenedSession, OnServerOpenedSession);
    table.Add(actions::ServerClosedSession,
              [](Connection& c, const ActionToTake& a) { c.OnServerClosedSession(a); });
    table.Add(actions::ConnectWithMainServer, [](Connection& c, const ActionToTake&) {
        // Late rows (queued while the gate was closed) find a session open
        // again or an attempt under way: nothing to do.
        if (c.Link.SessionOpen || c.AttemptUnderWay()) return;
        c.AttemptSession();
    });
    table.Add(actions::DualLogin, [](Connection& c, const ActionToTake& a) { c.OnDualLogin(a); });
    table.Add(actions::NotificationMust, [](Connection& c, const ActionToTake&) {
        c.DisbaleClickingMomoAndGoodMomo();
        if (GameObject* panel = c.Ref("PanelNotficationMust")) panel->SetActive(true);
        c.Link.duplicate_login = true;
    });
    table.Add(actions::NotificationOptional, [](Connection& c, const ActionToTake& a) {
        if (GameObject* panel = c.Ref("PanelNotficationOptional")) panel->SetActive(true);
        if (GameObject* text = c.Ref("txtNotficationOptional"))
            if (auto* t = text->GetComponent<Text>()) t->Value = a.Parameter.value_or("");
    });
}

void Connection::OnServerClosedSession(const ActionToTake& a) {
    GameObject* panel = Ref("PanelSvrClosedSession");
    if (panel && panel->ActiveSelf()) return;
    ShowClosedSessionPanel(a.Parameter1.value_or(""), a.Parameter.value_or(""), true);
}

void Connection::OnDualLogin(const ActionToTake& a) {
    SKV_LOG_INFO("Dual logging");
    GameObject* panel = Ref("PanelSvrClosedSession");
    if (!panel || !panel->ActiveSelf())
        ShowClosedSessionPanel(a.Parameter1.value_or(""), a.Parameter.value_or(""), false);
    Link.duplicate_login = true;
}

} // namespace skv
