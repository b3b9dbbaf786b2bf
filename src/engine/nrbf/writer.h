// Writing MS-NRBF streams: the record primitives (for payloads the game
// layers compose themselves) and the float-array payload of voice chunks.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace skv::nrbf {

// Little-endian record primitives and the stream header; a payload writer
// appends its records and takes the bytes.
class Writer {
public:
    void U8(uint8_t v) { out_.push_back(v); }
    void I32(int32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        out_.insert(out_.end(), b, b + 4);
    }
    // A length-prefixed (7-bit varint) UTF-8 string.
    void String(std::string_view s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        do {
            uint8_t b = n & 0x7f;
            n >>= 7;
            U8(n ? (b | 0x80) : b);
        } while (n);
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void Raw(const void* data, size_t size) {
        auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    // The SerializationHeaderRecord of a stream whose root object is `rootId`.
    void Header(int32_t rootId) {
        U8(0);
        I32(rootId);
        I32(-1);
        I32(1);
        I32(0);
    }
    std::vector<uint8_t> Take() { return std::move(out_); }
    void Reserve(size_t n) { out_.reserve(n); }

private:
    std::vector<uint8_t> out_;
};

// A root single-dimensional array of 32-bit floats.
std::vector<uint8_t> WriteFloatArray(std::span<const float> samples);

} // namespace skv::nrbf
