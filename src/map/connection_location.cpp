// The controller's geodesic helpers and the share-my-position switch.
#include "core/connection.h"

#include "engine/base/log.h"
#include "engine/scene/game_object.h"
#include "map/geo.h"
#include "map/map_nav.h"
#include "net/outbound.h"

namespace skv {

// Passes the controller's distance, bearing and compass questions on to geo, asks the server which
// city the player is in, and switches position sharing on and off. The compass call also stores
// each angle in Location for later readers. Sharing hangs on Voice.ShareMyLocation: turning it on
// primes the send timer, while turning it off goes through DisbaleMyShareLocation and then tells
// the peers.
float Connection::distanceF(double lat1, double lon1, double lat2, double lon2) const {
    return geo::distanceF(lat1, lon1, lat2, lon2);
}

double Connection::Bearing(double lat1, double lon1, double lat2, double lon2) const {
    return geo::Bearing(lat1, lon1, lat2, lon2);
}

double Connection::UpdateCompass3(double lat1, double lon1, double lat2, double lon2,
                                  double heading) {
    const geo::CompassAngles a = geo::UpdateCompass3(lat1, lon1, lat2, lon2, heading);
    Location.heading_in_degree = a.heading_in_degree;
    Location.bearing = a.bearing;
    Location.north_in_zero_cirlce = a.north_in_zero_cirlce;
    Location.where_arrow_should_point_in_degree = a.where_arrow_should_point_in_degree;
    return a.where_arrow_should_point_in_degree;
}

// Sends the position MapNav reports at this moment; without a map object, or a MapNav on it, no
// message goes out.
void Connection::WhichCityIamIn() {
    GameObject* map = Ref("map");
    MapNav* nav = map ? map->GetComponent<MapNav>() : nullptr;
    if (!nav) return;
    const UserGPSPosition p = nav->GetUserGPS();
    SendToGameServer(outbound::WhichCity(p.Lat, p.Lng));
}

namespace {
void SetActiveIf(GameObject* o, bool active) {
    if (o) o->SetActive(active);
}
} // namespace

// Works as a toggle on the current flag. Sharing ends locally even for a player without a name;
// only the stop message is left out then.
void Connection::AllowOrNotAllowMyLocation() {
    if (Voice.ShareMyLocation) {
        DisbaleMyShareLocation();
        // Four copies: the mates hide the marker even when some are lost.
        if (const auto gamer = GetGamer(); gamer && gamer->GamerName)
            SendGLToPeers("GLStop:" + *gamer->GamerName, 3);
        return;
    }
    SetActiveIf(Ref("imgLocationOn"), true);
    SetActiveIf(Ref("imgLocationOff"), false);
    SetActiveIf(Ref("LocationNotification"), true);
    // The first "GL:" packet leaves on the next frame, not three seconds later.
    Voice._time_gl_update = 3.0f;
    Voice.ShareMyLocation = true;
}

void Connection::DisbaleMyShareLocation() {
    SetActiveIf(Ref("imgLocationOn"), false);
    SetActiveIf(Ref("imgLocationOff"), true);
    SetActiveIf(Ref("LocationNotification"), false);
    Voice.ShareMyLocation = false;
}

} // namespace skv
