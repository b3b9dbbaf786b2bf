// The JSON mapping of every record, both directions:
//   std::string body = ToJson(record, JsonStyle::Indented);
//   ErrorOr<SkelvoraGroup> group = FromJson<SkelvoraGroup>(body);
//   ErrorOr<std::optional<SkelvoraGroup>> maybe = FromJson<std::optional<SkelvoraGroup>>(body);
// Keys in declaration order; floats in their shortest form with a decimal
// point; absent strings, records and lists as null; date-times in ISO 8601.
// Reading ignores unknown keys and leaves missing ones at their defaults; any
// body that is not the expected shape comes back as an Error, never a crash.
#pragma once

#include "engine/base/error.h"
#include "model/date_time.h"
#include "model/fields.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skv {

enum class JsonStyle { Compact, Indented };

namespace json {

// A streaming writer: compact, or indented with two spaces and one key per
// line.
class Writer {
public:
    explicit Writer(JsonStyle style) : indented_(style == JsonStyle::Indented) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view key);
    void Null();
    void Bool(bool value);
    void Int(std::int64_t value);
    void Float(float value);
    void Double(double value);
    void String(std::string_view value);

    std::string Take() { return std::move(out_); }

private:
    void BeforeValue();
    void Close(char bracket);
    void NewLine();

    std::string out_;
    // Per open container: whether it has an element yet.
    std::vector<bool> hasElement_;
    bool afterKey_ = false;
    bool indented_;
};

// A parsed JSON value. Numbers keep their text so that a float reads back
// exactly the value its own width would parse.
struct Node {
    struct Member;
    enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };
    Type Kind = Type::Null;
    bool Boolean = false;
    bool Integral = false;    // a number written without fraction or exponent
    std::int64_t Integer = 0; // when Integral and within range
    bool IntegerFits = false;
    std::string Text; // string value, or the number's text
    std::vector<Node> Items;
    std::vector<Member> Members;

    // Defined where Member is complete.
    Node();
    ~Node();
    Node(const Node&);
    Node(Node&&) noexcept;
    Node& operator=(const Node&);
    Node& operator=(Node&&) noexcept;

    // The member with this key (the last one when repeated), or null.
    const Node* Find(std::string_view key) const;
};

struct Node::Member {
    std::string Key;
    Node Value;
};

// Parses one JSON document (nesting limited to 64 levels).
ErrorOr<Node> Parse(std::string_view text);

// The codec for each field type; specialised below.
template <typename T> struct Codec;

// Reading reports the first mismatch with the key path that led to it.
struct ReadContext {
    std::string Error;
    std::vector<std::string_view> Path;

    bool Fail(std::string_view expected);
};

template <> struct Codec<std::int32_t> {
    static void Write(Writer& w, std::int32_t v) { w.Int(v); }
    static bool Read(const Node& n, std::int32_t& v, ReadContext& ctx);
};
template <> struct Codec<float> {
    static void Write(Writer& w, float v) { w.Float(v); }
    static bool Read(const Node& n, float& v, ReadContext& ctx);
};
template <> struct Codec<double> {
    static void Write(Writer& w, double v) { w.Double(v); }
    static bool Read(const Node& n, double& v, ReadContext& ctx);
};
template <> struct Codec<bool> {
    static void Write(Writer& w, bool v) { w.Bool(v); }
    static bool Read(const Node& n, bool& v, ReadContext& ctx);
};
template <> struct Codec<OptString> {
    static void Write(Writer& w, const OptString& v) {
        if (v)
            w.String(*v);
        else
            w.Null();
    }
    static bool Read(const Node& n, OptString& v, ReadContext& ctx);
};
template <> struct Codec<DateTime> {
    static void Write(Writer& w, const DateTime& v);
    static bool Read(const Node& n, DateTime& v, ReadContext& ctx);
};

template <typename T> struct Codec<std::vector<T>> {
    static void Write(Writer& w, const std::vector<T>& v) {
        w.BeginArray();
        for (const T& item : v) Codec<T>::Write(w, item);
        w.EndArray();
    }
    // null leaves the list as constructed (empty).
    static bool Read(const Node& n, std::vector<T>& v, ReadContext& ctx) {
        if (n.Kind == Node::Type::Null) return true;
        if (n.Kind != Node::Type::Array) return ctx.Fail("an array");
        v.clear();
        v.reserve(n.Items.size());
        for (const Node& item : n.Items) {
            T value{};
            if (!Codec<T>::Read(item, value, ctx)) return false;
            v.push_back(std::move(value));
        }
        return true;
    }
};

template <typename T> struct Codec<std::optional<T>> {
    static void Write(Writer& w, const std::optional<T>& v) {
        if (v)
            Codec<T>::Write(w, *v);
        else
            w.Null();
    }
    static bool Read(const Node& n, std::optional<T>& v, ReadContext& ctx) {
        if (n.Kind == Node::Type::Null) {
            v.reset();
            return true;
        }
        T value{};
        if (!Codec<T>::Read(n, value, ctx)) return false;
        v = std::move(value);
        return true;
    }
};

// A map with integer keys is an object whose keys are the decimal numbers.
template <typename T> struct Codec<std::map<std::int32_t, T>> {
    static void Write(Writer& w, const std::map<std::int32_t, T>& v) {
        w.BeginObject();
        for (const auto& [key, value] : v) {
            w.Key(std::to_string(key));
            Codec<T>::Write(w, value);
        }
        w.EndObject();
    }
    static bool Read(const Node& n, std::map<std::int32_t, T>& v, ReadContext& ctx);
};

bool ParseMapKey(std::string_view text, std::int32_t& key);

template <typename T>
bool Codec<std::map<std::int32_t, T>>::Read(const Node& n, std::map<std::int32_t, T>& v,
                                            ReadContext& ctx) {
    if (n.Kind == Node::Type::Null) return true;
    if (n.Kind != Node::Type::Object) return ctx.Fail("an object");
    v.clear();
    for (const auto& [keyText, valueNode] : n.Members) {
        std::int32_t key = 0;
        if (!ParseMapKey(keyText, key)) return ctx.Fail("integer keys");
        ctx.Path.push_back(keyText);
        T value{};
        if (!Codec<T>::Read(valueNode, value, ctx)) return false;
        ctx.Path.pop_back();
        v[key] = std::move(value);
    }
    return true;
}

template <Record T> struct Codec<T> {
    static void Write(Writer& w, const T& v) {
        w.BeginObject();
        T::Fields(v, [&w](std::string_view name, const auto& field) {
            w.Key(name);
            Codec<std::remove_cvref_t<decltype(field)>>::Write(w, field);
        });
        w.EndObject();
    }
    static bool Read(const Node& n, T& v, ReadContext& ctx) {
        if (n.Kind != Node::Type::Object) return ctx.Fail("an object");
        bool ok = true;
        T::Fields(v, [&](std::string_view name, auto& field) {
            if (!ok) return;
            const Node* member = n.Find(name);
            if (!member) return; // missing keys keep the default
            ctx.Path.push_back(name);
            ok = Codec<std::remove_cvref_t<decltype(field)>>::Read(*member, field, ctx);
            if (ok) ctx.Path.pop_back();
        });
        return ok;
    }
};

} // namespace json

template <typename T> std::string ToJson(const T& value, JsonStyle style = JsonStyle::Compact) {
    json::Writer writer(style);
    json::Codec<T>::Write(writer, value);
    return writer.Take();
}

// Reads a record, a list or an optional record. A body of null is an error
// for a plain record (ask for std::optional<T> where null is an answer) and an
// empty list for a list.
template <typename T> ErrorOr<T> FromJsonNode(const json::Node& node) {
    if constexpr (Record<T>) {
        if (node.Kind == json::Node::Type::Null)
            return Error::From(std::string("JSON body is null, expected ") +
                               std::string(T::kRecordName));
    }
    json::ReadContext ctx;
    T value{};
    if (!json::Codec<T>::Read(node, value, ctx)) return Error::From(std::move(ctx.Error));
    return value;
}

template <typename T> ErrorOr<T> FromJson(std::string_view text) {
    auto node = json::Parse(text);
    if (node.IsError()) return node.GetError();
    return FromJsonNode<T>(node.Value());
}

} // namespace skv
