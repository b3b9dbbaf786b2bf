// The enumerations of the player data with their member names and values.
// Status fields of the records hold the member name as text; these tables
// turn names into members and back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace skv {

// The numbers are written out, so moving a member does not change its value.
enum class BaitStatus : std::int32_t {
    Operational = 0,
    Paused = 1,
    Shutdown = 2,
    Picked = 3,
    OperationalBattleScene = 4,
};
enum class BottleStatus : std::int32_t { Empty = 0, HasGhost = 1 };
enum class BattleStatus : std::int32_t { EmptyHanded = 0, SkelvoraBusted = 1 };
// Zero is First, so a value-initialized BattlerType is First and not NotSet.
enum class BattlerType : std::int32_t { First = 0, NoFirst = 1, NotSet = 2 };
enum class BattleSceneType : std::int32_t { GoodGhost = 0, BadGhost = 1 };
enum class MsgStatus : std::int32_t {
    OnLine = 0,
    NormalMsg = 1,
    GamerIsTalking = 2,
    GamerStoppedTalking = 3
};

// Declared without a body, so EnumName or EnumFromName on an enum that has no table fails to
// compile.
template <typename E> struct EnumTable;

// The pairs contain commas, so they arrive as several macro arguments and __VA_ARGS__ joins them
// again. std::to_array counts the entries, so no size needs to be kept in step.
#define SKV_ENUM_TABLE(E, ...)                                                                     \
    template <> struct EnumTable<E> {                                                              \
        static constexpr auto kMembers =                                                           \
            std::to_array<std::pair<E, std::string_view>>({__VA_ARGS__});                          \
    };

// Nothing ties a table to its enum. A member added above but not here compiles, yet EnumName gives
// empty text for it and EnumFromName never returns it.
SKV_ENUM_TABLE(BaitStatus, {BaitStatus::Operational, "Operational"}, {BaitStatus::Paused, "Paused"},
               {BaitStatus::Shutdown, "Shutdown"}, {BaitStatus::Picked, "Picked"},
               {BaitStatus::OperationalBattleScene, "OperationalBattleScene"})
SKV_ENUM_TABLE(BottleStatus, {BottleStatus::Empty, "Empty"}, {BottleStatus::HasGhost, "HasGhost"})
SKV_ENUM_TABLE(BattleStatus, {BattleStatus::EmptyHanded, "EmptyHanded"},
               {BattleStatus::SkelvoraBusted, "SkelvoraBusted"})
SKV_ENUM_TABLE(BattlerType, {BattlerType::First, "First"}, {BattlerType::NoFirst, "NoFirst"},
               {BattlerType::NotSet, "NotSet"})
SKV_ENUM_TABLE(BattleSceneType, {BattleSceneType::GoodGhost, "GoodGhost"},
               {BattleSceneType::BadGhost, "BadGhost"})
SKV_ENUM_TABLE(MsgStatus, {MsgStatus::OnLine, "OnLine"}, {MsgStatus::NormalMsg, "NormalMsg"},
               {MsgStatus::GamerIsTalking, "GamerIsTalking"},
               {MsgStatus::GamerStoppedTalking, "GamerStoppedTalking"})

#undef SKV_ENUM_TABLE

// The member's name, exactly as status fields carry it.
template <typename E> constexpr std::string_view EnumName(E value) {
    // The returned view points to a string literal, so it stays valid for the whole run.
    for (const auto& [member, name] : EnumTable<E>::kMembers)
        if (member == value) return name;
    // Reached for a value with no entry, such as a BottleStatus cast from 9. No table holds an
    // empty name, so EnumFromName gives none for this result.
    return {};
}

// The member with this exact name (case-sensitive), or none.
template <typename E> constexpr std::optional<E> EnumFromName(std::string_view name) {
    // For BaitStatus, "Picked" gives Picked, while "picked" or "Picked " gives none.
    for (const auto& [member, memberName] : EnumTable<E>::kMembers)
        if (memberName == name) return member;
    return std::nullopt;
}

} // namespace skv
