// The field-listing scheme shared by every record: each record names its
// fields once, in declaration order, and the JSON mapping and the device-file
// layout both walk that list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace skv {

// A text that may be absent; absent and empty are different values.
using OptString = std::optional<std::string>;

// True for records declared with SKV_RECORD.
template <typename T>
concept Record = requires {
    T::kRecordName;
};

} // namespace skv

#define SKV_FE_1(m, x) m(x)
#define SKV_FE_2(m, x, ...) m(x) SKV_FE_1(m, __VA_ARGS__)
#define SKV_FE_3(m, x, ...) m(x) SKV_FE_2(m, __VA_ARGS__)
#define SKV_FE_4(m, x, ...) m(x) SKV_FE_3(m, __VA_ARGS__)
#define SKV_FE_5(m, x, ...) m(x) SKV_FE_4(m, __VA_ARGS__)
#define SKV_FE_6(m, x, ...) m(x) SKV_FE_5(m, __VA_ARGS__)
#define SKV_FE_7(m, x, ...) m(x) SKV_FE_6(m, __VA_ARGS__)
#define SKV_FE_8(m, x, ...) m(x) SKV_FE_7(m, __VA_ARGS__)
#define SKV_FE_9(m, x, ...) m(x) SKV_FE_8(m, __VA_ARGS__)
#define SKV_FE_10(m, x, ...) m(x) SKV_FE_9(m, __VA_ARGS__)
#define SKV_FE_11(m, x, ...) m(x) SKV_FE_10(m, __VA_ARGS__)
#define SKV_FE_12(m, x, ...) m(x) SKV_FE_11(m, __VA_ARGS__)
#define SKV_FE_13(m, x, ...) m(x) SKV_FE_12(m, __VA_ARGS__)
#define SKV_FE_14(m, x, ...) m(x) SKV_FE_13(m, __VA_ARGS__)
#define SKV_FE_15(m, x, ...) m(x) SKV_FE_14(m, __VA_ARGS__)
#define SKV_FE_16(m, x, ...) m(x) SKV_FE_15(m, __VA_ARGS__)
#define SKV_FE_17(m, x, ...) m(x) SKV_FE_16(m, __VA_ARGS__)
#define SKV_FE_18(m, x, ...) m(x) SKV_FE_17(m, __VA_ARGS__)
#define SKV_FE_19(m, x, ...) m(x) SKV_FE_18(m, __VA_ARGS__)
#define SKV_FE_20(m, x, ...) m(x) SKV_FE_19(m, __VA_ARGS__)
#define SKV_FE_21(m, x, ...) m(x) SKV_FE_20(m, __VA_ARGS__)
#define SKV_FE_22(m, x, ...) m(x) SKV_FE_21(m, __VA_ARGS__)
#define SKV_FE_23(m, x, ...) m(x) SKV_FE_22(m, __VA_ARGS__)
#define SKV_FE_24(m, x, ...) m(x) SKV_FE_23(m, __VA_ARGS__)
#define SKV_FE_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17,    \
                    _18, _19, _20, _21, _22, _23, _24, name, ...)                                  \
    name
#define SKV_FOR_EACH(m, ...)                                                                       \
    SKV_FE_PICK(__VA_ARGS__, SKV_FE_24, SKV_FE_23, SKV_FE_22, SKV_FE_21, SKV_FE_20, SKV_FE_19,     \
                SKV_FE_18, SKV_FE_17, SKV_FE_16, SKV_FE_15, SKV_FE_14, SKV_FE_13, SKV_FE_12,       \
                SKV_FE_11, SKV_FE_10, SKV_FE_9, SKV_FE_8, SKV_FE_7, SKV_FE_6, SKV_FE_5, SKV_FE_4,  \
                SKV_FE_3, SKV_FE_2, SKV_FE_1)                                                      \
    (m, __VA_ARGS__)

#define SKV_FIELD_VISIT(field) visit(#field, self.field);

// Declares the record's name and its field list (in declaration order) for
// the JSON and file codecs. Use inside the struct, after the fields.
#define SKV_RECORD(Type, ...)                                                                      \
    static constexpr std::string_view kRecordName = #Type;                                         \
    template <typename Self, typename Visit> static void Fields(Self& self, Visit&& visit) {       \
        SKV_FOR_EACH(SKV_FIELD_VISIT, __VA_ARGS__)                                                 \
    }                                                                                              \
    bool operator==(const Type&) const = default;
