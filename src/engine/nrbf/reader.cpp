// MS-NRBF reader: a bounds-checked cursor over the bytes and a recursive
// descent over the records, building the object graph as it goes.
#include "engine/nrbf/reader.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace skv::nrbf {

// Turns a serialized byte stream into a Graph, or into a plain float vector for voice samples.
// Read gives the bytes to a fresh Parser, whose Run checks the header, then dispatches records
// until the end marker; objects nested in slots recurse through Slot and ReadObject. Cursor,
// library table, class layouts and element budget are shared by the whole descent, so records must
// be consumed strictly in stream order. ReadFloatArray first tries a fixed byte layout and falls
// back to Read. Numbers are copied byte for byte into native variables, which is why the host must
// be little-endian.
static_assert(std::endian::native == std::endian::little, "the format is little-endian");

namespace {

// The values are the record type bytes as they stand in the stream, so a byte read by U8 is
// compared with them directly.
enum Record : uint8_t {
    kHeader = 0,
    kClassWithId = 1,
    kSystemClassWithMembers = 2,
    kClassWithMembers = 3,
    kSystemClassWithMembersAndTypes = 4,
    kClassWithMembersAndTypes = 5,
    kObjectString = 6,
    kBinaryArray = 7,
    kMemberPrimitiveTyped = 8,
    kMemberReference = 9,
    kObjectNull = 10,
    kMessageEnd = 11,
    kLibrary = 12,
    kObjectNullMultiple256 = 13,
    kObjectNullMultiple = 14,
    kArraySinglePrimitive = 15,
    kArraySingleObject = 16,
    kArraySingleString = 17,
};

// Declared type of a member or element. Only kPrimitive puts a bare value in the slot; with the
// other kinds the slot holds a full record, read by Slot.
enum BinaryType : uint8_t {
    kPrimitive = 0,
    kString = 1,
    kObject = 2,
    kSystemClass = 3,
    kClass = 4,
    kObjectArray = 5,
    kStringArray = 6,
    kPrimitiveArray = 7,
};

// Nesting deeper than this is hostile: real payloads nest three levels.
constexpr int kMaxDepth = 64;
// All array elements of one stream together; bounds what nulls-in-bulk can
// make us allocate.
constexpr uint64_t kMaxElements = 1u << 20;

// Primitive is meaningful only when Binary is kPrimitive or kPrimitiveArray. The default of
// kObject makes a member without declared type go through Slot.
struct MemberType {
    uint8_t Binary = kObject;
    PrimitiveType Primitive = PrimitiveType::Int32;
};

// Layout of a class, kept under the id of the object that first defined it so later kClassWithId
// records can reuse it. MemberNames and Types have equal length and match by index.
struct ClassMeta {
    std::string Name;
    std::string Library;
    std::vector<std::string> MemberNames;
    std::vector<MemberType> Types;
};

// Size in bytes of a fixed-size primitive; 0 for Char and Decimal, -1 for
// values that are not primitive types at all.
int PrimitiveSize(uint8_t type) {
    // PrimitiveKind uses the -1 result to reject codes such as 0, 4 or 17, so a PrimitiveType that
    // came through it gives 0 or a positive size here.
    switch (type) {
    case 1:
    case 2:
    case 10:
        return 1;
    case 7:
    case 14:
        return 2;
    case 8:
    case 11:
    case 15:
        return 4;
    case 6:
    case 9:
    case 12:
    case 13:
    case 16:
        return 8;
    case 3:
    case 5:
        return 0;
    default:
        return -1;
    }
}

// Good for one stream: Run moves the graph out, and a failed read leaves the cursor, depth and
// partial objects as they were at the failure.
class Parser {
public:
    explicit Parser(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    ErrorOr<Graph> Run() {
        SKV_TRY_ASSIGN(uint8_t first, U8());
        if (first != kHeader) return Fail("stream does not start with a header record");
        SKV_TRY_ASSIGN(graph_.RootId, I32());
        SKV_TRY_ASSIGN(int32_t headerId, I32());
        (void)headerId;
        SKV_TRY_ASSIGN(int32_t major, I32());
        SKV_TRY_ASSIGN(int32_t minor, I32());
        if (major != 1 || minor != 0) return Fail("unsupported format version");
        // Libraries and the end marker are handled here; anything else must be an object. A null
        // or a bare reference is legal only in a slot, so at this level ReadObject rejects it.
        for (;;) {
            SKV_TRY_ASSIGN(uint8_t type, U8());
            if (type == kMessageEnd) break;
            if (type == kLibrary) {
                SKV_TRY(ReadLibrary());
                continue;
            }
            SKV_TRY_ASSIGN(int32_t id, ReadObject(type));
            (void)id;
        }
        if (pos_ != bytes_.size()) return Fail("bytes after the message end");
        // Callers of Read may use Root() without a null check because of this test.
        if (!graph_.Root()) return Fail("the root object is missing");
        // References can point forward to objects that come later in the stream, so they can be
        // checked only once all records are in.
        for (const auto& [id, object] : graph_.Objects) {
            for (const Value& v : object.Values) {
                if (v.Kind == ValueKind::Reference && !graph_.Find(v.Ref)) {
                    return Fail("a member reference names no object");
                }
            }
        }
        return std::move(graph_);
    }

private:
    Error Fail(std::string why) const {
        return Error::From("bad NRBF stream at byte " + std::to_string(pos_) + ": " +
                           std::move(why));
    }
    // The subtraction cannot wrap, because pos_ moves only past bytes that were checked to exist.
    size_t Left() const { return bytes_.size() - pos_; }

    // Comparing n with what is left, rather than pos_ + n with the size, keeps a huge n from
    // overflowing the sum.
    ErrorOr<void> Need(size_t n) const {
        if (n > Left()) return Fail("truncated");
        return {};
    }
    ErrorOr<uint8_t> U8() {
        SKV_TRY(Need(1));
        return bytes_[pos_++];
    }
    // Copies through memcpy because the cursor may stand at any offset, where reading a T through
    // a cast pointer could be misaligned.
    template <typename T> ErrorOr<T> Fixed() {
        SKV_TRY(Need(sizeof(T)));
        T v;
        std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    ErrorOr<int32_t> I32() { return Fixed<int32_t>(); }
    // A non-negative result is what lets callers convert counts to unsigned types without a small
    // negative number becoming a huge one.
    ErrorOr<int32_t> Count() {
        SKV_TRY_ASSIGN(int32_t n, I32());
        if (n < 0) return Fail("negative count");
        return n;
    }

    // The length comes in groups of seven bits, lowest first, with the high bit meaning that more
    // follow. Bytes AC 02 give 0x2C + (2 << 7) = 300.
    ErrorOr<std::string> String() {
        uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            if (shift > 28) return Fail("string length is too long");
            SKV_TRY_ASSIGN(uint8_t b, U8());
            // The fifth byte may supply only bits 28 to 30, so the length stays below 2^31. The
            // test also refuses a continuation bit there, since 0x80 is above 7.
            if (shift == 28 && b > 7) return Fail("string length is too long");
            length |= static_cast<uint32_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) break;
        }
        // Checked before the string is built, so a false length cannot cause an allocation larger
        // than the input.
        SKV_TRY(Need(length));
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        return s;
    }

    ErrorOr<PrimitiveType> PrimitiveKind() {
        SKV_TRY_ASSIGN(uint8_t t, U8());
        if (PrimitiveSize(t) < 0) return Fail("unknown primitive type " + std::to_string(t));
        return static_cast<PrimitiveType>(t);
    }

    // Reads one bare value and stores it in the union field that fits its type: signed kinds are
    // sign-extended into Int, unsigned ones zero-extended into UInt, and floats widened into Real.
    // Readers must pick the field by Type.
    ErrorOr<Value> Primitive(PrimitiveType type) {
        Value v;
        v.Kind = ValueKind::Primitive;
        v.Type = type;
        switch (type) {
        case PrimitiveType::Boolean: {
            SKV_TRY_ASSIGN(uint8_t b, U8());
            // Any non-zero byte counts as true and is stored as 1.
            v.Int = b != 0;
            break;
        }
        case PrimitiveType::Byte: {
            SKV_TRY_ASSIGN(v.UInt, Fixed<uint8_t>());
            break;
        }
        case PrimitiveType::SByte: {
            SKV_TRY_ASSIGN(v.Int, Fixed<int8_t>());
            break;
        }
        case PrimitiveType::Int16: {
            SKV_TRY_ASSIGN(v.Int, Fixed<int16_t>());
            break;
        }
        case PrimitiveType::UInt16: {
            SKV_TRY_ASSIGN(v.UInt, Fixed<uint16_t>());
            break;
        }
        case PrimitiveType::Int32: {
            SKV_TRY_ASSIGN(v.Int, Fixed<int32_t>());
            break;
        }
        case PrimitiveType::UInt32: {
            SKV_TRY_ASSIGN(v.UInt, Fixed<uint32_t>());
            break;
        }
        case PrimitiveType::Int64:
        case PrimitiveType::TimeSpan:
        case PrimitiveType::DateTime: {
            SKV_TRY_ASSIGN(v.Int, Fixed<int64_t>());
            break;
        }
        case PrimitiveType::UInt64: {
            SKV_TRY_ASSIGN(v.UInt, Fixed<uint64_t>());
            break;
        }
        case PrimitiveType::Single: {
            SKV_TRY_ASSIGN(v.Real, Fixed<float>());
            break;
        }
        case PrimitiveType::Double: {
            SKV_TRY_ASSIGN(v.Real, Fixed<double>());
            break;
        }
        case PrimitiveType::Char: {
            // One UTF-8 encoded character.
            SKV_TRY_ASSIGN(uint8_t lead, U8());
            // The lead byte's high bits tell how many continuation bytes follow; a stray
            // continuation byte (80 to BF) matches no case and gives -1.
            int extra = lead < 0x80         ? 0
                        : (lead >> 5) == 6  ? 1
                        : (lead >> 4) == 14 ? 2
                        : (lead >> 3) == 30 ? 3
                                            : -1;
            if (extra < 0) return Fail("bad UTF-8 in a Char");
            // The mask keeps the payload bits of the lead byte: five, four or three for one, two
            // or three extra bytes. For E2 82 AC it leaves 2, then the loop gives 0x82 and finally
            // 0x20AC.
            uint32_t cp = extra == 0 ? lead : lead & (0x3f >> extra);
            for (int i = 0; i < extra; ++i) {
                SKV_TRY_ASSIGN(uint8_t b, U8());
                if ((b & 0xc0) != 0x80) return Fail("bad UTF-8 in a Char");
                cp = (cp << 6) | (b & 0x3f);
            }
            v.Int = cp;
            break;
        }
        case PrimitiveType::Decimal: {
            SKV_TRY_ASSIGN(std::string text, String());
            double d = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
            // The number must span the whole text, so trailing characters and an empty string both
            // fail.
            if (ec != std::errc() || end != text.data() + text.size())
                return Fail("bad Decimal text");
            v.Real = d;
            break;
        }
        }
        return v;
    }

    // A library must be read before a class names it, as ReadClass and TypeInfo look the id up at
    // once.
    ErrorOr<void> ReadLibrary() {
        SKV_TRY_ASSIGN(int32_t id, I32());
        SKV_TRY_ASSIGN(std::string name, String());
        if (!libraries_.emplace(id, std::move(name)).second) return Fail("library id used twice");
        return {};
    }

    // Registers the id before the object's contents are read, so a nested record that reuses it
    // fails as a duplicate. The returned pointer stays valid while further objects are added.
    ErrorOr<Object*> NewObject(int32_t id, ObjectKind kind) {
        auto [it, added] = graph_.Objects.try_emplace(id);
        if (!added) return Fail("object id " + std::to_string(id) + " used twice");
        it->second.Id = id;
        it->second.Kind = kind;
        return &it->second;
    }

    // The budget is drawn down across the stream and not given back. After an array of 1,000,000
    // elements, 48,576 remain for the others. Fixed-size primitive arrays do not draw on it, as
    // their storage is already limited by the input bytes.
    ErrorOr<void> TakeElements(uint64_t n) {
        if (n > elementBudget_) return Fail("too many array elements");
        elementBudget_ -= n;
        return {};
    }

    // Additional type information of one member or array element type.
    ErrorOr<MemberType> TypeInfo(uint8_t binary) {
        MemberType t;
        t.Binary = binary;
        switch (binary) {
        case kPrimitive:
        case kPrimitiveArray: {
            SKV_TRY_ASSIGN(t.Primitive, PrimitiveKind());
            break;
        }
        case kSystemClass: {
            // The type name is read only to move the cursor past it; the slot's own record says
            // what the object is.
            SKV_TRY_ASSIGN(std::string name, String());
            break;
        }
        case kClass: {
            SKV_TRY_ASSIGN(std::string name, String());
            SKV_TRY_ASSIGN(int32_t library, I32());
            if (!libraries_.count(library)) return Fail("class type names an unknown library");
            break;
        }
        case kString:
        case kObject:
        case kObjectArray:
        case kStringArray:
            break;
        default:
            return Fail("unknown binary type " + std::to_string(binary));
        }
        return t;
    }

    // A record in a member or element slot. `nullRun` receives the count of
    // an ObjectNullMultiple record, which only arrays allow.
    ErrorOr<Value> Slot(uint32_t* nullRun) {
        // Loops because a library record may precede the real content of a slot; it fills no slot
        // itself.
        for (;;) {
            SKV_TRY_ASSIGN(uint8_t type, U8());
            switch (type) {
            case kLibrary:
                SKV_TRY(ReadLibrary());
                continue;
            case kMemberPrimitiveTyped: {
                SKV_TRY_ASSIGN(PrimitiveType p, PrimitiveKind());
                return Primitive(p);
            }
            case kMemberReference: {
                SKV_TRY_ASSIGN(int32_t id, I32());
                return Value::Reference(id);
            }
            case kObjectNull:
                return Value::Null();
            case kObjectNullMultiple256:
            case kObjectNullMultiple: {
                // A class member is exactly one value, so ReadClass passes null here and a run is
                // refused.
                if (!nullRun) return Fail("null run outside an array");
                uint32_t n = 0;
                if (type == kObjectNullMultiple256) {
                    SKV_TRY_ASSIGN(n, U8());
                } else {
                    SKV_TRY_ASSIGN(n, Count());
                }
                // Elements takes a run of 0 to mean an ordinary single value, so an empty run must
                // not get through.
                if (n == 0) return Fail("empty null run");
                *nullRun = n;
                return Value::Null();
            }
            default: {
                // An object written inline is stored in the graph under its own id, and the slot
                // gets a reference to it. Inline and referenced objects therefore look the same to
                // users of the graph.
                SKV_TRY_ASSIGN(int32_t id, ReadObject(type));
                return Value::Reference(id);
            }
            }
        }
    }

    // Fills an array already registered by NewObject and sets its final Kind. Primitives of fixed
    // size are copied as one block into Raw, Char and Decimal are decoded one by one into Values,
    // and other elements are read as slots.
    ErrorOr<void> Elements(Object& array, uint32_t count, bool primitive,
                           PrimitiveType elementType) {
        array.Count = count;
        if (primitive) {
            array.Kind = ObjectKind::PrimitiveArray;
            array.ElementType = elementType;
            size_t size = static_cast<size_t>(PrimitiveSize(static_cast<uint8_t>(elementType)));
            if (size > 0) {
                size_t total = size_t{count} * size;
                // Ensures the bytes exist before Raw is allocated, so a large count in a short
                // stream fails without reserving memory.
                SKV_TRY(Need(total));
                array.Raw.assign(bytes_.data() + pos_, bytes_.data() + pos_ + total);
                pos_ += total;
                return {};
            }
            SKV_TRY(Need(count)); // Char and Decimal take at least a byte each
            // A Value takes more memory than the single byte an element may occupy, so the budget
            // applies on top of the byte check.
            SKV_TRY(TakeElements(count));
            array.Values.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                SKV_TRY_ASSIGN(Value v, Primitive(elementType));
                array.Values.push_back(v);
            }
            return {};
        }
        array.Kind = ObjectKind::ObjectArray;
        SKV_TRY(TakeElements(count));
        // A null run can describe many elements in a few bytes, so count may rightly exceed the
        // bytes left. Reserving the smaller number is only a hint; the vector grows if needed.
        array.Values.reserve(std::min<size_t>(count, Left()));
        while (array.Values.size() < count) {
            uint32_t run = 0;
            SKV_TRY_ASSIGN(Value v, Slot(&run));
            if (run == 0) {
                array.Values.push_back(v);
                continue;
            }
            // The loop condition keeps the difference positive. With count 5 and two elements
            // read, a run of 3 completes the array and a run of 4 fails.
            if (run > count - array.Values.size()) return Fail("null run overruns the array");
            array.Values.insert(array.Values.end(), run, Value::Null());
        }
        return {};
    }

    // Obtains the layout, either from an earlier definition or from this record, then reads one
    // value per member in declared order.
    ErrorOr<int32_t> ReadClass(uint8_t type) {
        const ClassMeta* meta = nullptr; // map nodes stay put, so this stays valid
        int32_t id = 0;
        if (type == kClassWithId) {
            SKV_TRY_ASSIGN(id, I32());
            SKV_TRY_ASSIGN(int32_t metadataId, I32());
            auto it = metas_.find(metadataId);
            if (it == metas_.end()) return Fail("class refers to metadata never defined");
            meta = &it->second;
        } else {
            ClassMeta defined;
            SKV_TRY_ASSIGN(id, I32());
            SKV_TRY_ASSIGN(defined.Name, String());
            SKV_TRY_ASSIGN(int32_t members, Count());
            SKV_TRY(Need(members)); // every name takes at least a byte
            defined.MemberNames.reserve(members);
            for (int32_t i = 0; i < members; ++i) {
                SKV_TRY_ASSIGN(std::string name, String());
                defined.MemberNames.push_back(std::move(name));
            }
            // Records without type information leave these defaults, so a primitive member must
            // then arrive as a kMemberPrimitiveTyped record.
            defined.Types.assign(members, MemberType{});
            bool withTypes =
                type == kSystemClassWithMembersAndTypes || type == kClassWithMembersAndTypes;
            if (withTypes) {
                SKV_TRY(Need(members));
                // The stream lists the type bytes of all members first and their additional
                // information afterwards, so the bytes are set aside before TypeInfo moves the
                // cursor on.
                std::vector<uint8_t> binary(bytes_.data() + pos_, bytes_.data() + pos_ + members);
                pos_ += members;
                for (int32_t i = 0; i < members; ++i) {
                    SKV_TRY_ASSIGN(defined.Types[i], TypeInfo(binary[i]));
                }
            }
            if (type == kClassWithMembers || type == kClassWithMembersAndTypes) {
                SKV_TRY_ASSIGN(int32_t library, I32());
                auto lib = libraries_.find(library);
                if (lib == libraries_.end()) return Fail("class names an unknown library");
                defined.Library = lib->second;
            }
            // Stored before the members are read, so that a nested object of the same class can
            // already refer to this layout.
            auto [it, added] = metas_.emplace(id, std::move(defined));
            if (!added) return Fail("class metadata id used twice");
            meta = &it->second;
        }
        SKV_TRY_ASSIGN(Object * object, NewObject(id, ObjectKind::Class));
        object->Text = meta->Name;
        object->Library = meta->Library;
        object->MemberNames = meta->MemberNames;
        // Objects live in map nodes, which stay put while nested records add more.
        std::vector<Value> values;
        values.reserve(meta->Types.size());
        for (const MemberType& t : meta->Types) {
            // A declared primitive has no record byte in front of it. Sending it to Slot would
            // take its first data byte for a record type.
            if (t.Binary == kPrimitive) {
                SKV_TRY_ASSIGN(Value v, Primitive(t.Primitive));
                values.push_back(v);
            } else {
                SKV_TRY_ASSIGN(Value v, Slot(nullptr));
                values.push_back(v);
            }
        }
        object->Values = std::move(values);
        return id;
    }

    ErrorOr<int32_t> ReadObject(uint8_t type) {
        // Counts objects being read at the moment, not objects in total: 64 nested levels pass,
        // the 65th fails. This bounds the call stack, since nested slots come back through here.
        if (++depth_ > kMaxDepth) return Fail("objects nested too deeply");
        auto result = ReadObjectInner(type);
        --depth_;
        return result;
    }

    ErrorOr<int32_t> ReadObjectInner(uint8_t type) {
        switch (type) {
        case kClassWithId:
        case kSystemClassWithMembers:
        case kClassWithMembers:
        case kSystemClassWithMembersAndTypes:
        case kClassWithMembersAndTypes:
            return ReadClass(type);
        case kObjectString: {
            SKV_TRY_ASSIGN(int32_t id, I32());
            SKV_TRY_ASSIGN(std::string text, String());
            SKV_TRY_ASSIGN(Object * object, NewObject(id, ObjectKind::String));
            object->Text = std::move(text);
            return id;
        }
        case kArraySinglePrimitive:
        case kArraySingleObject:
        case kArraySingleString: {
            SKV_TRY_ASSIGN(int32_t id, I32());
            SKV_TRY_ASSIGN(int32_t length, Count());
            PrimitiveType element = PrimitiveType::Byte;
            if (type == kArraySinglePrimitive) {
                SKV_TRY_ASSIGN(element, PrimitiveKind());
            }
            // The kind is provisional; Elements changes it to PrimitiveArray when the elements are
            // primitive.
            SKV_TRY_ASSIGN(Object * object, NewObject(id, ObjectKind::ObjectArray));
            object->Lengths = {length};
            SKV_TRY(Elements(*object, static_cast<uint32_t>(length), type == kArraySinglePrimitive,
                             element));
            return id;
        }
        case kBinaryArray: {
            SKV_TRY_ASSIGN(int32_t id, I32());
            SKV_TRY_ASSIGN(uint8_t shape, U8());
            if (shape > 5) return Fail("unknown array shape");
            SKV_TRY_ASSIGN(int32_t rank, Count());
            if (rank < 1 || rank > 32) return Fail("bad array rank");
            std::vector<int32_t> lengths;
            uint64_t total = 1;
            for (int32_t i = 0; i < rank; ++i) {
                SKV_TRY_ASSIGN(int32_t length, Count());
                lengths.push_back(length);
                total *= static_cast<uint64_t>(length);
                // Testing after each factor keeps the 64-bit product from overflowing: at most
                // 2^26 before a step, times a length below 2^31. Dimensions 4096 by 4096 give
                // 16,777,216 and pass; a third dimension of 8 gives 134,217,728 and fails.
                if (total > kMaxElements * 64) return Fail("array too large");
            }
            // Shapes 3 to 5 carry a lower bound for each dimension. The bounds are consumed to
            // reach the element type but not kept, so indexes in the graph count from zero.
            bool offset = shape >= 3;
            for (int32_t i = 0; offset && i < rank; ++i) {
                SKV_TRY_ASSIGN(int32_t lowerBound, I32());
                (void)lowerBound;
            }
            SKV_TRY_ASSIGN(uint8_t binary, U8());
            SKV_TRY_ASSIGN(MemberType element, TypeInfo(binary));
            if (total > UINT32_MAX) return Fail("array too large");
            SKV_TRY_ASSIGN(Object * object, NewObject(id, ObjectKind::ObjectArray));
            object->Lengths = std::move(lengths);
            // Only kPrimitive means bare values. With kPrimitiveArray each element is itself an
            // array, read as a slot.
            SKV_TRY(Elements(*object, static_cast<uint32_t>(total), binary == kPrimitive,
                             element.Primitive));
            return id;
        }
        default:
            return Fail("unexpected record type " + std::to_string(type));
        }
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    Graph graph_;
    std::unordered_map<int32_t, ClassMeta> metas_;
    std::unordered_map<int32_t, std::string> libraries_;
    uint64_t elementBudget_ = kMaxElements;
    int depth_ = 0;
};

} // namespace

ErrorOr<Graph> Read(std::span<const uint8_t> bytes) { return Parser(bytes).Run(); }

ErrorOr<std::vector<float>> ReadFloatArray(std::span<const uint8_t> bytes) {
    // Voice chunks arrive many times a second: take the plain layout (header,
    // one primitive array, message end) without building a graph.
    constexpr size_t kHeaderSize = 17;
    // Record type, object id, length and element type. With the 17-byte header and the end marker,
    // the shortest match is 28 bytes, an empty array.
    constexpr size_t kArrayHead = 1 + 4 + 4 + 1;
    if (bytes.size() >= kHeaderSize + kArrayHead + 1 && bytes[0] == kHeader &&
        bytes[kHeaderSize] == kArraySinglePrimitive &&
        bytes[kHeaderSize + kArrayHead - 1] == static_cast<uint8_t>(PrimitiveType::Single)) {
        // Root id, header id, major and minor version, in stream order.
        int32_t header[4];
        int32_t arrayId = 0;
        int32_t length = 0;
        std::memcpy(header, bytes.data() + 1, sizeof header);
        std::memcpy(&arrayId, bytes.data() + kHeaderSize + 1, 4);
        std::memcpy(&length, bytes.data() + kHeaderSize + 5, 4);
        size_t payload = bytes.size() - kHeaderSize - kArrayHead - 1;
        // The array must be the root and its length must account for every byte: 428 bytes leave a
        // payload of 400, which needs length 100. On any mismatch nothing is rejected here; the
        // full parser decides.
        if (header[2] == 1 && header[3] == 0 && header[0] == arrayId && length >= 0 &&
            payload == static_cast<size_t>(length) * 4 && bytes.back() == kMessageEnd) {
            std::vector<float> samples(static_cast<size_t>(length));
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (payload)
                std::memcpy(samples.data(), bytes.data() + kHeaderSize + kArrayHead, payload);
            return samples;
        }
    }
    SKV_TRY_ASSIGN(Graph graph, Read(bytes));
    const Object* root = graph.Root();
    // One dimension is required, but a kBinaryArray of rank 1 is accepted as well as the
    // single-array record.
    if (root->Kind != ObjectKind::PrimitiveArray || root->ElementType != PrimitiveType::Single ||
        root->Lengths.size() != 1) {
        return Error::From("root is not an array of 32-bit floats");
    }
    // For this element type Elements stored exactly Count times 4 bytes in Raw, so the copy fills
    // the vector exactly.
    std::vector<float> samples(root->Count);
    if (!root->Raw.empty()) std::memcpy(samples.data(), root->Raw.data(), root->Raw.size());
    return samples;
}

} // namespace skv::nrbf
