// Ghost feed records to and from JSON.
#include "hunt/ghost_json.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace skv {

using json = nlohmann::json;

namespace {

ErrorOr<void> ReadString(const json& o, const char* key, std::optional<std::string>& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_string())
        return Error::From(std::string("ghost record field ") + key + " is not text");
    out = it->get<std::string>();
    return {};
}

ErrorOr<void> ReadNumber(const json& o, const char* key, double& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_number())
        return Error::From(std::string("ghost record field ") + key + " is not a number");
    out = it->get<double>();
    return {};
}

int ToInt(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

} // namespace

ErrorOr<std::vector<JsonLocations>> ParseGhostList(std::string_view text) {
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return Error::From("the ghost list is not JSON");
    if (!doc.is_array()) return Error::From("the ghost list is not a JSON array");
    std::vector<JsonLocations> list;
    list.reserve(doc.size());
    for (const json& o : doc) {
        if (!o.is_object()) return Error::From("a ghost record is not an object");
        JsonLocations r;
        SKV_TRY(ReadString(o, "ID", r.ID));
        SKV_TRY(ReadString(o, "Name", r.Name));
        SKV_TRY(ReadNumber(o, "Lt", r.Lt));
        SKV_TRY(ReadNumber(o, "Ln", r.Ln));
        SKV_TRY(ReadNumber(o, "DLn", r.DLn));
        SKV_TRY(ReadNumber(o, "DLt", r.DLt));
        SKV_TRY(ReadString(o, "ST", r.ST));
        SKV_TRY(ReadString(o, "GR", r.GR));
        list.push_back(std::move(r));
    }
    return list;
}

std::string GhostListToJson(const std::vector<JsonLocations>& list) {
    json doc = json::array();
    auto text = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
    for (const JsonLocations& r : list) {
        json o = json::object();
        o["ID"] = text(r.ID);
        o["Name"] = text(r.Name);
        o["Lt"] = r.Lt;
        o["Ln"] = r.Ln;
        o["DLn"] = r.DLn;
        o["DLt"] = r.DLt;
        o["ST"] = text(r.ST);
        o["GR"] = text(r.GR);
        doc.push_back(std::move(o));
    }
    return doc.dump();
}

GhostIdFields SplitGhostId(std::string_view id) {
    GhostIdFields f;
    f.Good = id.starts_with("Good");
    std::string_view parts[6];
    int n = 0;
    size_t start = 0;
    while (n < 6) {
        const size_t at = id.find('_', start);
        parts[n++] =
            id.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    f.Character = std::string(parts[0]);
    f.Unread = std::string(parts[1]);
    f.Weight = ToInt(parts[2]);
    f.Difficulty = std::string(parts[3]);
    f.Level = std::string(parts[4]);
    f.Power = ToInt(parts[5]);
    return f;
}

} // namespace skv
