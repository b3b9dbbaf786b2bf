// The JSON writer (our own, for exact number forms), the parser (nlohmann's
// SAX reader feeding our node tree) and the field codecs.
#include "model/json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace skv::json {

namespace {

// Counts containers open at once: 64 nested arrays or objects are accepted and the 65th is
// refused. This also bounds the recursion of the codecs that later walk the tree.
constexpr std::size_t kMaxDepth = 64;

void AppendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Unsigned bytes matter: with a signed char, bytes from 0x80 up would compare as negative and
    // fail the range tests below.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
            ++p;
            continue;
        }
        // Multi-byte UTF-8 passes through; a malformed sequence becomes U+FFFD
        // so that the output is always valid JSON.
        int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // The length is checked against the remaining bytes first, so a sequence cut off at the
        // end of the text is never read past it.
        bool valid = length > 0 && end - p >= length;
        for (int i = 1; valid && i < length; ++i) valid = (p[i] & 0xC0) == 0x80;
        if (valid && length == 3) {
            // Rejects overlong forms (E0 followed by less than A0, F0 by less than 90), surrogates
            // (ED followed by A0 or more) and code points above U+10FFFF (F4 followed by 90 or
            // more).
            valid = !(c == 0xE0 && p[1] < 0xA0) && !(c == 0xED && p[1] >= 0xA0);
        } else if (valid && length == 4) {
            valid = !(c == 0xF0 && p[1] < 0x90) && !(c == 0xF4 && p[1] >= 0x90);
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // Only the lead byte is dropped and the next one is examined afresh, so C3 28 yields
            // U+FFFD followed by "(" and the valid character is kept.
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
        p += length;
    }
    out += '"';
}

// JSON has no non-finite numbers, so these go out as quoted texts that ReadFloating accepts. The
// type F decides the digits: 0.1f gives 0.1, whereas the same value widened to double would give a
// much longer text.
template <typename F> void AppendShortest(std::string& out, F value) {
    if (std::isnan(value)) {
        out += "\"NaN\"";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    out += text;
    // Keeps whole values recognisable as floating point: 5 becomes 5.0, while 1e+20 already has an
    // exponent and stays as it is.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Builds a Node tree from nlohmann's SAX events.
class TreeBuilder {
public:
    using json = nlohmann::json;

    // The root is held by reference and its address goes on the stack, so it must outlive the
    // builder and stay in place during the parse.
    explicit TreeBuilder(Node& root) : root_(root) {}

    // As with the other handlers, a false result makes the parser stop.
    bool null() { return Add(Node{}) != nullptr; }
    bool boolean(bool value) {
        Node* n = Add(Node{});
        if (!n) return false;
        n->Kind = Node::Type::Bool;
        n->Boolean = value;
        return true;
    }
    // Text stays empty here, so readers must take Integer before they try to parse Text.
    bool number_integer(json::number_integer_t value) {
        Node* n = Add(Node{});
        if (!n) return false;
        n->Kind = Node::Type::Number;
        n->Integral = true;
        n->IntegerFits = true;
        n->Integer = value;
        return true;
    }
    bool number_unsigned(json::number_unsigned_t value) {
        Node* n = Add(Node{});
        if (!n) return false;
        n->Kind = Node::Type::Number;
        n->Integral = true;
        // Values above the int64 maximum keep Integral but not IntegerFits: 9223372036854775808
        // has Integer 0 and is readable only through Text.
        n->IntegerFits =
            value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        n->Integer = n->IntegerFits ? static_cast<std::int64_t>(value) : 0;
        n->Text = std::to_string(value);
        return true;
    }
    // The library's double is ignored and the source text kept, so a float field is not rounded
    // twice. Integers too large for 64 bits also arrive here, and therefore have Integral false.
    bool number_float(json::number_float_t, const json::string_t& text) {
        Node* n = Add(Node{});
        if (!n) return false;
        n->Kind = Node::Type::Number;
        n->Text = text;
        return true;
    }
    bool string(json::string_t& value) {
        Node* n = Add(Node{});
        if (!n) return false;
        n->Kind = Node::Type::String;
        n->Text = std::move(value);
        return true;
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return Open(Node::Type::Object); }
    // The key waits here until Add creates the member for the value that follows.
    bool key(json::string_t& value) {
        pendingKey_ = std::move(value);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Node::Type::Array); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        return false;
    }

    const std::string& ErrorText() const { return error_; }

private:
    // Attaches the node to the innermost open container and returns its final address. Growing a
    // vector moves its elements, but the pointers in stack_ stay valid: new nodes go only into the
    // innermost container, so no ancestor's vector grows while one of its children is open.
    Node* Add(Node node) {
        if (stack_.empty()) {
            if (rootSet_) return nullptr;
            rootSet_ = true;
            root_ = std::move(node);
            return &root_;
        }
        Node* parent = stack_.back();
        if (parent->Kind == Node::Type::Array) {
            parent->Items.push_back(std::move(node));
            return &parent->Items.back();
        }
        parent->Members.push_back(Node::Member{std::move(pendingKey_), std::move(node)});
        pendingKey_.clear();
        return &parent->Members.back().Value;
    }
    bool Open(Node::Type type) {
        // Checked before the node is added; the text set here is what Parse reports, since
        // refusing an event does not trigger parse_error.
        if (stack_.size() >= kMaxDepth) {
            error_ = "JSON nested too deeply";
            return false;
        }
        Node* n = Add(Node{});
        if (!n) return false;
        n->Kind = type;
        stack_.push_back(n);
        return true;
    }
    bool Close() {
        if (stack_.empty()) return false;
        stack_.pop_back();
        return true;
    }

    Node& root_;
    std::vector<Node*> stack_;
    std::string pendingKey_;
    std::string error_;
    bool rootSet_ = false;
};

// Gives none for a non-number and for text that from_chars finds out of range, such as 1e-999.
std::optional<double> NumberAsDouble(const Node& n) {
    if (n.Kind != Node::Type::Number) return std::nullopt;
    if (n.Integral && n.IntegerFits) return static_cast<double>(n.Integer);
    double value = 0;
    const char* first = n.Text.data();
    const char* last = first + n.Text.size();
    auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return value;
}

// On success v holds the value; on a mismatch the context gets the message and false is returned.
// Integers that fit are converted directly, the rest are parsed from Text.
template <typename F>
bool ReadFloating(const Node& n, F& v, ReadContext& ctx, std::string_view expected) {
    if (n.Kind == Node::Type::String) {
        // The non-finite values travel as these texts.
        if (n.Text == "NaN")
            v = std::numeric_limits<F>::quiet_NaN();
        else if (n.Text == "Infinity")
            v = std::numeric_limits<F>::infinity();
        else if (n.Text == "-Infinity")
            v = -std::numeric_limits<F>::infinity();
        else
            return ctx.Fail(expected);
        return true;
    }
    if (n.Kind != Node::Type::Number) return ctx.Fail(expected);
    if (n.Integral && n.IntegerFits) {
        v = static_cast<F>(n.Integer);
        return true;
    }
    // Parsed at the field's own width: a float's text reads back exactly.
    const char* first = n.Text.data();
    const char* last = first + n.Text.size();
    auto result = std::from_chars(first, last, v);
    // The whole text must be consumed and the value must fit F: 1e39 is fine for a double but
    // fails for a float.
    if (result.ec != std::errc() || result.ptr != last) return ctx.Fail(expected);
    return true;
}

} // namespace

void Writer::NewLine() {
    out_ += '\n';
    out_.append(2 * hasElement_.size(), ' ');
}

// Runs before each value. After a key the separator is already written, so only the flag is
// cleared; in an array it adds the comma. For [1,2], the first value finds false and sets it, the
// second finds true and writes the comma.
void Writer::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (hasElement_.empty()) return;
    if (hasElement_.back()) out_ += ',';
    hasElement_.back() = true;
    if (indented_) NewLine();
}

// The container is popped before the new line so that the bracket aligns with its parent's level.
// An empty container gets no line break and stays {} or [].
void Writer::Close(char bracket) {
    const bool had = !hasElement_.empty() && hasElement_.back();
    if (!hasElement_.empty()) hasElement_.pop_back();
    if (indented_ && had) NewLine();
    out_ += bracket;
}

void Writer::BeginObject() {
    // Must precede the push: the comma and the element flag belong to the enclosing container, not
    // to the new one.
    BeforeValue();
    out_ += '{';
    hasElement_.push_back(false);
}
void Writer::EndObject() { Close('}'); }
void Writer::BeginArray() {
    BeforeValue();
    out_ += '[';
    hasElement_.push_back(false);
}
void Writer::EndArray() { Close(']'); }

// Does the comma and line work for an object member, then sets afterKey_ so that BeforeValue does
// not repeat it. Exactly one value must follow each key.
void Writer::Key(std::string_view key) {
    if (!hasElement_.empty()) {
        if (hasElement_.back()) out_ += ',';
        hasElement_.back() = true;
    }
    if (indented_) NewLine();
    AppendEscaped(out_, key);
    out_ += indented_ ? ": " : ":";
    afterKey_ = true;
}

void Writer::Null() {
    BeforeValue();
    out_ += "null";
}
void Writer::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}
void Writer::Int(std::int64_t value) {
    BeforeValue();
    char buf[24];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, result.ptr);
}
void Writer::Float(float value) {
    BeforeValue();
    AppendShortest(out_, value);
}
void Writer::Double(double value) {
    BeforeValue();
    AppendShortest(out_, value);
}
void Writer::String(std::string_view value) {
    BeforeValue();
    AppendEscaped(out_, value);
}

Node::Node() = default;
Node::~Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;

const Node* Node::Find(std::string_view key) const {
    // Members keep document order, so searching from the back finds the last duplicate: for
    // {"a":1,"a":2} the result is the node with 2.
    for (auto it = Members.rbegin(); it != Members.rend(); ++it)
        if (it->Key == key) return &it->Value;
    return nullptr;
}

// Feeds the text through TreeBuilder. Failure comes either as an exception or as a false result,
// and both become an Error; the generic message covers refusals that left no text. Anything but
// whitespace after the document is a failure too.
ErrorOr<Node> Parse(std::string_view text) {
    Node root;
    TreeBuilder builder(root);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        return Error::From(std::string("JSON: ") + e.what());
    }
    if (!ok) {
        return Error::From("JSON: " + (builder.ErrorText().empty()
                                           ? std::string("malformed document")
                                           : builder.ErrorText()));
    }
    return root;
}

// Codecs leave their key on Path when a nested read fails, so the joined path names the spot:
// "squad" and "3" give "squad.3: expected ...". List positions are not on the path. Returning
// false lets callers write return ctx.Fail(...).
bool ReadContext::Fail(std::string_view expected) {
    std::string where;
    for (std::string_view part : Path) {
        if (!where.empty()) where += '.';
        where += part;
    }
    Error = (where.empty() ? std::string("body") : where) + ": expected " + std::string(expected);
    return false;
}

bool Codec<std::int32_t>::Read(const Node& n, std::int32_t& v, ReadContext& ctx) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (n.Kind == Node::Type::Number && n.Integral && n.IntegerFits && n.Integer >= kMin &&
        n.Integer <= kMax) {
        v = static_cast<std::int32_t>(n.Integer);
        return true;
    }
    // A whole number written with a fraction or exponent (3.0, 1e2) is accepted.
    auto d = NumberAsDouble(n);
    // Integral numbers were settled above, so 2147483648 is refused here while 2147483647.0 passes
    // and 2.5 fails. The range test must come before the cast, which is undefined for a double
    // outside the int32 range; both limits are exact as doubles.
    if (d && !n.Integral && std::trunc(*d) == *d && *d >= kMin && *d <= kMax) {
        v = static_cast<std::int32_t>(*d);
        return true;
    }
    return ctx.Fail("a 32-bit integer");
}

bool Codec<float>::Read(const Node& n, float& v, ReadContext& ctx) {
    return ReadFloating(n, v, ctx, "a float");
}

bool Codec<double>::Read(const Node& n, double& v, ReadContext& ctx) {
    return ReadFloating(n, v, ctx, "a double");
}

// Strict: neither 0 and 1 nor the string "true" counts as a boolean.
bool Codec<bool>::Read(const Node& n, bool& v, ReadContext& ctx) {
    if (n.Kind != Node::Type::Bool) return ctx.Fail("a boolean");
    v = n.Boolean;
    return true;
}

// Null resets the value, which keeps an absent string distinct from an empty one.
bool Codec<OptString>::Read(const Node& n, OptString& v, ReadContext& ctx) {
    if (n.Kind == Node::Type::Null) {
        v.reset();
        return true;
    }
    if (n.Kind != Node::Type::String) return ctx.Fail("a string");
    v = n.Text;
    return true;
}

void Codec<DateTime>::Write(Writer& w, const DateTime& v) { w.String(ToIso8601(v)); }

// v is assigned only after a successful parse, so a bad text leaves the field's previous value.
bool Codec<DateTime>::Read(const Node& n, DateTime& v, ReadContext& ctx) {
    if (n.Kind != Node::Type::String) return ctx.Fail("a date-time string");
    auto parsed = ParseIso8601(n.Text);
    if (parsed.IsError()) return ctx.Fail("an ISO 8601 date-time");
    v = parsed.Value();
    return true;
}

// The whole text must be a decimal int32: an empty key, "5x", "+5" and "2147483648" are refused.
// Leading zeros pass, so "7" and "007" name the same key and the later one wins in the map.
bool ParseMapKey(std::string_view text, std::int32_t& key) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto result = std::from_chars(first, last, key);
    return result.ec == std::errc() && result.ptr == last;
}

} // namespace skv::json
