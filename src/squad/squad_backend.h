// The squad room's backend calls: every call goes through the backend client
// with the controller's life token, so an answer that arrives after a scene
// reload is dropped instead of reaching a destroyed controller.
#pragma once

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "model/backend_records.h"
#include "net/backend_client.h"

#include <mutex>
#include <optional>

#include <functional>
#include <string>
#include <string_view>

namespace skv::squad {

using SquadCompletion = std::function<void(Connection&, const BackendResponse&)>;

// Posts `record` to `endpoint`; `done` runs on the main thread with the
// outcome while `life` (default: the controller's) lives. Without a game
// context (scene tests) nothing is sent.
template <typename R>
void Post(Connection& c, std::string_view endpoint, const R& record, SquadCompletion done,
          const LifeToken* life = nullptr) {
    if (!c.Game) {
        SKV_LOG_WARN("squad: no backend for {}", endpoint);
        return;
    }
    try {
        std::optional<BackendClient> client;
        if (life)
            client.emplace(c.Game->Backend, *life);
        else
            client.emplace(c.Game->Backend);
        Connection* self = &c;
        std::weak_ptr<const void> alive = c.SquadAlive.Watch();
        client->Post(endpoint, record,
                     [self, alive, done = std::move(done)](const BackendResponse& r) {
                         if (alive.expired()) return;
                         if (done) done(*self, r);
                     });
    } catch (const std::exception& e) {
        SKV_LOG_WARN("squad: {} could not be sent: {}", endpoint, e.what());
    }
}

// The player's call sign, or empty.
inline std::string OwnName(Connection& c) {
    const auto gamer = c.Player.Gamer;
    return gamer ? gamer->GamerName.value_or("") : "";
}

// The current squad's name and chief, or empty.
inline std::string SquadName(Connection& c) {
    const auto group = c.Player.GamerGroup;
    return group ? group->GroupName.value_or("") : "";
}
inline std::string SquadAdmin(Connection& c) {
    const auto group = c.Player.GamerGroup;
    return group ? group->GroupAdmin.value_or("") : "";
}

// "Action" marks the squad events that change the receiver's state; any
// other word only shows the notice.
inline bool IsAction(const std::optional<std::string>& flag) { return flag == "Action"; }

// The squad gone: its file deleted, no squad taken, its members' markers
// removed.
inline void ForgetSquad(Connection& c) {
    const auto old = c.Player.GamerGroup;
    {
        std::lock_guard lock(c.Locks.LockGroup);
        if (c.Game) c.Game->Files.RemoveGamerGroup();
    }
    c.SetGamerGroup(nullptr);
    if (old)
        for (const GroupMember& m : old->GroupMembers) c.DestroyMemberMarker(m.Gamer.value_or(""));
}

} // namespace skv::squad
