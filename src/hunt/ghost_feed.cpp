// The ghost feed's main-thread side: receiving a list, the pacing countdown
// and the request for the next list.
#include "hunt/ghost_feed.h"

#include "core/connection.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "hunt/ghost_json.h"
#include "map/map_nav.h"
#include "net/outbound.h"

#include <algorithm>
#include <stdexcept>

namespace skv {

std::string BuildGLocationRequest(const UserGPSPosition& p, const std::string& city) {
    return outbound::GLocationE(p.LongMin, p.LongMax, p.LatMin, p.LatMax, city);
}

namespace {

// The shortest wait before a failed feed request is tried again.
constexpr float kFeedRetryFloor = 1.0f;

void ProcessGhostsMoves(Connection& c, const ActionToTake& action) {
    {
        // Read in place: the feed handlers leave the reader's padding.
        static const std::string kNone;
        auto parsed = ParseGhostList(action.Parameter4 ? *action.Parameter4 : kNone);
        // A bad payload fails the handler: the frame guard re-arms the countdown
        // and the previous list stays.
        if (parsed.IsError()) throw std::runtime_error(parsed.GetError().Message);
        GhostList list(std::move(parsed.Value()));
        std::lock_guard lock(c.Locks.lkfiltered_list);
        c.Ghosts.filtered_list = list;
        if (!list.empty()) c.Queues.GhostsData.push_back(std::move(list));
    }
    c.Ghosts.ProcessGhostsMove = true;
    c.Ghosts.currentTime = c.Ghosts.NxtGhostMove;
}

} // namespace

void AddGhostFeedActions(DispatchTable& table) {
    table.Add(actions::ProcessGhostsMoves, ProcessGhostsMoves);
}

void Connection::TestGetAzure221() { Ghosts.TestGetAzure221Pending = true; }

void Connection::RunFeedRequest() {
    Ghosts.TestGetAzure221Pending = false;
    try {
        GameObject* mapObject = Ref("map");
        MapNav* nav = mapObject ? mapObject->GetComponent<MapNav>() : nullptr;
        if (!nav) throw std::runtime_error("no map to take the position from");
        Location.userGPS = nav->GetUserGPS();
        std::string city;
        {
            std::lock_guard lock(Locks.LockCity);
            city = Ghosts.currentCity;
        }
        const std::string request = BuildGLocationRequest(Location.userGPS, city);
        if (Ghosts.SendGLocationEncrypet)
            Ghosts.SendGLocationEncrypet(request);
        else if (!SendGLocationEncrypet(request))
            throw std::runtime_error("the feed link is not open");
    } catch (const std::exception& e) {
        SKV_LOG_ERROR("Error in tableAzure:{}", e.what());
        Ghosts.ProcessGhostsMove = true;
        // Before a login NxtGhostMove is 0: a request that cannot go (no feed
        // yet) would be tried, and logged, every frame.
        Ghosts.currentTime = std::max(Ghosts.NxtGhostMove, kFeedRetryFloor);
    }
}

} // namespace skv
