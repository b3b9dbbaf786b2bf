// The object graph read from an MS-NRBF stream: objects by id, each holding
// member or element values that are primitives, nulls or references.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace skv::nrbf {

// PrimitiveTypeEnumeration of the format.
enum class PrimitiveType : uint8_t {
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
};

// One member or element. Primitives keep their declared type; signed kinds
// (and Char, TimeSpan, DateTime) live in Int, unsigned ones in UInt, floating
// ones (and Decimal, read from its text) in Real.
enum class ValueKind : uint8_t { Null, Primitive, Reference };

struct Value {
    ValueKind Kind = ValueKind::Null;
    PrimitiveType Type = PrimitiveType::Int32;
    int32_t Ref = 0;
    union {
        int64_t Int;
        uint64_t UInt;
        double Real;
    };

    Value() : Int(0) {}
    static Value Null() { return {}; }
    static Value Reference(int32_t id) {
        Value v;
        v.Kind = ValueKind::Reference;
        v.Ref = id;
        return v;
    }
    bool IsNull() const { return Kind == ValueKind::Null; }
};

enum class ObjectKind : uint8_t { Class, String, PrimitiveArray, ObjectArray };

struct Object {
    ObjectKind Kind = ObjectKind::Class;
    int32_t Id = 0;
    std::string Text;                     // class name, or the string's value
    std::string Library;                  // library name of a class; empty for system classes
    std::vector<std::string> MemberNames; // classes only
    // Class members or array elements, in order. Primitive arrays of Char or
    // Decimal keep their elements here too; other primitive arrays use Raw.
    std::vector<Value> Values;
    PrimitiveType ElementType = PrimitiveType::Byte; // primitive arrays
    uint32_t Count = 0;                              // arrays: element count (all dimensions)
    std::vector<int32_t> Lengths;                    // arrays: length of each dimension
    std::vector<uint8_t> Raw; // primitive arrays: little-endian element bytes
};

class Graph {
public:
    int32_t RootId = 0;
    std::unordered_map<int32_t, Object> Objects;

    const Object* Find(int32_t id) const {
        auto it = Objects.find(id);
        return it == Objects.end() ? nullptr : &it->second;
    }
    const Object* Root() const { return Find(RootId); }
    // The object a value refers to; null for primitives, nulls and dangling ids.
    const Object* Resolve(const Value& value) const {
        return value.Kind == ValueKind::Reference ? Find(value.Ref) : nullptr;
    }
};

} // namespace skv::nrbf
