// MS-NRBF writer for the float-array and peer-list payloads.
#include "engine/nrbf/writer.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace skv::nrbf {

namespace {

constexpr std::string_view kLibraryName =
    "SharedSkelvora, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
constexpr std::string_view kPeerClass = "SharedSkelvora.Peer";
constexpr std::string_view kListClass =
    "System.Collections.Generic.List`1[[SharedSkelvora.Peer, SharedSkelvora, Version=1.0.0.0, "
    "Culture=neutral, PublicKeyToken=null]]";
constexpr std::string_view kPeerMembers[] = {"GroupName",  "PeerName",         "PublicIPAddress",
                                             "PublicPort", "PrivateIPAddress", "PrivatePort"};

class Bytes {
public:
    void U8(uint8_t v) { out_.push_back(v); }
    void I32(int32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        out_.insert(out_.end(), b, b + 4);
    }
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

// The capacity a List reaches when items are added one at a time.
int32_t ListCapacity(size_t count) {
    if (count == 0) return 0;
    return static_cast<int32_t>(std::max<size_t>(4, std::bit_ceil(count)));
}

} // namespace

std::vector<uint8_t> WriteFloatArray(std::span<const float> samples) {
    static_assert(std::endian::native == std::endian::little, "the format is little-endian");
    Bytes out;
    out.Reserve(28 + samples.size_bytes());
    out.Header(1);
    out.U8(15); // ArraySinglePrimitive
    out.I32(1);
    out.I32(static_cast<int32_t>(samples.size()));
    out.U8(11); // Single
    out.Raw(samples.data(), samples.size_bytes());
    out.U8(11); // MessageEnd
    return out.Take();
}

std::vector<uint8_t> WritePeerList(std::span<const Peer> peers) {
    constexpr int32_t kListId = 1;
    constexpr int32_t kLibraryId = 2;
    constexpr int32_t kItemsId = 3;
    constexpr int32_t kFirstPeerId = 4;
    const int32_t count = static_cast<int32_t>(peers.size());
    const int32_t capacity = ListCapacity(peers.size());

    Bytes out;
    out.Header(kListId);
    out.U8(12); // BinaryLibrary
    out.I32(kLibraryId);
    out.String(kLibraryName);

    out.U8(4); // SystemClassWithMembersAndTypes: the List
    out.I32(kListId);
    out.String(kListClass);
    out.I32(3);
    out.String("_items");
    out.String("_size");
    out.String("_version");
    out.U8(4); // Class
    out.U8(0); // Primitive
    out.U8(0); // Primitive
    out.String(std::string(kPeerClass) + "[]");
    out.I32(kLibraryId);
    out.U8(8); // Int32
    out.U8(8); // Int32
    out.U8(9); // MemberReference to the item array
    out.I32(kItemsId);
    out.I32(count);
    out.I32(count); // _version: one change per added item

    out.U8(7); // BinaryArray of Peer, single-dimensional
    out.I32(kItemsId);
    out.U8(0);
    out.I32(1);
    out.I32(capacity);
    out.U8(4); // Class
    out.String(kPeerClass);
    out.I32(kLibraryId);
    for (int32_t i = 0; i < count; ++i) {
        out.U8(9);
        out.I32(kFirstPeerId + i);
    }
    for (int32_t unused = capacity - count; unused > 0;) {
        int32_t run = std::min(unused, 255);
        if (run == 1) {
            out.U8(10); // ObjectNull
        } else {
            out.U8(13); // ObjectNullMultiple256
            out.U8(static_cast<uint8_t>(run));
        }
        unused -= run;
    }

    // Strings get ids after all the peers, in the order they are written.
    int32_t nextId = kFirstPeerId + count;
    for (int32_t i = 0; i < count; ++i) {
        const Peer& peer = peers[static_cast<size_t>(i)];
        const int32_t id = kFirstPeerId + i;
        if (i == 0) {
            out.U8(5); // ClassWithMembersAndTypes
            out.I32(id);
            out.String(kPeerClass);
            out.I32(6);
            for (std::string_view name : kPeerMembers) out.String(name);
            for (uint8_t type : {1, 1, 1, 0, 1, 0}) out.U8(type); // String or Primitive
            out.U8(8);                                            // PublicPort: Int32
            out.U8(8);                                            // PrivatePort: Int32
            out.I32(kLibraryId);
        } else {
            out.U8(1); // ClassWithId, sharing the first peer's metadata
            out.I32(id);
            out.I32(kFirstPeerId);
        }
        auto text = [&](const std::string& s) {
            out.U8(6); // BinaryObjectString
            out.I32(nextId++);
            out.String(s);
        };
        text(peer.GroupName);
        text(peer.PeerName);
        text(peer.PublicIPAddress);
        out.I32(peer.PublicPort);
        text(peer.PrivateIPAddress);
        out.I32(peer.PrivatePort);
    }
    out.U8(11); // MessageEnd
    return out.Take();
}

} // namespace skv::nrbf
