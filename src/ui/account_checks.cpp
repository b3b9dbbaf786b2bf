// The e-mail check (the call-sign rules are in model/call_sign.cpp).
#include "ui/account_checks.h"

namespace skv {

namespace {

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsLabelChar(char c) { return IsAlnum(c) || c == '-'; }
// The local part's class: a-z 0-9 ! # $ % & a m p ; ' * + / = ? ^ _ ` { | } ~ -
bool IsLocalChar(char c) {
    if (IsAlnum(c)) return true;
    static constexpr std::string_view kOthers = "!#$%&;'*+/=?^_`{|}~-";
    return kOthers.find(c) != std::string_view::npos;
}
bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

} // namespace

bool EmailMatchesPattern(std::string_view s) {
    // A match exists exactly when some "@" has a local-part character right
    // before it and, right after it, a domain label (alnum, then [a-z0-9-]*
    // ending alnum), any character but a line break, and an alnum: every
    // longer match contains such a shortest one.
    for (size_t at = 1; at < s.size(); ++at) {
        if (s[at] != '@' || !IsLocalChar(s[at - 1])) continue;
        for (size_t end = at + 1; end < s.size() && IsLabelChar(s[end]); ++end) {
            if (!IsAlnum(s[at + 1])) break;
            if (!IsAlnum(s[end])) continue;
            if (end + 2 < s.size() && !IsLineBreak(s[end + 1]) && IsAlnum(s[end + 2])) return true;
        }
    }
    return false;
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

std::string NoAnswerText(std::string_view baseUrl) {
    if (baseUrl.empty())
        return "No world is set up: give base_url under [backend] in the settings "
               "(skelvora-world writes them: client.toml), then try again";
    return "The world at " + UrlOrigin(baseUrl) +
           " does not answer. Check that it is running and reachable, then try again";
}

std::string ProfileNotSavedText(std::string_view dataDir, std::string_view why) {
    // The box is small: the system's reason ("No space left on device")
    // without the file name the folder already gives.
    if (const size_t colon = why.rfind(": "); colon != std::string_view::npos)
        why.remove_prefix(colon + 2);
    return "Your profile could not be saved in " + std::string(dataDir) + " (" + std::string(why) +
           "). Play on; the next start will ask you to log in again";
}

} // namespace skv
