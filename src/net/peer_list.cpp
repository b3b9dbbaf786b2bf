// The peer list's NRBF codec, on the engine's generic reader and writer.
#include "net/peer_list.h"

#include "engine/nrbf/reader.h"
#include "engine/nrbf/writer.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace skv::nrbf {

namespace {

// These names are only written, by WritePeerList. PeerFrom looks at neither class nor library
// name, so a peer record under another name is still accepted if its values fit.
constexpr std::string_view kLibraryName =
    "SharedSkelvora, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
constexpr std::string_view kPeerClass = "SharedSkelvora.Peer";
// One string in two literals. It repeats the peer class and its library in full, so a change to
// kPeerClass or kLibraryName has to be made here too.
constexpr std::string_view kListClass =
    "System.Collections.Generic.List`1[[SharedSkelvora.Peer, SharedSkelvora, Version=1.0.0.0, "
    "Culture=neutral, PublicKeyToken=null]]";
// The order is shared by three places: the type bytes and the values in WritePeerList, and v[0] to
// v[5] in PeerFrom. Moving a name means moving all of them.
constexpr std::string_view kPeerMembers[] = {"GroupName",  "PeerName",         "PublicIPAddress",
                                             "PublicPort", "PrivateIPAddress", "PrivatePort"};

// A null becomes an empty string, so after reading the two can't be told apart. Anything else must
// resolve to a string object.
ErrorOr<std::string> PeerString(const Graph& graph, const Value& value) {
    if (value.IsNull()) return std::string();
    const Object* object = graph.Resolve(value);
    if (!object || object->Kind != ObjectKind::String)
        return Error::From("peer member is not a string");
    return object->Text;
}

// Integers sit in the value itself, so no graph is needed. Unlike PeerString this has no default:
// a null or another integer width is an error.
ErrorOr<int32_t> PeerInt(const Value& value) {
    if (value.Kind != ValueKind::Primitive || value.Type != PrimitiveType::Int32) {
        return Error::From("peer member is not a 32-bit integer");
    }
    return static_cast<int32_t>(value.Int);
}

ErrorOr<Peer> PeerFrom(const Graph& graph, const Value& value) {
    const Object* object = graph.Resolve(value);
    // The size test keeps v[0] to v[5] in range. Values past the sixth are ignored.
    if (!object || object->Kind != ObjectKind::Class || object->Values.size() < 6) {
        return Error::From("list element is not a peer");
    }
    const auto& v = object->Values;
    Peer peer;
    SKV_TRY_ASSIGN(peer.GroupName, PeerString(graph, v[0]));
    SKV_TRY_ASSIGN(peer.PeerName, PeerString(graph, v[1]));
    SKV_TRY_ASSIGN(peer.PublicIPAddress, PeerString(graph, v[2]));
    SKV_TRY_ASSIGN(peer.PublicPort, PeerInt(v[3]));
    SKV_TRY_ASSIGN(peer.PrivateIPAddress, PeerString(graph, v[4]));
    SKV_TRY_ASSIGN(peer.PrivatePort, PeerInt(v[5]));
    return peer;
}

// The member of a List by its field name, or by its position in List`1.
const Value* ListMember(const Object& list, std::string_view name, size_t position) {
    // Names and values are separate vectors, so the loop stops at the shorter one. The result
    // points into the list object and is valid only as long as the graph that holds it.
    for (size_t i = 0; i < list.MemberNames.size() && i < list.Values.size(); ++i) {
        if (list.MemberNames[i] == name) return &list.Values[i];
    }
    return position < list.Values.size() ? &list.Values[position] : nullptr;
}

// The capacity a List reaches when items are added one at a time.
int32_t ListCapacity(size_t count) {
    if (count == 0) return 0;
    // The floor of 4 covers small lists and doubling does the rest: 1 to 4 items give 4, 5 give 8,
    // 9 give 16.
    return static_cast<int32_t>(std::max<size_t>(4, std::bit_ceil(count)));
}

} // namespace

ErrorOr<std::vector<Peer>> ReadPeerList(std::span<const uint8_t> bytes) {
    SKV_TRY_ASSIGN(Graph graph, Read(bytes));
    const Object* root = graph.Root();
    const Object* items = root;
    // For an array root every element counts as a peer. For a List this value is replaced by _size
    // below.
    size_t size = root->Values.size();
    if (root->Kind == ObjectKind::Class) {
        const Value* itemsValue = ListMember(*root, "_items", 0);
        const Value* sizeValue = ListMember(*root, "_size", 1);
        if (!itemsValue || !sizeValue) return Error::From("root is not a list");
        items = graph.Resolve(*itemsValue);
        if (!items || items->Kind != ObjectKind::ObjectArray)
            return Error::From("list has no item array");
        // _size may be smaller than the array, since a List keeps spare slots: 5 peers in an array
        // of 8 read as 5, and the 3 nulls are not visited. The sign is tested before the cast, as
        // a negative size would turn into a huge unsigned one. The loop below indexes without a
        // further check and relies on this.
        if (sizeValue->Kind != ValueKind::Primitive || sizeValue->Type != PrimitiveType::Int32 ||
            sizeValue->Int < 0 || static_cast<uint64_t>(sizeValue->Int) > items->Values.size()) {
            return Error::From("list size does not fit its item array");
        }
        size = static_cast<size_t>(sizeValue->Int);
    } else if (root->Kind != ObjectKind::ObjectArray) {
        return Error::From("root is neither a list nor an array");
    }
    std::vector<Peer> peers;
    peers.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        // One bad element fails the whole read, so a caller gets the full list or an error and no
        // partial result.
        SKV_TRY_ASSIGN(Peer peer, PeerFrom(graph, items->Values[i]));
        peers.push_back(std::move(peer));
    }
    return peers;
}

// Writes the library, the List, its item array, the peers with their strings, and the end mark.
// Ids are fixed up front so that earlier records can refer to later ones: 1 to 3 for List, library
// and array, then one per peer from 4, then the strings. With 2 peers, the peers are 4 and 5 and
// the strings 6 to 13.
std::vector<uint8_t> WritePeerList(std::span<const Peer> peers) {
    constexpr int32_t kListId = 1;
    constexpr int32_t kLibraryId = 2;
    constexpr int32_t kItemsId = 3;
    constexpr int32_t kFirstPeerId = 4;
    const int32_t count = static_cast<int32_t>(peers.size());
    const int32_t capacity = ListCapacity(peers.size());

    nrbf::Writer out;
    out.Header(kListId);
    out.U8(12); // BinaryLibrary
    out.I32(kLibraryId);
    out.String(kLibraryName);

    out.U8(4); // SystemClassWithMembersAndTypes: the List
    out.I32(kListId);
    out.String(kListClass);
    // Three members follow in a fixed layout: all names, then one type byte each, then the extra
    // type details in the same order, then the values.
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
    // The length is the capacity, not the count, so the references and nulls that follow must fill
    // exactly this many slots.
    out.I32(capacity);
    out.U8(4); // Class
    out.String(kPeerClass);
    out.I32(kLibraryId);
    for (int32_t i = 0; i < count; ++i) {
        out.U8(9);
        out.I32(kFirstPeerId + i);
    }
    // Fills the spare slots with nulls. 3 peers leave 1 slot, written as a single null; 5 leave 3,
    // written as one run; 600 leave 424, written as runs of 255 and 169. An empty list has
    // capacity 0 and writes nothing here.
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
        // The first peer carries the member names and types, and later ones point back to its id,
        // so it has to be written first.
        if (i == 0) {
            out.U8(5); // ClassWithMembersAndTypes
            out.I32(id);
            out.String(kPeerClass);
            out.I32(6);
            for (std::string_view name : kPeerMembers) out.String(name);
            // One byte per entry of kPeerMembers, 1 for a string and 0 for a primitive. Only the
            // primitives need a further type byte, hence the two that follow.
            for (uint8_t type : {1, 1, 1, 0, 1, 0}) out.U8(type); // String or Primitive
            out.U8(8);                                            // PublicPort: Int32
            out.U8(8);                                            // PrivatePort: Int32
            out.I32(kLibraryId);
        } else {
            out.U8(1); // ClassWithId, sharing the first peer's metadata
            out.I32(id);
            out.I32(kFirstPeerId);
        }
        // Each call takes a fresh id, even for an empty or repeated string, so nothing is shared
        // between peers and each peer uses four ids.
        auto text = [&](const std::string& s) {
            out.U8(6); // BinaryObjectString
            out.I32(nextId++);
            out.String(s);
        };
        text(peer.GroupName);
        text(peer.PeerName);
        text(peer.PublicIPAddress);
        // A port is written as bare bytes with no record mark, because its type was declared in
        // the class metadata.
        out.I32(peer.PublicPort);
        text(peer.PrivateIPAddress);
        out.I32(peer.PrivatePort);
    }
    out.U8(11); // MessageEnd
    return out.Take();
}

} // namespace skv::nrbf
