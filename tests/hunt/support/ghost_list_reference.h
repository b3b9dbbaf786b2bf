// The reference reading of a ghost list: a whole-document nlohmann parse and
// a field-by-field mapping. The list reader on simdjson must agree with it on
// every input; the reader's test, the ghost-list fuzz target and bench_feed
// compare against it.
#pragma once

#include "engine/base/error.h"
#include "net/json_locations.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace skv::test {

namespace reference_detail {

using json = nlohmann::json;

inline ErrorOr<void> ReadString(const json& o, const char* key, std::optional<std::string>& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_string())
        return Error::From(std::string("ghost record field ") + key + " is not text");
    out = it->get<std::string>();
    return {};
}

inline ErrorOr<void> ReadNumber(const json& o, const char* key, double& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    // The record mapping's texts for the numbers that are not finite.
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        if (text == "NaN") {
            out = std::numeric_limits<double>::quiet_NaN();
            return {};
        }
        if (text == "Infinity" || text == "-Infinity") {
            out = text[0] == '-' ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
            return {};
        }
    }
    if (!it->is_number())
        return Error::From(std::string("ghost record field ") + key + " is not a number");
    out = it->get<double>();
    return {};
}

} // namespace reference_detail

inline ErrorOr<std::vector<JsonLocations>> ReferenceParseGhostList(std::string_view text) {
    using namespace reference_detail;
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

// Field by field, doubles by their bits (so -0 and +0 differ).
inline bool SameRecords(const std::vector<JsonLocations>& a, const std::vector<JsonLocations>& b) {
    auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const JsonLocations &x = a[i], &y = b[i];
        if (x.ID != y.ID || x.Name != y.Name || x.ST != y.ST || x.GR != y.GR) return false;
        if (bits(x.Lt) != bits(y.Lt) || bits(x.Ln) != bits(y.Ln) || bits(x.DLn) != bits(y.DLn) ||
            bits(x.DLt) != bits(y.DLt))
            return false;
    }
    return true;
}

} // namespace skv::test
