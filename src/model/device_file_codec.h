// The byte layout of the device files, written once for every record from its
// field list:
//   "SKVD", layout version (1 byte), record name (u16 length + bytes),
//   presence (1 byte: 0 none, 1 record), then the fields in declaration order:
//   int32/float/double little-endian; bool one byte; string: 0 absent or
//   1 + u32 length + bytes; secret string: 0 absent or 2 + u32 length +
//   AES-GCM sealed bytes; date-time: i64 ticks + kind byte; list: u32 count +
//   items; optional record: presence byte + record; map: u32 count + pairs.
// Anything else (short data, wrong name or version, bad values, trailing
// bytes, a secret that does not open) is an error value.
#pragma once

#include "engine/base/error.h"
#include "engine/storage/secret_box.h"
#include "model/date_time.h"
#include "model/fields.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace skv::devfile {

inline constexpr std::string_view kMagic = "SKVD";
// ReadHeader accepts only this exact number, so changing it makes the files already on disk
// unreadable. Fields are stored without their names, so a changed field list alters the layout
// while this number stays the same.
inline constexpr std::uint8_t kLayoutVersion = 1;

// Collects one file in memory. Writes still append after a failure, so the buffer counts only if
// Failed() is false once the last write is done, which is how Encode uses it.
class ByteWriter {
public:
    // The key is borrowed and must outlive the writer; it may be null as long as no secret with a
    // value is written.
    explicit ByteWriter(const storage::SecretKey* key) : key_(key) {}

    // Puts the low byte first on every host, so a std::uint32_t of 1 becomes 01 00 00 00. The
    // stored width is that of I, which is why callers cast sizes to a fixed-width type first.
    template <typename I> void Fixed(I value) {
        static_assert(std::is_trivially_copyable_v<I>);
        unsigned char raw[sizeof(I)];
        std::memcpy(raw, &value, sizeof(I));
        if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(I));
        out_.append(reinterpret_cast<const char*>(raw), sizeof(I));
    }
    void Bytes(std::string_view bytes) { out_.append(bytes); }
    void Fail(std::string message) {
        // Keeps the first message, since later failures may only follow from it. Empty text means
        // no error, so a message must not be empty.
        if (error_.empty()) error_ = std::move(message);
    }

    const storage::SecretKey* Key() const { return key_; }
    bool Failed() const { return !error_.empty(); }
    const std::string& ErrorText() const { return error_; }
    // Moves the buffer out, so call it once and last.
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
    std::string error_;
    const storage::SecretKey* key_;
};

// A bounds-checked reader with a sticky error: after the first failure every
// read yields zero and nothing advances.
class ByteReader {
public:
    ByteReader(std::string_view data, const storage::SecretKey* key) : data_(data), key_(key) {}

    template <typename I> I Fixed() {
        I value{};
        if (!Need(sizeof(I))) return value;
        unsigned char raw[sizeof(I)];
        // Copied with memcpy because pos_ can fall on an address that is not aligned for I.
        std::memcpy(raw, data_.data() + pos_, sizeof(I));
        if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(I));
        std::memcpy(&value, raw, sizeof(I));
        pos_ += sizeof(I);
        return value;
    }
    // The view points into the buffer given to the constructor and is valid only as long as that
    // buffer; copy it to keep it, as Codec<OptString> does.
    std::string_view Bytes(std::size_t n) {
        if (!Need(n)) return {};
        auto view = data_.substr(pos_, n);
        pos_ += n;
        return view;
    }
    // A count of items that each take at least one byte: never more than what
    // is left, so damaged counts cannot make us allocate without bound.
    std::uint32_t Count() {
        const auto n = Fixed<std::uint32_t>();
        // With 10 bytes left a count of 10 passes and 11 fails. The zero returned on failure keeps
        // the callers' loops from running.
        if (n > Remaining()) Fail("list longer than the file");
        return Failed() ? 0 : n;
    }
    void Fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
    }

    std::size_t Remaining() const { return data_.size() - pos_; }
    const storage::SecretKey* Key() const { return key_; }
    bool Failed() const { return !error_.empty(); }
    const std::string& ErrorText() const { return error_; }

private:
    bool Need(std::size_t n) {
        if (Failed()) return false;
        // Compares with what is left and does not add n to pos_, so a huge n from a damaged file
        // cannot overflow the sum. As pos_ moves only after this check, it never passes the end.
        if (Remaining() < n) {
            Fail("file truncated");
            return false;
        }
        return true;
    }

    std::string_view data_;
    std::size_t pos_ = 0;
    std::string error_;
    const storage::SecretKey* key_;
};

// Has no general definition, so a field whose type lacks a specialization below, such as a
// std::int64_t, fails to compile and is not written in some default way.
template <typename T> struct Codec;

template <typename T>
requires std::is_same_v<T, std::int32_t> || std::is_same_v<T, float> || std::is_same_v<T, double>
struct Codec<T> {
    static void Write(ByteWriter& w, T v) { w.Fixed(v); }
    static void Read(ByteReader& r, T& v) { v = r.Fixed<T>(); }
};

template <> struct Codec<bool> {
    static void Write(ByteWriter& w, bool v) { w.Fixed<std::uint8_t>(v ? 1 : 0); }
    static void Read(ByteReader& r, bool& v) {
        const auto b = r.Fixed<std::uint8_t>();
        // Refusing 2 to 255 leaves one encoding for each value. A failed read yields 0 and passes
        // here, but its error is already set.
        if (b > 1) r.Fail("bad boolean");
        v = b == 1;
    }
};

// An empty string takes five bytes, tag 1 and a zero length, while an absent one is the single
// byte 0, so the two stay different after a round trip.
template <> struct Codec<OptString> {
    static void Write(ByteWriter& w, const OptString& v) {
        if (!v) {
            w.Fixed<std::uint8_t>(0);
            return;
        }
        w.Fixed<std::uint8_t>(1);
        w.Fixed(static_cast<std::uint32_t>(v->size()));
        w.Bytes(*v);
    }
    static void Read(ByteReader& r, OptString& v) {
        const auto tag = r.Fixed<std::uint8_t>();
        if (tag == 0) {
            v.reset();
            return;
        }
        if (tag != 1) return r.Fail("bad string tag");
        const auto n = r.Fixed<std::uint32_t>();
        // Bytes checks n against the data left before anything is copied, so a damaged length sets
        // an error and allocates nothing of that size.
        v = std::string(r.Bytes(n));
    }
};

template <> struct Codec<DateTime> {
    static void Write(ByteWriter& w, const DateTime& v) {
        w.Fixed(v.Ticks);
        w.Fixed(static_cast<std::uint8_t>(v.Kind));
    }
    static void Read(ByteReader& r, DateTime& v) {
        v.Ticks = r.Fixed<std::int64_t>();
        const auto kind = r.Fixed<std::uint8_t>();
        if (!DateTime::IsValidTicks(v.Ticks)) r.Fail("date-time out of range");
        if (kind > 1) r.Fail("bad date-time kind");
        // The mask keeps the cast within the two declared kinds even after the check above has
        // failed: 3 becomes 1, which is Utc.
        v.Kind = static_cast<DateTimeKind>(kind & 1);
    }
};

template <typename T> struct Codec<std::vector<T>> {
    static void Write(ByteWriter& w, const std::vector<T>& v) {
        w.Fixed(static_cast<std::uint32_t>(v.size()));
        for (const T& item : v) Codec<T>::Write(w, item);
    }
    static void Read(ByteReader& r, std::vector<T>& v) {
        // Count holds only if each item takes at least one byte, so an item type that writes
        // nothing must not be stored in a list or map.
        const auto n = r.Count();
        v.clear();
        for (std::uint32_t i = 0; i < n && !r.Failed(); ++i) {
            T item{};
            Codec<T>::Read(r, item);
            // An item that failed partway is still added, then the loop ends; Decode returns the
            // error in place of the list.
            v.push_back(std::move(item));
        }
    }
};

template <typename T> struct Codec<std::optional<T>> {
    static void Write(ByteWriter& w, const std::optional<T>& v) {
        w.Fixed<std::uint8_t>(v ? 1 : 0);
        if (v) Codec<T>::Write(w, *v);
    }
    static void Read(ByteReader& r, std::optional<T>& v) {
        const auto tag = r.Fixed<std::uint8_t>();
        if (tag > 1) return r.Fail("bad presence tag");
        if (tag == 0) {
            v.reset();
            return;
        }
        T value{};
        Codec<T>::Read(r, value);
        v = std::move(value);
    }
};

// Pairs are written in ascending key order, as std::map iterates.
template <typename T> struct Codec<std::map<std::int32_t, T>> {
    static void Write(ByteWriter& w, const std::map<std::int32_t, T>& v) {
        w.Fixed(static_cast<std::uint32_t>(v.size()));
        for (const auto& [key, value] : v) {
            w.Fixed(key);
            Codec<T>::Write(w, value);
        }
    }
    static void Read(ByteReader& r, std::map<std::int32_t, T>& v) {
        const auto n = r.Count();
        v.clear();
        for (std::uint32_t i = 0; i < n && !r.Failed(); ++i) {
            const auto key = r.Fixed<std::int32_t>();
            T value{};
            Codec<T>::Read(r, value);
            // If a key occurs twice the later value wins without an error, so the map can end up
            // smaller than the stored count.
            v[key] = std::move(value);
        }
    }
};

// Secret strings, sealed with the key and bound to the record and field name.
void WriteSecret(ByteWriter& w, const OptString& v, std::string_view record,
                 std::string_view field);
void ReadSecret(ByteReader& r, OptString& v, std::string_view record, std::string_view field);

// kSecretFields is optional, and a record without it has no secret fields. Names are compared
// exactly, so an entry that matches no field has no effect and that field is written as plain
// text.
template <typename T> constexpr bool IsSecretField(std::string_view name) {
    if constexpr (requires { T::kSecretFields; }) {
        for (std::string_view secret : T::kSecretFields)
            if (secret == name) return true;
    }
    return false;
}

// Both directions walk the same T::Fields list, so they agree on the order. Adding, removing or
// moving a field shifts the bytes of those after it, and existing files no longer match.
template <Record T> struct Codec<T> {
    static void Write(ByteWriter& w, const T& v) {
        T::Fields(v, [&w](std::string_view name, const auto& field) {
            using F = std::remove_cvref_t<decltype(field)>;
            // The secret functions take only OptString, so this branch must drop out at compile
            // time for other types. A field of another type named in kSecretFields goes through
            // its normal codec.
            if constexpr (std::is_same_v<F, OptString>) {
                if (IsSecretField<T>(name)) return WriteSecret(w, field, T::kRecordName, name);
            }
            Codec<F>::Write(w, field);
        });
    }
    static void Read(ByteReader& r, T& v) {
        T::Fields(v, [&r](std::string_view name, auto& field) {
            // Fields has no way to stop early, so after a failure the remaining visits return here
            // and leave their fields untouched.
            if (r.Failed()) return;
            using F = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<F, OptString>) {
                if (IsSecretField<T>(name)) return ReadSecret(r, field, T::kRecordName, name);
            }
            Codec<F>::Read(r, field);
        });
    }
};

void WriteHeader(ByteWriter& w, std::string_view recordName, bool present);
// Checks the header; returns whether a record follows.
bool ReadHeader(ByteReader& r, std::string_view recordName);

// A list uses the record name of its items, so the header alone does not tell a list file from a
// single-record file.
template <typename T> struct FileName { static constexpr std::string_view Value = T::kRecordName; };
template <typename T> struct FileName<std::vector<T>> {
    static constexpr std::string_view Value = T::kRecordName;
};

// One file's bytes: a record (or list) or none.
template <typename T>
ErrorOr<std::string> Encode(const std::optional<T>& value, const storage::SecretKey* key) {
    // An empty value still gives a file, made of a header with presence 0, and Decode turns it
    // back into an empty optional.
    ByteWriter w(key);
    WriteHeader(w, FileName<T>::Value, value.has_value());
    if (value) Codec<T>::Write(w, *value);
    if (w.Failed()) return Error::From(w.ErrorText());
    return w.Take();
}

// The result has two levels: an error if the bytes are not valid, and an empty optional if the
// file is valid but holds no record.
template <typename T>
ErrorOr<std::optional<T>> Decode(std::string_view bytes, const storage::SecretKey* key) {
    ByteReader r(bytes, key);
    const bool present = ReadHeader(r, FileName<T>::Value);
    std::optional<T> value;
    if (present && !r.Failed()) {
        value.emplace();
        Codec<T>::Read(r, *value);
    }
    // Also applies when presence is 0, where nothing may follow the header.
    if (!r.Failed() && r.Remaining() != 0) r.Fail("unexpected bytes after the record");
    if (r.Failed()) return Error::From(r.ErrorText());
    return value;
}

} // namespace skv::devfile
