// Ghost feed records to and from JSON. A list is read by a typed reader on
// simdjson straight into the records (a list frame of a busy city is mostly
// this parse): its DOM parser checks the whole text first, as a JSON reader
// does, then the records are taken from its tape. The few numbers that
// parser refuses but JSON allows (integers beyond 64 bits) send the list to a
// reader on simdjson's On Demand front end that reads them the long way. Lists
// are written by the record mapping, as the world writes them.
#include "hunt/ghost_json.h"

#include "model/json.h"
#include "net/protocol_fields.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace skv {

static_assert(kGhostListPadding >= simdjson::SIMDJSON_PADDING);

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

enum class Key { ID, Name, Lt, Ln, DLn, DLt, ST, GR, Other };
constexpr int kKeys = 8;
constexpr const char* kKeyNames[kKeys] = {"ID", "Name", "Lt", "Ln", "DLn", "DLt", "ST", "GR"};

Key KeyOf(std::string_view k) {
    // Compared a character at a time: this runs for every field of every record.
    switch (k.size()) {
    case 2:
        switch (k[0]) {
        case 'I':
            return k[1] == 'D' ? Key::ID : Key::Other;
        case 'L':
            return k[1] == 't' ? Key::Lt : k[1] == 'n' ? Key::Ln : Key::Other;
        case 'S':
            return k[1] == 'T' ? Key::ST : Key::Other;
        case 'G':
            return k[1] == 'R' ? Key::GR : Key::Other;
        default:
            return Key::Other;
        }
    case 3:
        if (k[0] != 'D' || k[1] != 'L') return Key::Other;
        return k[2] == 'n' ? Key::DLn : k[2] == 't' ? Key::DLt : Key::Other;
    case 4:
        return k[0] == 'N' && k[1] == 'a' && k[2] == 'm' && k[3] == 'e' ? Key::Name : Key::Other;
    default:
        return Key::Other;
    }
}

// A key as written, unescaped only when it holds an escape.
error_code ReadKey(od::field& field, std::string_view& key) {
    const char* raw = field.key().raw();
    const char* end = raw;
    while (*end != '"' && *end != '\\') ++end; // stage 1 closed every string
    if (*end == '"') {
        key = std::string_view(raw, static_cast<size_t>(end - raw));
        return simdjson::SUCCESS;
    }
    return field.unescaped_key().get(key);
}

// "-0" is an integer in JSON and reads as +0; only a float form keeps the sign.
double IntegerZeroUnsigned(std::string_view token, double d) {
    if (d != 0.0 || !std::signbit(d)) return d;
    for (char c : token) {
        if (c == '.' || c == 'e' || c == 'E') return d;
        if (c != '-' && (c < '0' || c > '9')) break;
    }
    return 0.0;
}

// simdjson 3.0 misreads "0.<digits>" with more than 19 significant digits
// (its overflow check counts the leading zeros instead); such a number is
// read again by the standard library, which rounds it correctly.
double LongFractionRead(std::string_view token, double d) {
    size_t at = token.starts_with('-') ? 1 : 0;
    if (token.substr(at, 2) != "0.") return d;
    size_t digit = at + 2;
    while (digit < token.size() && token[digit] == '0') ++digit;
    size_t end = digit;
    while (end < token.size() && token[end] >= '0' && token[end] <= '9') ++end;
    if (end - digit <= 19) return d;
    double exact = d;
    std::from_chars(token.data(), token.data() + token.size(), exact);
    return exact;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number simdjson 3.0 will not read (an exponent of 20 digits or more) or
// one beyond a double's range, read the way a whole-document parse reads it:
// too small is zero, too large is refused. Nothing when it is no JSON number.
std::optional<double> OutsideTheFastPath(std::string_view t) {
    const size_t n = t.size();
    size_t i = 0;
    const bool negative = i < n && t[i] == '-';
    if (negative) ++i;
    if (i >= n || !IsDigit(t[i])) return std::nullopt;
    const size_t intStart = i;
    if (t[i] == '0')
        ++i;
    else
        while (i < n && IsDigit(t[i])) ++i;
    const size_t intEnd = i;
    size_t fracStart = i, fracEnd = i;
    if (i < n && t[i] == '.') {
        fracStart = ++i;
        if (i >= n || !IsDigit(t[i])) return std::nullopt;
        while (i < n && IsDigit(t[i])) ++i;
        fracEnd = i;
    }
    int64_t exponent = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool down = i < n && t[i] == '-';
        if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
        if (i >= n || !IsDigit(t[i])) return std::nullopt;
        for (; i < n && IsDigit(t[i]); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (t[i] - '0'), int64_t{1} << 40);
        if (down) exponent = -exponent;
    }
    const size_t end = i;
    for (; i < n; ++i)
        if (t[i] != ' ' && t[i] != '\t' && t[i] != '\n' && t[i] != '\r') return std::nullopt;
    double d = 0.0;
    const auto read = std::from_chars(t.data(), t.data() + end, d);
    if (read.ec == std::errc()) return std::isfinite(d) ? std::optional(d) : std::nullopt;
    if (read.ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range: which way is told by where the first significant digit sits.
    int64_t magnitude = 0;
    size_t k = intStart;
    while (k < intEnd && t[k] == '0') ++k;
    if (k < intEnd) {
        magnitude = static_cast<int64_t>(intEnd - k);
    } else {
        k = fracStart;
        while (k < fracEnd && t[k] == '0') ++k;
        magnitude = -static_cast<int64_t>(k - fracStart);
    }
    if (magnitude + exponent > 0) return std::nullopt; // too large
    return negative ? -0.0 : 0.0;
}

error_code CheckedDouble(simdjson::simdjson_result<double> read, std::string_view token,
                         double& d) {
    const error_code e = std::move(read).get(d);
    if (e != simdjson::NUMBER_ERROR) return e;
    const auto slow = OutsideTheFastPath(token);
    if (!slow) return e;
    d = *slow;
    return simdjson::SUCCESS;
}

error_code ReadDouble(od::value& value, double& out) {
    double d;
    const std::string_view token = value.raw_json_token();
    SIMDJSON_TRY(CheckedDouble(value.get_double(), token, d));
    if (token.size() > 21) d = LongFractionRead(token, d);
    out = IntegerZeroUnsigned(token, d);
    return simdjson::SUCCESS;
}

// Checks a value the record does not take, so that what is refused matches a
// full JSON parse: On Demand skips unread values without looking inside.
// `depth` counts the arrays and objects around the value.
error_code Validate(od::value value, int depth) {
    od::json_type type;
    SIMDJSON_TRY(value.type().get(type));
    switch (type) {
    case od::json_type::array: {
        if (depth >= kGhostListMaxNesting) return simdjson::DEPTH_ERROR;
        od::array array;
        SIMDJSON_TRY(value.get_array().get(array));
        for (auto element : array) {
            od::value v;
            SIMDJSON_TRY(std::move(element).get(v));
            SIMDJSON_TRY(Validate(v, depth + 1));
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::object: {
        if (depth >= kGhostListMaxNesting) return simdjson::DEPTH_ERROR;
        od::object object;
        SIMDJSON_TRY(value.get_object().get(object));
        for (auto member : object) {
            od::field field;
            SIMDJSON_TRY(std::move(member).get(field));
            std::string_view key;
            SIMDJSON_TRY(ReadKey(field, key));
            SIMDJSON_TRY(Validate(field.value(), depth + 1));
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::string: {
        std::string_view s;
        return value.get_string().get(s);
    }
    case od::json_type::number: {
        double d;
        return ReadDouble(value, d);
    }
    case od::json_type::boolean: {
        bool b;
        return value.get_bool().get(b);
    }
    case od::json_type::null: {
        bool isNull = false;
        SIMDJSON_TRY(value.is_null().get(isNull));
        return isNull ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
    }
    }
    return simdjson::TAPE_ERROR;
}

// The texts the record mapping writes for a number that is not finite
// (model/json.h), as it reads them back.
bool NonFinite(std::string_view text, double& out) {
    if (text == "NaN")
        out = std::numeric_limits<double>::quiet_NaN();
    else if (text == "Infinity")
        out = std::numeric_limits<double>::infinity();
    else if (text == "-Infinity")
        out = -std::numeric_limits<double>::infinity();
    else
        return false;
    return true;
}

// What a record reader found besides bad JSON: a field of the wrong type.
struct RecordProblem {
    int WrongField = -1; // index into kKeyNames
};

// A text field: null resets it, a string sets it, anything else is wrong.
error_code ReadText(od::value value, std::optional<std::string>& out, bool& wrong) {
    od::json_type type;
    SIMDJSON_TRY(value.type().get(type));
    if (type == od::json_type::string) {
        std::string_view s;
        SIMDJSON_TRY(value.get_string().get(s));
        out.emplace(s);
        wrong = false;
        return simdjson::SUCCESS;
    }
    if (type == od::json_type::null) {
        bool isNull = false;
        SIMDJSON_TRY(value.is_null().get(isNull));
        if (!isNull) return simdjson::INCORRECT_TYPE;
        out.reset();
        wrong = false;
        return simdjson::SUCCESS;
    }
    wrong = true;
    return Validate(value, 2);
}

error_code ReadNumber(od::value value, double& out, bool& wrong) {
    od::json_type type;
    SIMDJSON_TRY(value.type().get(type));
    if (type == od::json_type::number) {
        SIMDJSON_TRY(ReadDouble(value, out));
        wrong = false;
        return simdjson::SUCCESS;
    }
    if (type == od::json_type::string) {
        std::string_view s;
        SIMDJSON_TRY(value.get_string().get(s));
        wrong = !NonFinite(s, out);
        return simdjson::SUCCESS;
    }
    if (type == od::json_type::null) {
        bool isNull = false;
        SIMDJSON_TRY(value.is_null().get(isNull));
        if (!isNull) return simdjson::INCORRECT_TYPE;
        out = 0.0;
        wrong = false;
        return simdjson::SUCCESS;
    }
    wrong = true;
    return Validate(value, 2);
}

// One record. A repeated key counts once, its last time (as a JSON object
// holds it), so a wrong type is only final when the object ends.
error_code ReadRecord(od::object object, JsonLocations& r, RecordProblem& problem) {
    bool wrong[kKeys] = {};
    for (auto member : object) {
        od::field field;
        SIMDJSON_TRY(std::move(member).get(field));
        std::string_view key;
        SIMDJSON_TRY(ReadKey(field, key));
        od::value value = field.value();
        const Key k = KeyOf(key);
        bool* w = k == Key::Other ? nullptr : &wrong[static_cast<int>(k)];
        switch (k) {
        case Key::ID:
            SIMDJSON_TRY(ReadText(value, r.ID, *w));
            break;
        case Key::Name:
            SIMDJSON_TRY(ReadText(value, r.Name, *w));
            break;
        case Key::Lt:
            SIMDJSON_TRY(ReadNumber(value, r.Lt, *w));
            break;
        case Key::Ln:
            SIMDJSON_TRY(ReadNumber(value, r.Ln, *w));
            break;
        case Key::DLn:
            SIMDJSON_TRY(ReadNumber(value, r.DLn, *w));
            break;
        case Key::DLt:
            SIMDJSON_TRY(ReadNumber(value, r.DLt, *w));
            break;
        case Key::ST:
            SIMDJSON_TRY(ReadText(value, r.ST, *w));
            break;
        case Key::GR:
            SIMDJSON_TRY(ReadText(value, r.GR, *w));
            break;
        case Key::Other:
            SIMDJSON_TRY(Validate(value, 2));
            break;
        }
    }
    for (int i = 0; i < kKeys; ++i) {
        if (!wrong[i]) continue;
        problem.WrongField = i;
        break;
    }
    return simdjson::SUCCESS;
}

std::string WrongFieldMessage(int field) {
    const bool text = field == 0 || field == 1 || field >= 6;
    return std::string("ghost record field ") + kKeyNames[field] +
           (text ? " is not text" : " is not a number");
}

// Whatever follows the document's one value makes it bad JSON.
bool AtEnd(od::document& doc) { return doc.current_location().error() != simdjson::SUCCESS; }

const char* const kNotJson = "the ghost list is not JSON";
const char* const kNotAnArray = "the ghost list is not a JSON array";

// Bad JSON, or JSON nested deeper than the reader goes.
Error Refused(error_code e) {
    return Error::From(e == simdjson::DEPTH_ERROR ? "the ghost list nests too deeply" : kNotJson);
}

// A document that is not an array: bad JSON, or JSON of the wrong kind.
Error NotAnArray(od::document& doc, od::json_type type, std::string_view text) {
    error_code e = simdjson::SUCCESS;
    switch (type) {
    case od::json_type::object: {
        od::value v;
        e = doc.get_value().get(v);
        if (!e) e = Validate(v, 0);
        break;
    }
    case od::json_type::string: {
        std::string_view s;
        e = doc.get_string().get(s);
        break;
    }
    case od::json_type::number: {
        double d;
        std::string_view token;
        e = doc.raw_json_token().get(token);
        if (e) break;
        if (!doc.get_double().get(d)) break;
        // Read the slow way, the number is all the document holds, or not.
        const bool whole = token.data() + token.size() == text.data() + text.size();
        if (whole && OutsideTheFastPath(token)) return Error::From(kNotAnArray);
        return Refused(simdjson::NUMBER_ERROR);
    }
    case od::json_type::boolean: {
        bool b;
        e = doc.get_bool().get(b);
        break;
    }
    case od::json_type::null: {
        // simdjson 3.0 looks one byte too far after a document's lone null,
        // so the token is read here.
        std::string_view token;
        e = doc.raw_json_token().get(token);
        if (e) break;
        const bool whole = token.data() + token.size() == text.data() + text.size();
        while (!token.empty() &&
               std::string_view(" \t\n\r").find(token.back()) != std::string_view::npos)
            token.remove_suffix(1);
        if (whole && token == "null") return Error::From(kNotAnArray);
        return Refused(simdjson::INCORRECT_TYPE);
    }
    default:
        e = simdjson::TAPE_ERROR;
    }
    if (e) return Refused(e);
    if (!AtEnd(doc)) return Refused(simdjson::TAPE_ERROR);
    return Error::From(kNotAnArray);
}

ErrorOr<std::vector<JsonLocations>> ReadOnDemand(simdjson::padded_string_view text) {
    // One parser for the thread: its buffers grow to the largest list and stay.
    // Its depth must cover the reader's, which stops first.
    thread_local od::parser parser;
    if (parser.max_depth() < kGhostListMaxNesting + 4) {
        if (error_code e = parser.allocate(text.size(), kGhostListMaxNesting + 4))
            return Refused(e);
    }
    od::document doc;
    if (error_code e = parser.iterate(text).get(doc)) return Refused(e);
    od::json_type type;
    if (error_code e = doc.type().get(type)) return Refused(e);
    if (type != od::json_type::array)
        return NotAnArray(doc, type, std::string_view(text.data(), text.size()));
    od::array array;
    if (error_code e = doc.get_array().get(array)) return Refused(e);

    std::vector<JsonLocations> list;
    // The world's records are about 170 bytes; a short guess grows once or twice.
    list.reserve(text.size() / 128 + 1);
    // The first problem that is not bad JSON; the rest is still checked, so a
    // list that is bad JSON anywhere is reported as such.
    std::optional<std::string> problem;
    for (auto element : array) {
        od::value v;
        if (error_code e = std::move(element).get(v)) return Refused(e);
        od::json_type t;
        if (error_code e = v.type().get(t)) return Refused(e);
        if (t != od::json_type::object || problem) {
            if (error_code e = Validate(v, 1)) return Refused(e);
            if (!problem) problem = "a ghost record is not an object";
            continue;
        }
        od::object object;
        if (error_code e = v.get_object().get(object)) return Refused(e);
        RecordProblem found;
        if (error_code e = ReadRecord(object, list.emplace_back(), found)) return Refused(e);
        if (found.WrongField >= 0) problem = WrongFieldMessage(found.WrongField);
    }
    if (!AtEnd(doc)) return Error::From(kNotJson);
    if (problem) return Error::From(std::move(*problem));
    return list;
}

// The DOM reader's records: what ReadRecord does, from a checked tape.
ErrorOr<std::vector<JsonLocations>> ReadWhole(simdjson::padded_string_view text) {
    namespace dom = simdjson::dom;
    thread_local dom::parser parser;
    if (parser.max_depth() < kGhostListMaxNesting + 1) {
        if (error_code e = parser.allocate(text.size(), kGhostListMaxNesting + 1))
            return Refused(e);
    }
    dom::element doc;
    if (error_code e = parser.parse(text.data(), text.size(), false).get(doc)) {
        if (e == simdjson::NUMBER_ERROR) return ReadOnDemand(text);
        return Refused(e);
    }
    dom::array array;
    if (doc.get_array().get(array)) return Error::From(kNotAnArray);
    std::vector<JsonLocations> list;
    list.reserve(array.size());
    for (dom::element element : array) {
        dom::object object;
        if (element.get_object().get(object)) return Error::From("a ghost record is not an object");
        JsonLocations& r = list.emplace_back();
        bool wrong[kKeys] = {};
        auto readText = [](dom::element v, std::optional<std::string>& out, bool& w) {
            switch (v.type()) {
            case dom::element_type::STRING:
                out.emplace(v.get_string().value_unsafe());
                w = false;
                break;
            case dom::element_type::NULL_VALUE:
                out.reset();
                w = false;
                break;
            default:
                w = true;
            }
        };
        auto readNumber = [](dom::element v, double& out, bool& w) {
            switch (v.type()) {
            case dom::element_type::DOUBLE:
            case dom::element_type::INT64:
            case dom::element_type::UINT64:
                out = v.get_double().value_unsafe();
                w = false;
                break;
            case dom::element_type::NULL_VALUE:
                out = 0.0;
                w = false;
                break;
            case dom::element_type::STRING:
                w = !NonFinite(v.get_string().value_unsafe(), out);
                break;
            default:
                w = true;
            }
        };
        // A repeated key counts once, its last time.
        for (dom::key_value_pair field : object) {
            const Key k = KeyOf(field.key);
            if (k == Key::Other) continue;
            bool& w = wrong[static_cast<int>(k)];
            switch (k) {
            case Key::ID:
                readText(field.value, r.ID, w);
                break;
            case Key::Name:
                readText(field.value, r.Name, w);
                break;
            case Key::Lt:
                readNumber(field.value, r.Lt, w);
                break;
            case Key::Ln:
                readNumber(field.value, r.Ln, w);
                break;
            case Key::DLn:
                readNumber(field.value, r.DLn, w);
                break;
            case Key::DLt:
                readNumber(field.value, r.DLt, w);
                break;
            case Key::ST:
                readText(field.value, r.ST, w);
                break;
            case Key::GR:
                readText(field.value, r.GR, w);
                break;
            case Key::Other:
                break;
            }
        }
        for (int i = 0; i < kKeys; ++i)
            if (wrong[i]) return Error::From(WrongFieldMessage(i));
    }
    return list;
}

int ToInt(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

} // namespace

ErrorOr<std::vector<JsonLocations>> ParseGhostListReadable(std::string_view text, size_t readable) {
    // A JSON reader takes a NUL byte for the end of its input; what follows
    // it was never part of the list.
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    // A byte-order mark is not JSON, but a JSON reader skips it.
    size_t skipped = 0;
    if (text.starts_with(kUtf8Bom)) {
        skipped = kUtf8Bom.size();
        text.remove_prefix(skipped);
    }
    if (readable >= skipped + text.size() + simdjson::SIMDJSON_PADDING)
        return ReadWhole(
            simdjson::padded_string_view(text.data(), text.size(), readable - skipped));
    thread_local std::string copy;
    copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    copy.assign(text);
    return ReadWhole(simdjson::padded_string_view(copy.data(), copy.size(), copy.capacity()));
}

ErrorOr<std::vector<JsonLocations>> ParseGhostList(std::string_view text) {
    return ParseGhostListReadable(text, 0);
}

std::string GhostListToJson(const std::vector<JsonLocations>& list) { return ToJson(list); }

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
