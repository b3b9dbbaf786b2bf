// Call-sign and e-mail checks.
#include "ui/account_checks.h"

#include <array>

namespace skv {

size_t CharacterCount(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

namespace {

// The 34 characters a call sign may not hold, in the order they are tested.
constexpr std::array<std::string_view, 34> kInvalidSymbols = {
    "\\",     "|",      "!", "#",      "$",      "%",      "&", "/", "(", ")", "=", "?",
    "\u00BB", "\u00AB", "@", "\u00A3", "\u00A7", "\u20AC", "{", "}", ".", "-", ";", "'",
    "\"",     "<",      ">", "_",      ",",      "+",      "^", "~", "`", ":"};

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

std::string CallSignError(std::string_view s) {
    if (s.empty()) return "call sign is blank";
    if (CharacterCount(s) < 3) return "call sign is less than 3 letters";
    if (s.back() == ' ') return "call sign ends with blank space";
    if (s.front() == ' ') return "call sign starts with blank space";
    for (auto symbol : kInvalidSymbols)
        if (s.find(symbol) != std::string_view::npos) return "call sign has invalid symbol";
    return "";
}

std::string LowerCased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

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
