// MS-NRBF: hand-assembled streams in the format's record layouts, round trips
// through writer and reader, and hostile streams that must be rejected.
#include "engine/nrbf/reader.h"
#include "engine/nrbf/writer.h"
#include "net/peer_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>

namespace skv::nrbf {
namespace {

// Assembles a stream record by record, the way the format tables lay them out.
struct Stream {
    std::vector<uint8_t> b;

    // Takes ints so that record codes can be listed in braces without casts; each value is cut
    // down to one byte. Like the other appenders it returns the stream, so that calls chain in
    // byte order.
    Stream& U8(std::initializer_list<int> bytes) {
        for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Copies the value in host byte order. The format is little-endian, so the streams come out
    // right on a little-endian host.
    Stream& I32(int32_t v) {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
        return *this;
    }
    Stream& F32(float v) {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
        return *this;
    }
    // Writes the length as a single byte. The format stores lengths in groups of seven bits, with
    // the top bit meaning that more follow, so this holds for strings of up to 127 bytes. The
    // list's type name in DotNetPeerList is exactly 127 long; a longer name would need a second
    // length byte.
    Stream& Str(std::string_view s) {
        b.push_back(static_cast<uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // 17 bytes: the record code 0, the root object's id, the header id -1, then major version 1
    // and minor version 0. A test passes another root to name an object the stream does not hold.
    Stream& Header(int32_t root = 1) { return U8({0}).I32(root).I32(-1).I32(1).I32(0); }
    Stream& End() { return U8({11}); }
};

// Both peers share a group name, which lets the hand-built list write it once and refer back to it
// for the second peer.
const Peer kAda{"Wraiths", "ada", "203.0.113.7", 50123, "192.168.1.20", 40001};
const Peer kBo{"Wraiths", "bo", "198.51.100.2", 61000, "10.0.0.5", 40002};

TEST(NrbfGolden, FloatArrayWriterBytes) {
    // Header, ArraySinglePrimitive(id 1, length 2, Single), two floats, MessageEnd.
    Stream expected;
    expected.Header().U8({15}).I32(1).I32(2).U8({11}).F32(1.0f).F32(-0.5f).End();
    const float samples[] = {1.0f, -0.5f};
    // Compared byte for byte, not read back, so an error made alike in the writer and the reader
    // would still show.
    EXPECT_EQ(WriteFloatArray(samples), expected.b);
}

TEST(NrbfGolden, ClassWithMembersAndTypes) {
    // A class of a named library with string members, one primitive member,
    // an inline string, a forward reference and a null.
    Stream s;
    // Record 12 gives the library id 2, and the class record 5 refers to that id after its member
    // types. The types 1, 1, 0, 1 mean string, string, primitive, string, and the 8 after them
    // makes the one primitive an Int32. So "State" takes the bare number 98052 with no record code
    // before it, while the other members each begin with a record of their own.
    s.Header()
        .U8({12})
        .I32(2)
        .Str("DOJRemotingMetadata, Version=1.0.2622.31326, Culture=neutral, PublicKeyToken=null")
        .U8({5})
        .I32(1)
        .Str("DOJRemotingMetadata.Address")
        .I32(4)
        .Str("Street")
        .Str("City")
        .Str("State")
        .Str("Zip")
        .U8({1, 1, 0, 1})
        .U8({8})
        .I32(2)
        .U8({6})
        .I32(3)
        .Str("One Microsoft Way")
        .U8({9})
        .I32(4)
        .I32(98052)
        .U8({10})
        .U8({6})
        .I32(4)
        .Str("Redmond")
        .End();
    auto graph = Read(s.b);
    // The message is streamed only when the assertion fails, so GetError is not called on a good
    // result.
    ASSERT_FALSE(graph.IsError()) << graph.GetError().Message;
    const Object* root = graph->Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Kind, ObjectKind::Class);
    EXPECT_EQ(root->Text, "DOJRemotingMetadata.Address");
    EXPECT_EQ(root->Library.substr(0, 19), "DOJRemotingMetadata");
    ASSERT_EQ(root->MemberNames, (std::vector<std::string>{"Street", "City", "State", "Zip"}));
    ASSERT_EQ(root->Values.size(), 4u);
    EXPECT_EQ(graph->Resolve(root->Values[0])->Text, "One Microsoft Way");
    // The city was written as a reference to id 4, and that string appears only after the class
    // has ended. References therefore can't be checked when they are met, but only once the whole
    // stream is read.
    EXPECT_EQ(graph->Resolve(root->Values[1])->Text, "Redmond");
    EXPECT_EQ(root->Values[2].Type, PrimitiveType::Int32);
    EXPECT_EQ(root->Values[2].Int, 98052);
    EXPECT_TRUE(root->Values[3].IsNull());
}

TEST(NrbfGolden, ArraysAndSystemClasses) {
    struct Case {
        const char* name;
        Stream stream;
        ObjectKind kind;
        size_t count;
    };
    std::vector<Case> cases;
    cases.push_back({"string array",
                     Stream{}
                         .Header()
                         .U8({17})
                         .I32(1)
                         .I32(2)
                         .U8({6})
                         .I32(2)
                         .Str("Bob")
                         .U8({6})
                         .I32(3)
                         .Str("Rob")
                         .End(),
                     ObjectKind::ObjectArray, 2});
    // Five elements from three records: a boxed Int32 of 7, a run of three nulls and a single
    // null. The run counts as three elements, not one.
    cases.push_back(
        {"object array with nulls",
         Stream{}.Header().U8({16}).I32(1).I32(5).U8({8, 8}).I32(7).U8({13, 3}).U8({10}).End(),
         ObjectKind::ObjectArray, 5});
    // Each 64-bit value is written as two 32-bit halves, low half first, so 67 and 0 make 67.
    cases.push_back(
        {"int64 primitive array",
         Stream{}.Header().U8({15}).I32(1).I32(2).U8({9}).I32(67).I32(0).I32(42).I32(0).End(),
         ObjectKind::PrimitiveArray, 2});
    // Record 4 is a system class, which carries no library id; the value byte follows the member
    // types directly.
    cases.push_back({"boxed byte",
                     Stream{}
                         .Header()
                         .U8({4})
                         .I32(1)
                         .Str("System.Byte")
                         .I32(1)
                         .Str("m_value")
                         .U8({0, 2})
                         .U8({0x81})
                         .End(),
                     ObjectKind::Class, 1});
    // Rank 2 with lengths 2 and 1, so the element count is their product, 2.
    cases.push_back({"rectangular int32 array",
                     Stream{}
                         .Header()
                         .U8({7})
                         .I32(1)
                         .U8({2})
                         .I32(2)
                         .I32(2)
                         .I32(1)
                         .U8({0, 8})
                         .I32(5)
                         .I32(6)
                         .End(),
                     ObjectKind::PrimitiveArray, 2});
    for (const auto& c : cases) {
        auto graph = Read(c.stream.b);
        ASSERT_FALSE(graph.IsError()) << c.name << ": " << graph.GetError().Message;
        const Object* root = graph->Root();
        EXPECT_EQ(root->Kind, c.kind) << c.name;
        // A class keeps its members in Values, while an array reports its length in Count.
        size_t count = c.kind == ObjectKind::Class ? root->Values.size() : root->Count;
        EXPECT_EQ(count, c.count) << c.name;
    }
    // Index 1 is the case with nulls; inserting a case before it would break this.
    auto nulls = Read(cases[1].stream.b);
    const auto& v = nulls->Root()->Values;
    EXPECT_EQ(v[0].Int, 7);
    EXPECT_TRUE(v[1].IsNull() && v[2].IsNull() && v[3].IsNull() && v[4].IsNull());
}

// A peer list as the .NET serializer writes one: backing-field member names,
// the group name written once and referenced after, spare capacity as null.
Stream DotNetPeerList() {
    Stream s;
    const char* lib = "SharedSkelvora, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
    // Object 1 is the list: its items are a reference to array 3, its size is 2 and its version 5.
    // Array 3 has four slots, filled by references to peers 4 and 5 and a run of two nulls. Peer 4
    // is written with its full member layout; peer 5 uses record 1, which borrows the layout of
    // object 4 and so holds only values. Its group name is a reference to string 6, written with
    // the first peer.
    s.Header()
        .U8({12})
        .I32(2)
        .Str(lib)
        .U8({4})
        .I32(1)
        .Str("System.Collections.Generic.List`1[[SharedSkelvora.Peer, SharedSkelvora, "
             "Version=1.0.0.0, Culture=neutral, PublicKeyToken=null]]")
        .I32(3)
        .Str("_items")
        .Str("_size")
        .Str("_version")
        .U8({4, 0, 0})
        .Str("SharedSkelvora.Peer[]")
        .I32(2)
        .U8({8, 8})
        .U8({9})
        .I32(3)
        .I32(2)
        .I32(5)
        .U8({7})
        .I32(3)
        .U8({0})
        .I32(1)
        .I32(4)
        .U8({4})
        .Str("SharedSkelvora.Peer")
        .I32(2)
        .U8({9})
        .I32(4)
        .U8({9})
        .I32(5)
        .U8({13, 2})
        .U8({5})
        .I32(4)
        .Str("SharedSkelvora.Peer")
        .I32(6)
        .Str("<GroupName>k__BackingField")
        .Str("<PeerName>k__BackingField")
        .Str("<PublicIPAddress>k__BackingField")
        .Str("<PublicPort>k__BackingField")
        .Str("<PrivateIPAddress>k__BackingField")
        .Str("<PrivatePort>k__BackingField")
        .U8({1, 1, 1, 0, 1, 0, 8, 8})
        .I32(2)
        .U8({6})
        .I32(6)
        .Str(kAda.GroupName)
        .U8({6})
        .I32(7)
        .Str(kAda.PeerName)
        .U8({6})
        .I32(8)
        .Str(kAda.PublicIPAddress)
        .I32(kAda.PublicPort)
        .U8({6})
        .I32(9)
        .Str(kAda.PrivateIPAddress)
        .I32(kAda.PrivatePort)
        .U8({1})
        .I32(5)
        .I32(4)
        .U8({9})
        .I32(6)
        .U8({6})
        .I32(10)
        .Str(kBo.PeerName)
        .U8({6})
        .I32(11)
        .Str(kBo.PublicIPAddress)
        .I32(kBo.PublicPort)
        .U8({6})
        .I32(12)
        .Str(kBo.PrivateIPAddress)
        .I32(kBo.PrivatePort)
        .End();
    return s;
}

TEST(NrbfGolden, DotNetPeerList) {
    auto peers = ReadPeerList(DotNetPeerList().b);
    ASSERT_FALSE(peers.IsError()) << peers.GetError().Message;
    // Two peers, not four: the list's size field decides how many slots count, so the spare nulls
    // behind them are not read as elements.
    EXPECT_EQ(*peers, (std::vector<Peer>{kAda, kBo}));
}

TEST(NrbfRoundTrip, PeerLists) {
    // Edge values in one peer: text that takes more than one byte per letter, an empty address,
    // and the ports 1 and 65535.
    Peer unicode{"Fantômes", "zoë", "203.0.113.9", 1, "", 65535};
    const std::vector<std::vector<Peer>> lists = {
        {}, {kAda}, {kAda, kBo}, {kAda, kBo, unicode, kAda, kBo, unicode, kAda}};
    for (const auto& list : lists) {
        auto bytes = WritePeerList(list);
        auto back = ReadPeerList(bytes);
        ASSERT_FALSE(back.IsError()) << list.size() << ": " << back.GetError().Message;
        EXPECT_EQ(*back, list);
        auto graph = Read(bytes);
        EXPECT_EQ(graph->Root()->Text.substr(0, 34), "System.Collections.Generic.List`1[");
    }
    // The writer's layout: a library record naming SharedSkelvora 1.0.0.0 right after the header.
    auto bytes = WritePeerList(std::vector<Peer>{kAda});
    // The text starts at byte 23: 17 for the header, 1 for the record code, 4 for the library id
    // and 1 for the string's length.
    std::string head(bytes.begin() + 23, bytes.begin() + 23 + 30);
    EXPECT_EQ(head, "SharedSkelvora, Version=1.0.0.");
}

TEST(NrbfRoundTrip, FloatArrays) {
    std::mt19937 rng(7);
    // The generator has a constant seed. The distribution's exact values may differ between
    // standard libraries, which does no harm, since the test compares the samples only with
    // themselves.
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (size_t n : {0u, 1u, 7649u, 11025u}) {
        std::vector<float> samples(n);
        for (float& f : samples) f = sample(rng);
        auto bytes = WriteFloatArray(samples);
        // The 28 bytes around the samples are the 17-byte header, the array's code, id, length and
        // element type (1 + 4 + 4 + 1), and the end record. Each float adds 4, so an empty array
        // is 28 bytes long.
        EXPECT_EQ(bytes.size(), 28 + 4 * n);
        auto back = ReadFloatArray(bytes);
        ASSERT_FALSE(back.IsError()) << back.GetError().Message;
        // Exact equality is right here, because the floats are stored as raw bits and not
        // converted.
        EXPECT_EQ(*back, samples);
        auto graph = Read(bytes);
        ASSERT_FALSE(graph.IsError());
        EXPECT_EQ(graph->Root()->Count, n);
    }
}

TEST(NrbfRoundTrip, FloatArrayTakenFromTheGeneralLayout) {
    // A library record before the array defeats the plain layout; the graph path still reads it.
    Stream s;
    s.Header()
        .U8({12})
        .I32(9)
        .Str("x")
        .U8({15})
        .I32(1)
        .I32(3)
        .U8({11})
        .F32(0.25f)
        .F32(-1)
        .F32(1)
        .End();
    auto back = ReadFloatArray(s.b);
    ASSERT_FALSE(back.IsError()) << back.GetError().Message;
    EXPECT_EQ(*back, (std::vector<float>{0.25f, -1.0f, 1.0f}));
    // Both streams are well formed but hold the wrong kind of object, so each reader has to check
    // the root's shape and not just that the stream parses.
    EXPECT_TRUE(ReadFloatArray(DotNetPeerList().b).IsError());
    EXPECT_TRUE(ReadPeerList(WriteFloatArray(std::vector<float>{1.0f})).IsError());
}

TEST(NrbfHostile, EveryTruncationIsRejected) {
    for (const auto& bytes : {DotNetPeerList().b, WritePeerList(std::vector<Peer>{kAda, kBo}),
                              WriteFloatArray(std::vector<float>(20, 0.5f))}) {
        // Runs over each proper prefix, from no bytes up to all but the last. The longest lacks
        // just the end record, so a reader that stopped once the root was complete would fail
        // here.
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::span<const uint8_t> prefix(bytes.data(), n);
            EXPECT_TRUE(Read(prefix).IsError()) << n;
            EXPECT_TRUE(ReadPeerList(prefix).IsError()) << n;
            EXPECT_TRUE(ReadFloatArray(prefix).IsError()) << n;
        }
    }
}

TEST(NrbfHostile, MalformedStreamsAreRejected) {
    struct Case {
        const char* name;
        Stream stream;
    };
    std::vector<Case> cases;
    // Claims 2,147,483,647 floats but supplies one. The length has to be held against the bytes
    // that remain before memory is set aside for it.
    cases.push_back({"huge primitive array",
                     Stream{}.Header().U8({15}).I32(1).I32(0x7fffffff).U8({11}).F32(0).End()});
    // Unlike the previous case, this stream agrees with itself: one null run of the same length
    // fills the whole array in a few bytes. Comparing lengths with the remaining input is not
    // enough, so the reader also needs a limit of its own.
    cases.push_back(
        {"huge object array of nulls",
         Stream{}.Header().U8({16}).I32(1).I32(0x7fffffff).U8({14}).I32(0x7fffffff).End()});
    cases.push_back({"null run past the array end",
                     Stream{}.Header().U8({16}).I32(1).I32(2).U8({13, 3}).End()});
    // The five bytes decode to 0x7fffffff: four groups of seven ones, with 7 above them.
    cases.push_back({"huge string length",
                     Stream{}.Header().U8({6}).I32(1).U8({0xff, 0xff, 0xff, 0xff, 0x07}).End()});
    // Five bytes in a row say that more follow, while a 32-bit length takes five at most.
    cases.push_back({"overlong string length",
                     Stream{}.Header().U8({6}).I32(1).U8({0x80, 0x80, 0x80, 0x80, 0x80, 0}).End()});
    cases.push_back(
        {"dangling reference", Stream{}.Header().U8({16}).I32(1).I32(1).U8({9}).I32(77).End()});
    // The string inside the array claims id 1, which the array itself already holds.
    cases.push_back(
        {"duplicate id", Stream{}.Header().U8({16}).I32(1).I32(1).U8({6}).I32(1).Str("a").End()});
    // The header names object 5 as the root, but the one object present has id 1.
    cases.push_back({"missing root", Stream{}.Header(5).U8({6}).I32(1).Str("a").End()});
    // Record 1 borrows its layout from object 9, which does not exist, so the reader cannot know
    // how many members to expect.
    cases.push_back(
        {"class metadata never defined", Stream{}.Header().U8({1}).I32(1).I32(9).End()});
    cases.push_back(
        {"unknown library", Stream{}.Header().U8({5}).I32(1).Str("C").I32(0).I32(3).End()});
    cases.push_back({"bad version", Stream{}.U8({0}).I32(1).I32(-1).I32(2).I32(0).End()});
    cases.push_back({"unknown record", Stream{}.Header().U8({99}).End()});
    cases.push_back({"method call", Stream{}.Header().U8({21}).End()});
    cases.push_back(
        {"bytes after the end", Stream{}.Header().U8({6}).I32(1).Str("a").End().U8({0})});
    // A run of nulls stands for several array elements; a class has to give each member its own
    // record.
    cases.push_back({"null run in a class",
                     Stream{}.Header().U8({2}).I32(1).Str("C").I32(1).Str("m").U8({13, 2}).End()});
    cases.push_back(
        {"unknown primitive", Stream{}.Header().U8({15}).I32(1).I32(1).U8({4}).I32(0).End()});
    cases.push_back({"negative length", Stream{}.Header().U8({15}).I32(1).I32(-1).U8({8}).End()});
    cases.push_back(
        {"huge member count", Stream{}.Header().U8({2}).I32(1).Str("C").I32(0x7fffffff).End()});
    Stream deep;
    deep.Header();
    // Each array has one element, the next array, so 200 records nest 200 deep at nine bytes a
    // level. Without a depth limit, such small input could exhaust the stack of a recursive
    // reader.
    for (int i = 0; i < 200; ++i) deep.U8({16}).I32(i + 1).I32(1);
    deep.U8({10}).End();
    cases.push_back({"nested too deeply", deep});
    for (const auto& c : cases) {
        auto graph = Read(c.stream.b);
        ASSERT_TRUE(graph.IsError()) << c.name;
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the common prefix.
        EXPECT_EQ(graph.GetError().Message.rfind("bad NRBF stream", 0), 0u) << c.name;
    }

    Stream shallow;
    shallow.Header();
    // The counterpart of the deep case: 20 levels must still be read, so the limit lies somewhere
    // from 20 up to 199.
    for (int i = 0; i < 20; ++i) shallow.U8({16}).I32(i + 1).I32(1);
    shallow.U8({10}).End();
    EXPECT_FALSE(Read(shallow.b).IsError());
}

TEST(NrbfHostile, ListShapesThatAreNotPeerLists) {
    struct Case {
        const char* name;
        Stream stream;
    };
    std::vector<Case> cases;
    // The list claims a size of 3, but its items array has one slot. The size must be checked
    // against the array before it is used as a bound.
    cases.push_back({"size beyond items", Stream{}
                                              .Header()
                                              .U8({4})
                                              .I32(1)
                                              .Str("L")
                                              .I32(2)
                                              .Str("_items")
                                              .Str("_size")
                                              .U8({5, 0, 8})
                                              .U8({9})
                                              .I32(2)
                                              .I32(3)
                                              .U8({16})
                                              .I32(2)
                                              .I32(1)
                                              .U8({10})
                                              .End()});
    // Here and in the next two cases the root is a bare array and not a list object, so the
    // elements themselves are put to the test.
    cases.push_back({"element is a string",
                     Stream{}.Header().U8({16}).I32(1).I32(1).U8({6}).I32(2).Str("x").End()});
    cases.push_back({"null element", Stream{}.Header().U8({16}).I32(1).I32(1).U8({10}).End()});
    // Record 2 declares member names but no types, so the stream may put a string in the fourth
    // place, where a peer has its public port. The kind of each value must be checked when the
    // peer is built.
    cases.push_back({"port is a string", Stream{}
                                             .Header()
                                             .U8({16})
                                             .I32(1)
                                             .I32(1)
                                             .U8({2})
                                             .I32(2)
                                             .Str("P")
                                             .I32(6)
                                             .Str("a")
                                             .Str("b")
                                             .Str("c")
                                             .Str("d")
                                             .Str("e")
                                             .Str("f")
                                             .U8({10, 10, 10})
                                             .U8({6})
                                             .I32(3)
                                             .Str("95")
                                             .U8({10, 10})
                                             .End()});
    for (const auto& c : cases) {
        // Shows that the stream itself is valid, so the rejection below comes from the peer list's
        // own checks and not from the parser.
        ASSERT_FALSE(Read(c.stream.b).IsError()) << c.name << " should be a valid stream";
        EXPECT_TRUE(ReadPeerList(c.stream.b).IsError()) << c.name;
    }
}

TEST(NrbfHostile, GarbageNeverCrashes) {
    // The constant seed makes each run damage the same bytes, so a failure can be reproduced.
    std::mt19937 rng(42);
    auto valid = WritePeerList(std::vector<Peer>{kAda, kBo});
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        auto bytes = valid;
        // One to four overwrites. Two may hit the same byte, or write the value already there, so
        // a round can leave the bytes unchanged.
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        auto peers = ReadPeerList(bytes);
        // Success is allowed: a changed letter inside a name still gives a valid list. What must
        // hold is that a damaged size cannot produce more than four peers from a stream written
        // with two.
        if (!peers.IsError()) {
            ++accepted;
            EXPECT_LE(peers->size(), 4u);
        }
    }
    std::vector<uint8_t> noise(512);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    EXPECT_TRUE(Read(noise).IsError());
    // At least one round must be rejected; otherwise the overwrites would not be testing the error
    // paths at all.
    EXPECT_LT(accepted, 3000);
}

} // namespace
} // namespace skv::nrbf
