// What the player is told when a service of the game does not answer. For a
// server elsewhere the game's own words ("Please check your internet
// connection"); for one on this machine (a local world) the internet is not
// the problem, so the text names the address that did not answer instead.
#pragma once

#include <string>
#include <string_view>

namespace skv {

// Whether a host name or address is this machine: 127.x.y.z, localhost, ::1.
bool IsThisMachine(std::string_view host);

// scheme://host[:port] of a URL, without user info, path, query or fragment.
std::string UrlOrigin(std::string_view url);
// The host of a URL, without port or brackets ("" when there is none).
std::string UrlHost(std::string_view url);

inline constexpr std::string_view kCheckYourInternet = "Please check your internet connection";

// The message of the "Connection lost!" boxes. `service` says what did not
// answer ("game server", "map service"), `host` where it runs and `address`
// how to name it (host and port, or a URL's origin).
std::string ConnectionLostText(std::string_view service, std::string_view host,
                               std::string_view address);

} // namespace skv
