// Recorded tracks: NMEA and GPX parsing and their replay on a time source.
#include "engine/sensors/sensors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace skv::sensors {

namespace {

// Turns a recorded NMEA or GPX text into timed points and plays them back as a location service.
// ParseTrack picks the parser by the first significant character; both parsers skip entries they
// cannot read and count time in seconds from the first timed point. The text helpers return views
// into the caller's text, while the points hold only numbers. ReplayLocation reads the clock in
// Start and again in LastData, and the difference is the place on the track, so no thread or timer
// is involved. LastData searches by time and needs the points in ascending order.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t at = s.find(sep, start);
        out.push_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// The whole text has to be one finite number: "12x", "inf" and an empty text give nothing.
// from_chars takes no leading plus, so that is stepped over first.
std::optional<double> Number(std::string_view s) {
    if (s.empty() || s.size() > 40) return std::nullopt;
    double v = 0.0;
    const char* first = s.data();
    if (*first == '+') ++first;
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// ddmm.mmmm + hemisphere to signed degrees.
std::optional<double> NmeaAngle(std::string_view value, std::string_view hemisphere,
                                int degreeDigits) {
    if (value.size() < static_cast<size_t>(degreeDigits) + 2) return std::nullopt;
    // The degrees have a fixed width and the minutes take the rest: "4807.038" with N and two
    // degree digits gives 48 + 7.038 / 60 = 48.1173, and with S the same value negated.
    auto deg = Number(value.substr(0, degreeDigits));
    auto min = Number(value.substr(degreeDigits));
    if (!deg || !min || *min >= 60.0) return std::nullopt;
    double v = *deg + *min / 60.0;
    if (hemisphere == "S" || hemisphere == "W")
        v = -v;
    else if (hemisphere != "N" && hemisphere != "E")
        return std::nullopt;
    return v;
}

// Gives seconds since midnight: "123519" is 43200 + 2100 + 19 = 45319. The seconds run to the end
// of the text, so a fraction is kept.
std::optional<double> NmeaTime(std::string_view hhmmss) {
    if (hhmmss.size() < 6) return std::nullopt;
    auto h = Number(hhmmss.substr(0, 2)), m = Number(hhmmss.substr(2, 2)),
         s = Number(hhmmss.substr(4));
    if (!h || !m || !s) return std::nullopt;
    // A time of day (a leap second allowed); anything else is no time at all.
    if (!(*h >= 0 && *h < 24 && *m >= 0 && *m < 60 && *s >= 0 && *s < 61)) return std::nullopt;
    return *h * 3600.0 + *m * 60.0 + *s;
}

// The sum is the XOR of the characters between '$' and '*', compared with the two hex digits after
// the star. Use body only when the result is true.
bool ChecksumOk(std::string_view line, std::string_view& body) {
    if (line.empty() || line[0] != '$') return false;
    const size_t star = line.find('*');
    if (star == std::string_view::npos || star + 3 > line.size()) return false;
    body = line.substr(1, star - 1);
    unsigned sum = 0;
    for (unsigned char c : body) sum ^= c;
    unsigned given = 0;
    auto [end, ec] = std::from_chars(line.data() + star + 1, line.data() + star + 3, given, 16);
    return ec == std::errc() && given == sum;
}

std::vector<TrackPoint> ParseNmea(std::string_view text) {
    std::vector<TrackPoint> points;
    std::optional<double> firstTime;
    for (std::string_view raw : Split(text, '\n')) {
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ')) raw.remove_suffix(1);
        std::string_view body;
        if (!ChecksumOk(raw, body)) continue;
        // Split keeps empty fields, so the indexes below hold even when a receiver leaves values
        // out.
        const auto f = Split(body, ',');
        if (f.empty() || f[0].size() != 5) continue;
        // The first two characters name the talker, so GPGGA and GNGGA are both read as GGA.
        const std::string_view kind = f[0].substr(2);
        TrackPoint p;
        std::optional<double> t, lat, lon;
        if (kind == "GGA" && f.size() >= 10) {
            if (f[6] == "0" || f[6].empty()) continue; // no fix
            t = NmeaTime(f[1]);
            lat = NmeaAngle(f[2], f[3], 2);
            lon = NmeaAngle(f[4], f[5], 3);
            // HDOP has no unit; at 5 m per unit, 0.9 becomes 4.5 m. Without it the point keeps its
            // default accuracy.
            if (auto hdop = Number(f[8])) p.Accuracy = static_cast<float>(*hdop * 5.0);
            if (auto alt = Number(f[9])) p.Altitude = *alt;
        } else if (kind == "RMC" && f.size() >= 7) {
            if (f[2] != "A") continue;
            t = NmeaTime(f[1]);
            lat = NmeaAngle(f[3], f[4], 2);
            lon = NmeaAngle(f[5], f[6], 3);
        } else {
            continue;
        }
        if (!lat || !lon || std::fabs(*lat) > 90.0 || std::fabs(*lon) > 180.0) continue;
        p.Latitude = *lat;
        p.Longitude = *lon;
        if (t) {
            if (!firstTime) firstTime = *t;
            p.Time = *t - *firstTime;
            // A track begun at 23:59:50 (86390) reaches 00:00:05 (5) with -86385, which becomes
            // 15.
            if (p.Time < 0) p.Time += 86400.0; // past midnight
        } else {
            p.Time = points.empty() ? 0.0 : points.back().Time + 1.0;
        }
        // GGA and RMC of the same second describe one fix.
        if (!points.empty() && points.back().Time == p.Time) {
            // GGA wins because it carries altitude and accuracy; an RMC with the same time as the
            // last point is dropped.
            if (kind == "GGA") points.back() = p;
            continue;
        }
        points.push_back(p);
    }
    return points;
}

std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name) {
    for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        // Only a whole name counts: the "lat" within "xlat" is passed over because no blank comes
        // before it.
        if (at > 0 && tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n') continue;
        size_t i = at + name.size();
        while (i < tag.size() && tag[i] == ' ') ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && tag[i] == ' ') ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        const char quote = tag[i];
        const size_t close = tag.find(quote, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return tag.substr(i + 1, close - i - 1);
    }
    return std::nullopt;
}

// Gives the text between the first opening tag without attributes and the next closing tag, as a
// view into body. An empty body, which ParseGpx passes for a self-closing point, gives nothing.
std::optional<std::string_view> Element(std::string_view body, std::string_view name) {
    std::string open(1, '<'), close("</");
    open.append(name).push_back('>');
    close.append(name).push_back('>');
    const size_t a = body.find(open);
    if (a == std::string_view::npos) return std::nullopt;
    const size_t b = body.find(close, a);
    if (b == std::string_view::npos) return std::nullopt;
    return body.substr(a + open.size(), b - a - open.size());
}

// ISO 8601 "YYYY-MM-DDTHH:MM:SS(.sss)Z" to seconds of a day count.
std::optional<double> IsoTime(std::string_view s) {
    if (s.size() < 19 || s[10] != 'T') return std::nullopt;
    auto y = Number(s.substr(0, 4)), mo = Number(s.substr(5, 2)), d = Number(s.substr(8, 2));
    auto h = Number(s.substr(11, 2)), mi = Number(s.substr(14, 2));
    std::string_view sec = s.substr(17);
    // Cuts the trailing Z off, as Number rejects extra characters.
    const size_t end = sec.find_first_not_of("0123456789.");
    auto se = Number(sec.substr(0, end));
    if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
    // Days from civil (proleptic Gregorian).
    int yy = static_cast<int>(*y), mm = static_cast<int>(*mo);
    // January and February count as the end of the year before, which puts the leap day last.
    // 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 -
    // 719468 = 0 days.
    yy -= mm <= 2;
    // Rounds down for negative years too: -1 falls in era -1 with yoe 399.
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before the month: 0 for March, 31
    // for April, 61 for May.
    const int doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + static_cast<int>(*d) - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = era * 146097.0 + doe - 719468.0;
    return days * 86400.0 + *h * 3600.0 + *mi * 60.0 + *se;
}

std::vector<TrackPoint> ParseGpx(std::string_view text) {
    std::vector<TrackPoint> points;
    std::optional<double> firstTime;
    for (std::string_view tagName : {"<trkpt", "<rtept", "<wpt"}) {
        // Route points are tried only without usable track points, and waypoints only without
        // either, so the kinds do not mix.
        if (!points.empty()) break;
        for (size_t at = text.find(tagName); at != std::string_view::npos;
             at = text.find(tagName, at + 1)) {
            const size_t tagEnd = text.find('>', at);
            if (tagEnd == std::string_view::npos) break;
            const std::string_view tag = text.substr(at, tagEnd - at);
            auto lat = Attribute(tag, "lat");
            auto lon = Attribute(tag, "lon");
            if (!lat || !lon) continue;
            auto la = Number(*lat), lo = Number(*lon);
            if (!la || !lo || std::fabs(*la) > 90.0 || std::fabs(*lo) > 180.0) continue;
            TrackPoint p;
            p.Latitude = *la;
            p.Longitude = *lo;
            std::string_view body;
            // tag stops short of '>', so a self-closing point ends in '/' and has no body to
            // search.
            if (tag.back() != '/') {
                std::string closeTag("</");
                closeTag.append(tagName.substr(1)).push_back('>');
                const size_t close = text.find(closeTag, tagEnd);
                if (close != std::string_view::npos)
                    body = text.substr(tagEnd + 1, close - tagEnd - 1);
            }
            if (auto ele = Element(body, "ele"))
                if (auto v = Number(*ele)) p.Altitude = *v;
            std::optional<double> t;
            if (auto ts = Element(body, "time")) t = IsoTime(*ts);
            if (t) {
                if (!firstTime) firstTime = *t;
                p.Time = std::max(0.0, *t - *firstTime);
            } else {
                p.Time = points.empty() ? 0.0 : points.back().Time + 1.0;
            }
            // The search in LastData needs times that do not fall; a point timed before its
            // predecessor is raised to the same time.
            if (!points.empty() && p.Time < points.back().Time) p.Time = points.back().Time;
            points.push_back(p);
        }
    }
    return points;
}

} // namespace

ErrorOr<std::vector<TrackPoint>> ParseTrack(std::string_view text) {
    // Blanks and a byte order mark are passed over just to find the deciding character; the parser
    // gets the whole text.
    const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    std::vector<TrackPoint> points;
    if (start != std::string_view::npos && text[start] == '<')
        points = ParseGpx(text);
    else
        points = ParseNmea(text);
    if (points.empty()) return Error::From("the track holds no usable position");
    return points;
}

ReplayLocation::ReplayLocation(std::vector<TrackPoint> track, std::function<double()> now)
    : track_(std::move(track)), now_(std::move(now)) {}

ErrorOr<std::unique_ptr<ReplayLocation>> ReplayLocation::FromFile(const std::filesystem::path& file,
                                                                  std::function<double()> now) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error::From("cannot read the track " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    // The string is a temporary, but the points keep no views into it.
    auto track = ParseTrack(text.str());
    if (track.IsError()) return Error::From(file.string() + ": " + track.GetError().Message);
    return std::make_unique<ReplayLocation>(std::move(track.Value()), std::move(now));
}

void ReplayLocation::Start(float, float) {
    // Start while running keeps the position; Start after Stop begins the track again.
    if (!running_) startedAt_ = now_();
    running_ = true;
}

LocationServiceStatus ReplayLocation::Status() const {
    // The constructor accepts an empty track, which reports Failed whether started or not.
    if (track_.empty()) return LocationServiceStatus::Failed;
    return running_ ? LocationServiceStatus::Running : LocationServiceStatus::Stopped;
}

LocationInfo ReplayLocation::LastData() const {
    LocationInfo info;
    if (track_.empty() || !running_) return info;
    const double t = now_() - startedAt_;
    // Finds the first point later than t, so a is the one just before it. Points at 0 s and 10 s
    // with t = 4 give f = 0.4, and latitudes 50 and 51 then give 50.4.
    auto after = std::upper_bound(track_.begin(), track_.end(), t,
                                  [](double v, const TrackPoint& p) { return v < p.Time; });
    const TrackPoint* a = nullptr;
    const TrackPoint* b = nullptr;
    if (after == track_.begin())
        a = b = &track_.front();
    else if (after == track_.end())
        a = b = &track_.back();
    else {
        a = &*(after - 1);
        b = &*after;
    }
    const double span = b->Time - a->Time;
    // span is 0 when a and b are the same point, before the first or past the last; f = 0 holds
    // that point and avoids a division by zero.
    const double f = span > 0 ? std::clamp((t - a->Time) / span, 0.0, 1.0) : 0.0;
    info.Latitude = a->Latitude + (b->Latitude - a->Latitude) * f;
    info.Longitude = a->Longitude + (b->Longitude - a->Longitude) * f;
    info.Altitude = a->Altitude + (b->Altitude - a->Altitude) * f;
    info.HorizontalAccuracy = a->Accuracy;
    info.Timestamp = t;
    return info;
}

} // namespace skv::sensors
