// The battle's side of the game session: scene times, the first viewer and
// the squad's attackers, written on the receive thread.
#include "hunt/hunt_setup.h"

#include "core/connection.h"

#include <mutex>

namespace skv {

namespace {

class HuntBattleLink final : public BattleSessionLink {
public:
    explicit HuntBattleLink(Connection& c) : c_(c) {}

    void SetBattleSceneEndTime(DateTime at) override {
        c_.Battle.BattleSceneEndTime = ToSystemTime(at);
    }
    void SetTimeFirstScene(DateTime at) override { c_.Battle.time_first_scene = ToSystemTime(at); }
    void SetFirstGamerHasVisual(bool first) override { c_.Battle.FirstGamerHasVisual = first; }

    void AddAttacker(const std::string& peerName) override {
        std::lock_guard lock(c_.Locks.LockPeers);
        for (const PeerInfo& peer : c_.Link.MyNetInfo.MyPeers) {
            if (peer.Peer.PeerName == peerName) {
                c_.Battle.Attackers.push_back(peer);
                return;
            }
        }
    }

private:
    Connection& c_;
};

} // namespace

std::unique_ptr<BattleSessionLink> MakeBattleSessionLink(Connection& c) {
    return std::make_unique<HuntBattleLink>(c);
}

} // namespace skv
