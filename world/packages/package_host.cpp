// The package container and its shared-access queries.
#include "world/packages/package_host.h"

#include "engine/base/log.h"
#include "engine/net/percent_encoding.h"
#include "net/crypto.h"
#include "world/crypto_util.h"
#include "world/game/ghost_characters.h"
#include "world/packages/ghost_model.h"
#include "world/secure_files.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>

namespace skv::world {

namespace {

// The storage version the queries name; part of what is signed.
constexpr std::string_view kVersion = "2022-11-02";
// The packages' format: a new generator writes new files beside the old ones.
constexpr std::string_view kFileSuffix = ".v2.glb";
// How far a query's start may lie ahead of this clock.
constexpr auto kClockSlack = std::chrono::minutes(5);
// Counted in decoded characters. Handle tests it twice, on the raw path segment with room for
// escapes and again after decoding.
constexpr size_t kMaxNameLength = 64;

// What Package needs to build one table entry: the character, copied in, and the plan to animate
// it with.
struct PackageSource {
    GhostCharacter Character;
    std::string Plan;
};

// Maps each package name to its source, crossing every character in both lists with every plan.
// The table is built on the first call, which C++ makes thread-safe for a local static, and is
// const afterwards, so callers read it without a lock and may keep references into it. If two
// pairs gave the same name, emplace would keep the first.
const std::map<std::string, PackageSource>& Sources() {
    static const std::map<std::string, PackageSource> sources = [] {
        std::map<std::string, PackageSource> all;
        const auto add = [&](const GhostCharacter& c) {
            for (std::string_view plan : kAnimationPlans)
                all.emplace(PackageName(c.Name, plan), PackageSource{c, std::string(plan)});
        };
        for (const GhostCharacter& c : kBadCharacters) add(c);
        for (const GhostCharacter& c : kGoodCharacters) add(c);
        return all;
    }();
    return sources;
}

// Formats in UTC and drops fractions of a second, so 12:00:00.9 becomes "12:00:00Z". ReadIsoTime
// must accept this exact shape, because issued queries carry it.
std::string IsoTime(PackageClock::time_point t) {
    const std::time_t seconds = PackageClock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// "YYYY-MM-DDTHH:MM:SSZ" exactly.
std::optional<PackageClock::time_point> ReadIsoTime(std::string_view text) {
    // The length and the separators are settled first, so the fixed offsets read below stay inside
    // the text.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto number = [&](size_t at, size_t length) -> std::optional<int> {
        int v = 0;
        const char* begin = text.data() + at;
        const auto [end, ec] = std::from_chars(begin, begin + length, v);
        // from_chars stops at the first character it cannot use, so "1a" parses as 1 but leaves
        // end one short of the field. Comparing end with the field's length turns such a partial
        // read into a failure.
        if (ec != std::errc() || end != begin + length) return std::nullopt;
        return v;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
               minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        *second > 60)
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = *year - 1900;
    utc.tm_mon = *month - 1;
    utc.tm_mday = *day;
    utc.tm_hour = *hour;
    utc.tm_min = *minute;
    utc.tm_sec = *second;
    const std::time_t seconds = timegm(&utc);
    // timegm reports failure as -1, which is also the value for 1969-12-31T23:59:59Z, so that one
    // second is refused too.
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return PackageClock::from_time_t(seconds);
}

// Strict: a "%" must be followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned v = 0;
        // Both digits must lie inside the text: in "%4" i is 0 and the size is 2, so it is
        // refused, while "%41" has size 3 and gives "A". A "+" is copied as it is, not turned into
        // a space, which matters for Base64 signatures.
        if (i + 2 >= text.size()) return std::nullopt;
        const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16);
        if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(v);
        i += 2;
    }
    return out;
}

// Joins the fields in a fixed order, each followed by a newline, the last included: "r", start,
// expiry, the container path, "https", version, "c". Issuing and checking both go through here, so
// a change to the order or the separators invalidates every query already handed out.
std::string StringToSign(std::string_view permission, std::string_view start,
                         std::string_view expiry, std::string_view protocol,
                         std::string_view version, std::string_view resource) {
    std::string text;
    for (std::string_view part : {permission, start, expiry, std::string_view("/skelvora-android"),
                                  protocol, version, resource}) {
        text += part;
        text += '\n';
    }
    return text;
}

std::string Signature(std::string_view hexKey, std::string_view toSign) {
    return Base64Encode(HmacBytes(hexKey, toSign));
}

// The reply is the same for every failed verdict; the reason goes only into the log name.
HttpReplyOut Refused(const std::string& logName) {
    return HttpReplyOut{.Status = 403,
                        .Body = "Server failed to authenticate the request.",
                        .ContentType = "text/plain; charset=utf-8",
                        .LogName = logName};
}

HttpReplyOut NotFound() {
    return HttpReplyOut{.Status = 404,
                        .Body = "The specified package does not exist.",
                        .ContentType = "text/plain; charset=utf-8",
                        .LogName = "package (none)"};
}

} // namespace

const char* VerdictName(AccessVerdict verdict) {
    switch (verdict) {
    case AccessVerdict::Granted:
        return "granted";
    case AccessVerdict::Malformed:
        return "malformed";
    case AccessVerdict::NotReadOnly:
        return "not read-only";
    case AccessVerdict::BadSignature:
        return "bad signature";
    case AccessVerdict::NotYetValid:
        return "not yet valid";
    case AccessVerdict::Expired:
        return "expired";
    }
    // Reached only by a value outside the enum. With no default case, the compiler can still warn
    // when a new verdict has no name here.
    return "?";
}

std::string IssueAccessQuery(std::string_view hexKey, PackageClock::time_point start,
                             PackageClock::time_point expiry) {
    // The same strings go into the signed text and into the query. The checker signs the text it
    // receives, so the two must match byte for byte.
    const std::string st = IsoTime(start), se = IsoTime(expiry);
    const std::string sig = Signature(hexKey, StringToSign("r", st, se, "https", kVersion, "c"));
    // Base64 can contain "+", "/" and "=", so the signature is percent-encoded; the other values
    // go in as they are.
    return "?sp=r&st=" + st + "&se=" + se + "&spr=https&sv=" + std::string(kVersion) +
           "&sr=c&sig=" + PercentEncode(sig);
}

AccessVerdict CheckAccessQuery(std::string_view hexKey, std::string_view query,
                               PackageClock::time_point now) {
    if (query.starts_with('?')) query.remove_prefix(1);
    std::map<std::string, std::string, std::less<>> params;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // After the last pair there is no "&", and the empty view ends the loop.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return AccessVerdict::Malformed;
        // Splitting comes before decoding, so an encoded "&" or "=" stays part of its value.
        auto name = PercentDecode(pair.substr(0, eq));
        auto value = PercentDecode(pair.substr(eq + 1));
        if (!name || !value) return AccessVerdict::Malformed;
        // A repeated name is refused instead of letting the first or last one win, so there is no
        // doubt which value was signed.
        if (!params.emplace(std::move(*name), std::move(*value)).second)
            return AccessVerdict::Malformed;
    }
    const auto get = [&](std::string_view name) -> const std::string* {
        auto it = params.find(name);
        return it == params.end() ? nullptr : &it->second;
    };
    // All seven are required. An empty query reaches this point with no parameters and is reported
    // as malformed.
    const std::string *sp = get("sp"), *st = get("st"), *se = get("se"), *spr = get("spr"),
                      *sv = get("sv"), *sr = get("sr"), *sig = get("sig");
    if (!sp || !st || !se || !spr || !sv || !sr || !sig) return AccessVerdict::Malformed;
    const auto start = ReadIsoTime(*st), expiry = ReadIsoTime(*se);
    if (!start || !expiry) return AccessVerdict::Malformed;
    // The signature first: a query this world did not sign says nothing true.
    if (!SecureEquals(*sig, Signature(hexKey, StringToSign(*sp, *st, *se, *spr, *sv, *sr))))
        return AccessVerdict::BadSignature;
    // Reached only with a valid signature, so this catches queries signed with the key but for
    // other rights, another resource, another protocol or another version.
    if (*sp != "r" || *sr != "c" || *spr != "https" || *sv != kVersion)
        return AccessVerdict::NotReadOnly;
    // With a start of 12:00:00 the query is accepted from 11:55:00 by this clock.
    if (*start > now + kClockSlack) return AccessVerdict::NotYetValid;
    // The expiry is exclusive and gets no slack: at exactly that time the query has expired.
    if (now >= *expiry) return AccessVerdict::Expired;
    return AccessVerdict::Granted;
}

PackageHost::PackageHost(std::string hexKey, std::filesystem::path folder)
    : key_(std::move(hexKey)), folder_(std::move(folder)) {}

// The names come out sorted, since the table is a std::map.
std::vector<std::string> PackageHost::PackageNames() {
    std::vector<std::string> names;
    for (const auto& [name, source] : Sources()) names.push_back(name);
    return names;
}

std::string PackageHost::AccessQuery(PackageClock::time_point now,
                                     std::chrono::hours lifetime) const {
    // The lifetime counts from now, not from the start, so 24 hours gives a window of 24 hours and
    // 15 minutes.
    return IssueAccessQuery(key_, now - std::chrono::minutes(15), now + lifetime);
}

// Looks in memory first, then on disk, and builds only when both miss. Callers share the immutable
// bytes through the pointer, so they can go on using them after the lock is released.
ErrorOr<std::shared_ptr<const std::string>> PackageHost::Package(const std::string& name) {
    const auto source = Sources().find(name);
    if (source == Sources().end()) return Error::From("no such package");
    // Held through the disk read and the build, so two requests for the same new package make it
    // once. Requests for other packages wait meanwhile.
    std::lock_guard lock(mutex_);
    if (auto made = made_.find(name); made != made_.end()) return made->second;
    const auto file = folder_ / (name + std::string(kFileSuffix));
    // Every GLB begins with the bytes "glTF". A file that is missing, unreadable or starts
    // otherwise is built again and overwritten.
    if (auto kept = ReadWholeFile(file); !kept.IsError() && kept->starts_with("glTF")) {
        auto bytes = std::make_shared<const std::string>(std::move(kept).Value());
        made_[name] = bytes;
        return bytes;
    }
    const PackageSource& s = source->second;
    SKV_TRY_ASSIGN(std::string glb,
                   BuildGhostModel({.Package = name,
                                    .Plan = s.Plan,
                                    .Colour = s.Character.Colour,
                                    .Level = s.Character.Level,
                                    .Seconds = PlanLengthSeconds(s.Character.Level)}));
    std::error_code ec;
    // The error code is not looked at: if the folder cannot be made, the write below fails and
    // logs the reason.
    std::filesystem::create_directories(folder_, ec);
    // Failing to keep the file is only a warning; the package is still served from memory, and a
    // later run builds it again. The write has to come before glb is moved from.
    if (auto written = WritePrivateFile(file, glb); written.IsError())
        SKV_LOG_WARN("world packages: {} is not kept on disk ({})", name,
                     written.GetError().Message);
    auto bytes = std::make_shared<const std::string>(std::move(glb));
    made_[name] = bytes;
    SKV_LOG_INFO("world packages: made {} ({} bytes)", name, bytes->size());
    return bytes;
}

HttpReplyOut PackageHost::Handle(const HttpRequestIn& request) {
    return Handle(request, PackageClock::now());
}

HttpReplyOut PackageHost::Handle(const HttpRequestIn& request, PackageClock::time_point now) {
    if (request.Method != "GET") {
        return HttpReplyOut{.Status = 405,
                            .Body = "Only GET reads a package.",
                            .ContentType = "text/plain; charset=utf-8",
                            .Allow = "GET",
                            .LogName = "package"};
    }
    // The access first, as the storage does: a stranger learns nothing of the names.
    if (const AccessVerdict verdict = CheckAccessQuery(key_, request.Query, now);
        verdict != AccessVerdict::Granted) {
        return Refused(std::string("package (access ") + VerdictName(verdict) + ")");
    }
    // One path segment that decodes to a package name; nothing else is looked up,
    // and the file name is made from the table's own name.
    std::string_view rest = request.Path;
    if (!rest.starts_with(kPackagesPath)) return NotFound();
    rest.remove_prefix(kPackagesPath.size());
    // An escaped character takes three, so a name of 64 characters can fill at most 192. Longer
    // segments are dropped before any decoding.
    if (rest.empty() || rest.size() > kMaxNameLength * 3) return NotFound();
    const auto name = PercentDecode(rest);
    if (!name || name->size() > kMaxNameLength) return NotFound();
    auto bytes = Package(*name);
    // A name outside the table, such as one with a decoded "/" or "..", ends here, because Package
    // looks it up before touching the disk.
    if (bytes.IsError()) return NotFound();
    return HttpReplyOut{.Status = 200,
                        .Body = **bytes,
                        .ContentType = "model/gltf-binary",
                        .LogName = "package " + *name};
}

} // namespace skv::world
