// The no-answer texts of the map and the game session.
#include "core/connection_texts.h"

namespace skv {

// Cuts the origin and the bare host out of a URL, and picks the no-answer text by whether the host
// is local. UrlHost works on the result of UrlOrigin, so user info, path, query and fragment are
// gone before it looks for a port. ConnectionLostText wants its host without a port, because
// localhost and ::1 are compared whole.
bool IsThisMachine(std::string_view host) {
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host.starts_with("127.") || host == "localhost" || host == "::1";
}

std::string UrlOrigin(std::string_view url) {
    const size_t scheme = url.find("://");
    const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string_view::npos) hostEnd = url.size();
    std::string_view host = url.substr(hostStart, hostEnd - hostStart);
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return std::string(url.substr(0, hostStart)) + std::string(host);
}

std::string UrlHost(std::string_view url) {
    const std::string origin = UrlOrigin(url);
    std::string_view host = origin;
    if (const size_t scheme = host.find("://"); scheme != std::string_view::npos)
        host.remove_prefix(scheme + 3);
    // An IPv6 host has colons of its own, so the bracket ends it, not the first colon: "[::1]:80"
    // gives "::1".
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        return std::string(host.substr(1, close == std::string_view::npos ? host.npos : close - 1));
    }
    return std::string(host.substr(0, host.find(':')));
}

std::string ConnectionLostText(std::string_view service, std::string_view host,
                               std::string_view address) {
    if (!IsThisMachine(host)) return std::string(kCheckYourInternet);
    return "No answer from the " + std::string(service) + " at " + std::string(address) +
           " on this machine. Is skelvora-world running? Trying again...";
}

} // namespace skv
