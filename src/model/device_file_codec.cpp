// Header and secret-field parts of the device-file layout.
#include "model/device_file_codec.h"

namespace skv::devfile {

namespace {

// These tags leave out 1, the tag Codec<OptString> uses for plain text, so a field written
// unsealed is refused by ReadSecret and not taken for a secret.
constexpr std::uint8_t kAbsent = 0;
constexpr std::uint8_t kSealed = 2;

// Record R and field F give "R.F". Seal and Open must get the same text, so renaming a secret
// field stops its stored values from opening.
std::string AssociatedText(std::string_view record, std::string_view field) {
    std::string text(record);
    text += '.';
    text += field;
    return text;
}

} // namespace

void WriteSecret(ByteWriter& w, const OptString& v, std::string_view record,
                 std::string_view field) {
    if (!v) {
        w.Fixed(kAbsent);
        return;
    }
    // Absent secrets have returned by now, so a record whose secrets are all absent can be written
    // without a key.
    if (!w.Key()) return w.Fail("no key for the secret fields");
    auto sealed = storage::Seal(*w.Key(), *v, AssociatedText(record, field));
    if (sealed.IsError()) return w.Fail(sealed.GetError().Message);
    w.Fixed(kSealed);
    // The length is that of the sealed bytes, not of the plain text, because the reader must take
    // them whole before it can open them.
    w.Fixed(static_cast<std::uint32_t>(sealed->size()));
    w.Bytes(*sealed);
}

void ReadSecret(ByteReader& r, OptString& v, std::string_view record, std::string_view field) {
    const auto tag = r.Fixed<std::uint8_t>();
    // A failed read yields 0, which equals kAbsent; without this check a truncated file would
    // clear the field.
    if (r.Failed()) return;
    if (tag == kAbsent) {
        v.reset();
        return;
    }
    if (tag != kSealed) return r.Fail("secret stored in the clear or damaged");
    const auto n = r.Fixed<std::uint32_t>();
    const auto sealed = r.Bytes(n);
    if (r.Failed()) return;
    if (!r.Key()) return r.Fail("no key for the secret fields");
    // The error text says nothing about the value.
    auto opened = storage::Open(*r.Key(), sealed, AssociatedText(record, field));
    if (opened.IsError()) return r.Fail("secret cannot be decrypted");
    v = std::move(opened.Value());
}

// The order must match ReadHeader. For LoginLog it is 4 magic bytes, 1 version byte, 2 length
// bytes, 8 name bytes and 1 presence byte, 16 in all.
void WriteHeader(ByteWriter& w, std::string_view recordName, bool present) {
    w.Bytes(kMagic);
    w.Fixed(kLayoutVersion);
    w.Fixed(static_cast<std::uint16_t>(recordName.size()));
    w.Bytes(recordName);
    w.Fixed<std::uint8_t>(present ? 1 : 0);
}

bool ReadHeader(ByteReader& r, std::string_view recordName) {
    if (r.Bytes(kMagic.size()) != kMagic) {
        r.Fail("not a device file");
        return false;
    }
    const auto version = r.Fixed<std::uint8_t>();
    if (!r.Failed() && version != kLayoutVersion) {
        r.Fail("written by an incompatible build (layout " + std::to_string(version) + ")");
        return false;
    }
    const auto nameLength = r.Fixed<std::uint16_t>();
    const auto name = r.Bytes(nameLength);
    if (!r.Failed() && name != recordName) {
        r.Fail("holds a " + std::string(name.substr(0, 64)) + ", expected a " +
               std::string(recordName));
        return false;
    }
    const auto present = r.Fixed<std::uint8_t>();
    if (!r.Failed() && present > 1) r.Fail("bad presence tag");
    // False also stands for a failed read, so the caller must ask Failed() to tell an error from a
    // file that holds no record.
    return present == 1;
}

} // namespace skv::devfile
