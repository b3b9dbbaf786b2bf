// The frame loop's squad steps: one chat line and the squad's locations.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "map/map_nav.h"
#include "map/set_geolocation.h"
#include "net/crypto.h"
#include "net/protocol_fields.h"
#include "squad/chat_panel.h"
#include "squad/squad_rows.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace skv {

namespace {
// Takes at most one queued chat line and one queued position line per call, and sends the own
// position to the squad mates at intervals of at least three seconds. TakeFront holds a queue's
// mutex just long enough to pop the front entry, so decrypting and drawing never block whoever
// fills the queue. The peer list is a separate shared state under LockPeers: chat lines are
// matched against it for sender and colour, and the position is sent when it is not empty.
constexpr float kLocationShare = 3.0f;
constexpr const char* kMemberTag = "Gamer";

// The empty test and the pop share one guard, so the front cannot vanish between them. An empty
// queue gives nullopt, which callers take as nothing to do this frame.
std::optional<std::string> TakeFront(std::mutex& lock, std::deque<std::string>& queue) {
    std::lock_guard guard(lock);
    if (queue.empty()) return std::nullopt;
    std::string front = std::move(queue.front());
    queue.pop_front();
    return front;
}
} // namespace

void Connection::StepChatLine() {
    const auto entry = TakeFront(Locks.LockMsg, Queues.PlayersMsgsQ);
    if (!entry) return;
    GameObject* panel = Ref("PlayerChatInput");
    auto* chat = panel ? panel->GetComponent<PlayerChatInput>() : nullptr;
    if (entry->starts_with("Txt")) {
        const auto& cipher = LinkConfig().Cipher;
        // The cipher text starts at index 4, after "Txt" and one separator, so an entry of 4
        // characters or fewer carries none.
        if (!cipher || entry->size() <= 4) return;
        auto plain = cipher->Decrypt(std::string_view(*entry).substr(4));
        if (plain.IsError()) {
            SKV_LOG_WARN("chat: a line that does not decrypt; dropped");
            return;
        }
        // The prefix is put back so that the fields keep their message positions:
        // "Txt:Ann:17:hello" gives sender Ann at 1, id 17 at 2 and the text at 3.
        const std::string line = "Txt:" + *plain;
        const MessageFields f(line);
        if (f.Count() < 4) return;
        const std::string sender = f.Text(1), id = f.Text(2), text = f.Text(3);
        std::optional<Color> colour;
        {
            // AllChat is pruned by the session thread when a mate leaves.
            std::lock_guard lock(Locks.LockPeers);
            // The colour doubles as the found flag: it stays empty when no peer has the sender's
            // name.
            for (const PeerInfo& p : Link.MyNetInfo.MyPeers)
                if (p.Peer.PeerName == sender) colour = p.TextColor;
            // A line whose sender is no peer (any more) is not shown; a line
            // id seen before (the three copies, repeats) is shown once.
            if (!colour ||
                std::find(Voice.AllChat.begin(), Voice.AllChat.end(), id) != Voice.AllChat.end())
                return;
            // The id is recorded even when the chat panel is missing, so a later copy of that line
            // is not shown either.
            Voice.AllChat.push_back(id);
        }
        if (chat) chat->DisplayInput(sender, text, *colour, MsgStatus::NormalMsg);
    } else if (entry->starts_with("online")) {
        const size_t colon = entry->find(':');
        const std::string text = colon == std::string::npos ? "" : entry->substr(colon + 1);
        if (chat) chat->DisplayInput("", text, colors::White, MsgStatus::OnLine);
    }
}

void Connection::StepSquadLocations(float dt) {
    // During a battle the share timer stands still and queued position lines wait.
    if (Battle.BattleSceneRunning) return;
    SyncMemberMarkers();
    Voice._time_gl_update += dt;
    if (Voice._time_gl_update >= kLocationShare) {
        // Reset before the conditions below are tested, so a turn with nothing to send also waits
        // the full interval before the next try.
        Voice._time_gl_update = 0.0f;
        bool anyPeer = false;
        {
            std::lock_guard lock(Locks.LockPeers);
            anyPeer = !Link.MyNetInfo.MyPeers.empty();
        }
        GameObject* map = Ref("map");
        MapNav* nav = map ? map->GetComponent<MapNav>() : nullptr;
        if (Voice.ShareMyLocation && Player.Gamer && Player.Gamer->GamerName && anyPeer && nav) {
            const UserGPSPosition p = nav->GetUserGPS();
            SendGLToPeers("GL:" + *Player.Gamer->GamerName + ":" + FloatText(p.Lat) + ":" +
                              FloatText(p.Lng),
                          0);
        }
    }
    const auto line = TakeFront(Locks.PlayersLocationUpdateLock, Queues.PlayersLocationUpdate);
    if (!line) return;
    GameObject* map = Ref("map");
    if (!map) return;
    try {
        const MessageFields f(*line);
        GameObject* marker = squad::LiveChild(*map, f.At(1));
        // The name comes from the message and could match some other child of the map; the tag
        // limits the line to member markers.
        if (marker && marker->Tag() != kMemberTag) marker = nullptr;
        if (f.At(0) == "GLStop") {
            if (marker) marker->SetActive(false);
            return;
        }
        if (f.At(0) != "GL") return;
        bool leader = false;
        // Checked after "GLStop", so a marker can still be hidden for a mate who is no longer
        // online.
        if (!IsGamerOnline(f.Text(1), leader) || !marker) return;
        auto* geo = marker->GetComponent<SetGeolocation>();
        if (!geo) return;
        geo->gps = map->GetComponent<MapNav>();
        geo->lat = f.Float(2);
        geo->lon = f.Float(3);
        // The coordinates are set before the marker is shown, so it does not appear with its
        // previous ones.
        marker->SetActive(true);
        geo->EditorGeoLocation();
    } catch (const ProtocolError& e) {
        SKV_LOG_WARN("peer link: a position line that does not read ({})", e.what());
    }
}

} // namespace skv
