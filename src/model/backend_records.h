// The backend's request and response records. Most begin with the account
// credentials (GamerProfileId, GamerName, Password, NPassword); the JSON keys
// are the field names, in declaration order.
#pragma once

#include "model/json.h"
#include "model/profile_records.h"

#include <optional>
#include <vector>

namespace skv {

// Plain data holders for what goes to and comes from the backend, each tied to its JSON form by
// the SKV_RECORD list at its end. To send a request with all four credentials, a caller fills them
// with SetCredentials, sets the fields particular to that request and picks the body layout with
// RequestBodyStyle. The registration, login and group membership records lack some of those four
// fields, so SetCredentials does not compile for them and their fields are set one by one.
struct SkelvoraRegister {
    OptString UserName;
    OptString Password;
    OptString email;

    SKV_RECORD(SkelvoraRegister, UserName, Password, email)
};

struct SkelvoraLogin {
    OptString UserName;
    OptString Password;

    SKV_RECORD(SkelvoraLogin, UserName, Password)
};

struct FindMyGroupInfo {
    OptString Gamer;

    SKV_RECORD(FindMyGroupInfo, Gamer)
};

struct UpdateScore {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::int32_t NewScore = 0;

    SKV_RECORD(UpdateScore, GamerProfileId, GamerName, Password, NPassword, NewScore)
};

struct UpdateWeights {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::int32_t NewWeight = 0;
    OptString NewLevel;
    OptString GroupName;

    SKV_RECORD(UpdateWeights, GamerProfileId, GamerName, Password, NPassword, NewWeight, NewLevel,
               GroupName)
};

struct NewThreashold {
    // The field name is the JSON key, so its spelling is part of the wire format; change it only
    // together with whatever is on the other end.
    std::int32_t Threashold = 0;

    SKV_RECORD(NewThreashold, Threashold)
};

struct AddAds {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::int32_t Coins = 0;

    SKV_RECORD(AddAds, GamerProfileId, GamerName, Password, NPassword, Coins)
};

struct AddBuyCoins {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    OptString CoinsSymbol;
    std::int32_t Coins = 0;

    SKV_RECORD(AddBuyCoins, GamerProfileId, GamerName, Password, NPassword, CoinsSymbol, Coins)
};

// One entry of AddBaits. Coin sits in the entry and not in the request, so entries sent together
// can have different values.
struct BaitUnitShopping {
    // The skv:: prefix is needed because the member has the same name as its type; C++ does not
    // let an unqualified name change its meaning inside a struct. The Booster, Bottle and Battle
    // members below are written this way for the same reason. The optional starts empty, so set it
    // before sending.
    std::optional<skv::Bait> Bait;
    std::int32_t Coin = 0;

    SKV_RECORD(BaitUnitShopping, Bait, Coin)
};

struct AddBaits {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::vector<BaitUnitShopping> BaitUnitShoppings;

    SKV_RECORD(AddBaits, GamerProfileId, GamerName, Password, NPassword, BaitUnitShoppings)
};

struct BoosterUnitShopping {
    std::optional<skv::Booster> Booster;
    std::int32_t Coin = 0;

    SKV_RECORD(BoosterUnitShopping, Booster, Coin)
};

struct AddBoosters {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::vector<BoosterUnitShopping> BoosterUnitShoppings;

    SKV_RECORD(AddBoosters, GamerProfileId, GamerName, Password, NPassword, BoosterUnitShoppings)
};

struct BottleUnitShopping {
    std::optional<skv::Bottle> Bottle;
    std::int32_t Coin = 0;

    SKV_RECORD(BottleUnitShopping, Bottle, Coin)
};

struct AddBottles {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    // The key here is BottlesUnitShoppings, while AddBaits and AddBoosters use the singular item
    // name. Making the three alike would change the request body.
    std::vector<BottleUnitShopping> BottlesUnitShoppings;

    SKV_RECORD(AddBottles, GamerProfileId, GamerName, Password, NPassword, BottlesUnitShoppings)
};

// Carries a list of whole Bait records under the key Baits, where BaitToUpdate carries one under
// Bait. The two bodies have different shapes and cannot stand in for each other.
struct BaitsToUpdate {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::vector<Bait> Baits;

    SKV_RECORD(BaitsToUpdate, GamerProfileId, GamerName, Password, NPassword, Baits)
};

struct BaitToUpdate {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::optional<skv::Bait> Bait;

    SKV_RECORD(BaitToUpdate, GamerProfileId, GamerName, Password, NPassword, Bait)
};

// Removal names the item by id alone, where an update carries the full record. BaitId starts at 0,
// so a caller that does not set it sends 0.
struct BaitToRemove {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::int32_t BaitId = 0;

    SKV_RECORD(BaitToRemove, GamerProfileId, GamerName, Password, NPassword, BaitId)
};

struct BoosterToUpdate {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::optional<skv::Booster> Booster;

    SKV_RECORD(BoosterToUpdate, GamerProfileId, GamerName, Password, NPassword, Booster)
};

struct BoosterToRemove {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::int32_t BoosterId = 0;

    SKV_RECORD(BoosterToRemove, GamerProfileId, GamerName, Password, NPassword, BoosterId)
};

struct BottleToUpdate {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::optional<skv::Bottle> Bottle;

    SKV_RECORD(BottleToUpdate, GamerProfileId, GamerName, Password, NPassword, Bottle)
};

struct AddBattle {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::optional<skv::Battle> Battle;

    SKV_RECORD(AddBattle, GamerProfileId, GamerName, Password, NPassword, Battle)
};

struct AddGroupBattle {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    OptString GroupName;
    // Starts as false, so a result that was not set looks the same as a battle that was not won.
    bool IsWin = false;

    SKV_RECORD(AddGroupBattle, GamerProfileId, GamerName, Password, NPassword, GroupName, IsWin)
};

struct AddNewIncomingMsg {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    // The lower-case first letter is part of the JSON key. It also keeps the member apart from the
    // type IncomingMessage, so no skv:: prefix is needed.
    std::optional<IncomingMessage> incomingMessage;

    SKV_RECORD(AddNewIncomingMsg, GamerProfileId, GamerName, Password, NPassword, incomingMessage)
};

struct AddNewOutgoingMsg {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::optional<OutgoingMessage> outgoingMessage;

    SKV_RECORD(AddNewOutgoingMsg, GamerProfileId, GamerName, Password, NPassword, outgoingMessage)
};

struct IncomingToRemove {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    // Takes several ids in one request despite the singular name; removing one message means a
    // list of one, such as [7].
    std::vector<std::int32_t> InMsgId;

    SKV_RECORD(IncomingToRemove, GamerProfileId, GamerName, Password, NPassword, InMsgId)
};

struct OutgoingToRemove {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    OptString Password;
    OptString NPassword;
    std::vector<std::int32_t> OutMsgId;

    SKV_RECORD(OutgoingToRemove, GamerProfileId, GamerName, Password, NPassword, OutMsgId)
};

struct SkelvoraCreateGroup {
    OptString GroupName;
    OptString Gamer;
    OptString GroupMotto;
    OptString GamerLevelX;

    SKV_RECORD(SkelvoraCreateGroup, GroupName, Gamer, GroupMotto, GamerLevelX)
};

struct SkelvoraSearchGroup {
    OptString GroupName;

    SKV_RECORD(SkelvoraSearchGroup, GroupName)
};

// Has a GamerProfileId but no GamerName, Password or NPassword. GroupAdmin and Gamer have the same
// type, so swapping them still compiles.
struct NewGroupMember {
    OptString GroupAdmin;
    OptString GroupName;
    OptString Gamer;
    OptString LevelX;
    std::int32_t GamerProfileId = 0;

    SKV_RECORD(NewGroupMember, GroupAdmin, GroupName, Gamer, LevelX, GamerProfileId)
};

struct AdminRemoveGroupMember {
    OptString GroupName;
    OptString Gamer;
    OptString AdminGamer;
    std::int32_t AdminProfileId = 0;

    SKV_RECORD(AdminRemoveGroupMember, GroupName, Gamer, AdminGamer, AdminProfileId)
};

struct AdminDisolveGroup {
    OptString GroupName;
    OptString AdminGamer;
    std::int32_t AdminProfileId = 0;

    SKV_RECORD(AdminDisolveGroup, GroupName, AdminGamer, AdminProfileId)
};

struct LeaveMyGroup {
    OptString GroupName;
    OptString Gamer;

    SKV_RECORD(LeaveMyGroup, GroupName, Gamer)
};

struct GetNewMemberInfo {
    OptString NewMemberName;
    OptString GroupName;

    SKV_RECORD(GetNewMemberInfo, NewMemberName, GroupName)
};

struct LeaderBoard {
    OptString GamerName;
    OptString LevelX;
    std::int32_t NoOfBattles = 0;

    SKV_RECORD(LeaderBoard, GamerName, LevelX, NoOfBattles)
};

// Request bodies are compact JSON except for these five endpoints, whose
// bodies are indented.
constexpr JsonStyle RequestBodyStyle(std::string_view endpoint) {
    // The match is exact and case-sensitive on the bare endpoint name: "AddBottles" gives
    // Indented, while "AddBaits", "addbottles" or a name with a path in front gives Compact. These
    // are endpoint names, not record names; UpdateBottle, for one, matches no struct here.
    for (std::string_view indented :
         {"AddBoosters", "AddBottles", "AddBattle", "UpdateBottle", "AddGroupBattle"})
        if (endpoint == indented) return JsonStyle::Indented;
    return JsonStyle::Compact;
}

// Fills the four credential fields from the profile.
template <typename Request>
void SetCredentials(Request& request, const SkelvoraGamerProfile& profile) {
    // Any record with these four member names will do; the compiler checks that where the template
    // is used. The other fields of the request are left as they were.
    request.GamerProfileId = profile.GamerProfileId;
    request.GamerName = profile.GamerName;
    request.Password = profile.Password;
    // The profile calls this member NSPassword and the records call it NPassword, so the pair
    // cannot be matched by name alone.
    request.NPassword = profile.NSPassword;
}

} // namespace skv
