// Squads through the real world: create, search, add, remove, dismiss,
// leave, member records, squad battles, the seven-member limit, and who may
// do each (the caller's session token in the header).
#include "world/backend_test_support.h"

#include "model/call_sign.h"

#include <algorithm>

namespace skv::testing {
namespace {

// Exercises the squad endpoints and their permission rules. SetUp registers the chief; Create and
// Add change squads, and SquadOf reads the state back. Most requests go through PostAs, which
// sends the caller's session token apart from the names and ids in the body, so a test can make
// the two disagree. The expected refusals are 400 for a bad name, 401 for a missing or unknown
// token, 403 for a caller without the right, 404 for something not found and 409 for a conflict.
class SquadsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        chief_ = Register("chief");
    }

    // Posts with the token of the player named as chief, who should be registered first. For an
    // unregistered name ProfileOf falls back to the real chief's token, so the request still
    // passes the session check and the test sees the 404 for the name.
    HttpResult Create(const std::string& name, const std::string& chief = "chief") {
        SkelvoraCreateGroup request;
        request.GroupName = name;
        request.Gamer = chief;
        request.GroupMotto = "we never sleep";
        request.GamerLevelX = "Level4";
        return PostAs(ProfileOf(chief, chief_), "CreateGroup", request);
    }

    // Posts as the chief, with the chief's name and profile id in the body. Tests of other callers
    // therefore build the request by hand.
    HttpResult Add(const std::string& squad, const std::string& gamer) {
        NewGroupMember request;
        request.GroupAdmin = "chief";
        request.GroupName = squad;
        request.Gamer = gamer;
        request.LevelX = "Level2";
        request.GamerProfileId = chief_.GamerProfileId;
        return PostAs(chief_, "AddNewSkelvoraGroupMember", request);
    }

    // As the player asked about (the chief for a name nobody registered).
    std::optional<SkelvoraGroup> SquadOf(const std::string& gamer) {
        FindMyGroupInfo request;
        request.Gamer = gamer;
        // Profiles are kept under the lower-case names the tests register, so "Chief" finds the
        // token of "chief", while the body keeps the spelling that was asked for.
        const auto result = PostAs(ProfileOf(LowerCased(gamer), chief_), "GetMyGroupInfo", request);
        EXPECT_EQ(result.Status, 200);
        // A JSON null means no squad and parses to an empty optional. An unreadable body also ends
        // as an empty optional, but with a recorded failure.
        auto parsed = FromJson<std::optional<SkelvoraGroup>>(result.Body);
        EXPECT_FALSE(parsed.IsError()) << result.Body;
        return parsed.IsError() ? std::nullopt : parsed.Value();
    }

    // Keeps the order of the members; one without a name becomes an empty string, so the count
    // still shows.
    static std::vector<std::string> Names(const SkelvoraGroup& squad) {
        std::vector<std::string> names;
        for (const auto& member : squad.GroupMembers) names.push_back(member.Gamer.value_or(""));
        return names;
    }

    SkelvoraGamerProfile chief_;
};

TEST_F(SquadsTest, CreateReturnsTheSquadWithItsChief) {
    const auto squad = Read<SkelvoraGroup>(Create("Owls"));
    EXPECT_GT(squad.GroupId, 0);
    EXPECT_EQ(squad.GroupName, "Owls");
    EXPECT_EQ(squad.GroupAdmin, "chief");
    EXPECT_EQ(squad.GroupMotto, "we never sleep");
    EXPECT_EQ(squad.LevelX, "Level4");
    // The chief counts as a member from the start.
    EXPECT_EQ(squad.NoOfMembers, 1);
    EXPECT_EQ(Names(squad), std::vector<std::string>{"chief"});
    EXPECT_EQ(squad.GroupMembers[0].GroupId, squad.GroupId);
    EXPECT_EQ(SquadOf("Chief"), squad) << "the lookup takes the call sign in any case";
}

TEST_F(SquadsTest, TakenNameOrAChiefAlreadyInASquadFails) {
    ASSERT_EQ(Create("Owls").Status, 200);
    // This player is in no squad, so the two refusals that follow can only be about the name,
    // whose case does not matter.
    Register("second");
    EXPECT_EQ(Create("Owls", "second").Status, 409);
    EXPECT_EQ(Create("OWLS", "second").Status, 409);
    EXPECT_EQ(Create("Bats").Status, 409) << "the chief is already in a squad";
    EXPECT_EQ(Create("Bats", "nobody").Status, 404);
    // The chief is still in a squad here, yet the answer is 400 and not 409: the empty name is
    // refused before membership counts.
    EXPECT_EQ(Create("").Status, 400);
}

TEST_F(SquadsTest, PlayerInNoSquadGetsNull) {
    Register("solo");
    EXPECT_FALSE(SquadOf("solo").has_value());
    // An unregistered name is not an error: SquadOf expects 200 with null here too.
    EXPECT_FALSE(SquadOf("unknown-player").has_value());
}

TEST_F(SquadsTest, SearchMatchesPartsOfNamesLiterally) {
    ASSERT_EQ(Create("Night Owls").Status, 200);
    Register("bee");
    ASSERT_EQ(Create("100%_Bats", "bee").Status, 200);
    SkelvoraSearchGroup search;
    // The cases cover a match inside a name, a match in another case, and "%_" as plain
    // characters. If those two worked as SQL wildcards, "%_" would match "Night Owls" as well. "t"
    // occurs in both names, and the expected order is by name, not by creation.
    struct Case {
        const char* Text;
        std::vector<std::string> Expected;
    } cases[] = {{"owl", {"Night Owls"}},
                 {"NIGHT", {"Night Owls"}},
                 {"%_", {"100%_Bats"}},
                 {"t", {"100%_Bats", "Night Owls"}}};
    for (const auto& c : cases) {
        search.GroupName = c.Text;
        const auto found =
            Read<std::vector<SkelvoraGroup>>(PostAs(chief_, "SearchSkelovraGroups", search));
        std::vector<std::string> names;
        for (const auto& squad : found) names.push_back(squad.GroupName.value_or(""));
        EXPECT_EQ(names, c.Expected) << c.Text;
    }
    search.GroupName = "%";
    EXPECT_EQ(PostAs(chief_, "SearchSkelovraGroups", search).Status, 200);
    search.GroupName = "zebra";
    // No match is answered with 404 and not with an empty list.
    EXPECT_EQ(PostAs(chief_, "SearchSkelovraGroups", search).Status, 404);
}

TEST_F(SquadsTest, ChiefAddsMembersUpToSeven) {
    ASSERT_EQ(Create("Owls").Status, 200);
    // Seven mates and the chief make eight players for seven places, so the last one has to be
    // refused.
    for (int i = 1; i <= 7; ++i) Register("mate" + std::to_string(i));
    for (int i = 1; i <= 6; ++i) {
        const auto squad = Read<SkelvoraGroup>(Add("Owls", "mate" + std::to_string(i)));
        // The chief is the extra one: after mate1 there are 2 members, after mate6 there are 7.
        EXPECT_EQ(squad.NoOfMembers, i + 1);
    }
    const auto full = Add("Owls", "mate7");
    EXPECT_EQ(full.Status, 409) << full.Body;
    const auto squad = SquadOf("mate1");
    ASSERT_TRUE(squad);
    EXPECT_EQ(squad->NoOfMembers, 7);
    EXPECT_EQ(Names(*squad), (std::vector<std::string>{"chief", "mate1", "mate2", "mate3", "mate4",
                                                       "mate5", "mate6"}));
    // The refused player must not be left with a membership.
    EXPECT_FALSE(SquadOf("mate7").has_value());
}

TEST_F(SquadsTest, OnlyTheChiefAddsAndOnlyPlayersNotInAnotherSquad) {
    ASSERT_EQ(Create("Owls").Status, 200);
    const auto other = Register("other");
    Register("newbie");
    NewGroupMember request;
    request.GroupAdmin = "other";
    request.GroupName = "Owls";
    request.Gamer = "newbie";
    // Token, name and id all agree here, but they belong to a player who is not this squad's
    // chief.
    request.GamerProfileId = other.GamerProfileId;
    EXPECT_EQ(PostAs(other, "AddNewSkelvoraGroupMember", request).Status, 403);
    request.GroupAdmin = "chief"; // right name, wrong id
    EXPECT_EQ(PostAs(other, "AddNewSkelvoraGroupMember", request).Status, 403);
    // Now the token and the name are the chief's while the id is still the other player's, so a
    // valid session does not make up for a wrong id in the body.
    EXPECT_EQ(PostAs(chief_, "AddNewSkelvoraGroupMember", request).Status, 403);

    EXPECT_EQ(Add("Nowhere", "newbie").Status, 404);
    EXPECT_EQ(Add("Owls", "ghost-player").Status, 404);
    // Puts this player into a squad of their own, which turns the next attempt to add them into a
    // conflict.
    ASSERT_EQ(Create("Bats", "other").Status, 200);
    EXPECT_EQ(Add("Owls", "other").Status, 409);
    EXPECT_EQ(Add("Owls", "newbie").Status, 200);
    // Two members are the chief and the new player; the repeat succeeds without raising the count.
    EXPECT_EQ(Read<SkelvoraGroup>(Add("Owls", "newbie")).NoOfMembers, 2)
        << "adding twice keeps one membership";
}

TEST_F(SquadsTest, MemberBioRemoveAndLeave) {
    ASSERT_EQ(Create("Owls").Status, 200);
    Register("mate1");
    const auto mate2 = Register("mate2");
    ASSERT_EQ(Add("Owls", "mate1").Status, 200);
    ASSERT_EQ(Add("Owls", "mate2").Status, 200);

    GetNewMemberInfo bio;
    bio.NewMemberName = "mate1";
    bio.GroupName = "Owls";
    // Asked by another member of the squad, who is allowed to see the record.
    const auto member = Read<GroupMember>(PostAs(mate2, "GetNewMemberBio", bio));
    EXPECT_EQ(member.Gamer, "mate1");
    // The level that Add sent along for the new member.
    EXPECT_EQ(member.LevelX, "Level2");
    EXPECT_GT(member.GroupMemberId, 0);
    bio.NewMemberName = "chief-not-here";
    EXPECT_EQ(PostAs(mate2, "GetNewMemberBio", bio).Status, 404);

    AdminRemoveGroupMember remove;
    remove.GroupName = "Owls";
    remove.Gamer = "mate1";
    remove.AdminGamer = "chief";
    // Only the id is wrong; the token and the name are the chief's.
    remove.AdminProfileId = chief_.GamerProfileId + 1000;
    EXPECT_EQ(PostAs(chief_, "AdminRemoveMember", remove).Status, 403);
    remove.AdminProfileId = chief_.GamerProfileId;
    EXPECT_EQ(PostAs(chief_, "AdminRemoveMember", remove).Status, 200);
    EXPECT_EQ(PostAs(chief_, "AdminRemoveMember", remove).Status, 404) << "removed twice";
    EXPECT_FALSE(SquadOf("mate1").has_value());

    LeaveMyGroup leave;
    leave.GroupName = "Owls";
    leave.Gamer = "mate2";
    EXPECT_EQ(PostAs(mate2, "LeaveMyGroupInfo", leave).Status, 200);
    EXPECT_FALSE(SquadOf("mate2").has_value());
    EXPECT_EQ(PostAs(mate2, "LeaveMyGroupInfo", leave).Status, 404);
    leave.Gamer = "chief";
    EXPECT_EQ(PostAs(chief_, "LeaveMyGroupInfo", leave).Status, 409)
        << "the chief must dismiss instead";
    // The refused leave changed nothing: the squad still exists, with the chief as its only
    // member.
    EXPECT_EQ(Names(*SquadOf("chief")), std::vector<std::string>{"chief"});
}

TEST_F(SquadsTest, DismissRemovesTheSquadAndFreesItsMembersAndName) {
    ASSERT_EQ(Create("Owls").Status, 200);
    const auto mate1 = Register("mate1");
    ASSERT_EQ(Add("Owls", "mate1").Status, 200);
    AdminDisolveGroup dismiss;
    dismiss.GroupName = "Owls";
    dismiss.AdminGamer = "mate1";
    // The caller and the name are the member's, and only the id is the chief's, which is not
    // enough to dismiss.
    dismiss.AdminProfileId = chief_.GamerProfileId;
    EXPECT_EQ(PostAs(mate1, "AdminDisolveGroup", dismiss).Status, 403);
    dismiss.AdminGamer = "chief";
    EXPECT_EQ(PostAs(chief_, "AdminDisolveGroup", dismiss).Status, 200);
    EXPECT_FALSE(SquadOf("chief").has_value());
    EXPECT_FALSE(SquadOf("mate1").has_value());
    EXPECT_EQ(PostAs(chief_, "AdminDisolveGroup", dismiss).Status, 404);
    // Created by the former member, so this also shows that the dismissal ended that membership.
    EXPECT_EQ(Create("Owls", "mate1").Status, 200) << "the name is free again";
}

TEST_F(SquadsTest, GroupBattlesCountForMembersOnly) {
    ASSERT_EQ(Create("Owls").Status, 200);
    // This record carries credentials, so Post takes the token from it and PostAs is not needed.
    auto battle = For<AddGroupBattle>(chief_);
    battle.GroupName = "Owls";
    battle.IsWin = true;
    EXPECT_EQ(Post("AddGroupBattle", battle, JsonStyle::Indented).Status, 200);
    battle.IsWin = false;
    EXPECT_EQ(Post("AddGroupBattle", battle, JsonStyle::Indented).Status, 200);
    const auto squad = SquadOf("chief");
    // Must hold before the optional is dereferenced below.
    ASSERT_TRUE(squad);
    EXPECT_EQ(squad->Battles, 2);
    // Two battles were posted and one was a win; a lost battle raises only the battle count.
    EXPECT_EQ(squad->Victories, 1);

    const auto outsider = Register("outsider");
    auto foreign = For<AddGroupBattle>(outsider);
    foreign.GroupName = "Owls";
    // A player outside the squad gets 404 here, not 403.
    EXPECT_EQ(Post("AddGroupBattle", foreign).Status, 404);
    EXPECT_EQ(SquadOf("chief")->Battles, 2);
}

TEST_F(SquadsTest, WeightUpdateCarriesTheRankIntoTheSquad) {
    ASSERT_EQ(Create("Owls").Status, 200);
    auto weights = For<UpdateWeights>(chief_);
    weights.NewWeight = 500;
    weights.NewLevel = "Level6";
    weights.GroupName = "Owls";
    ASSERT_EQ(Post("UpdateWeights", weights).Status, 200);
    // The squad was created at Level4 and the chief is its only member, so index 0 is the record
    // that must have changed.
    EXPECT_EQ(SquadOf("chief")->GroupMembers[0].LevelX, "Level6");
}

TEST_F(SquadsTest, AStrangerWhoKnowsTheChiefsIdStillCannotTouchTheSquad) {
    ASSERT_EQ(Create("Owls").Status, 200);
    const auto mate = Register("mate1");
    ASSERT_EQ(Add("Owls", "mate1").Status, 200);
    const auto stranger = Register("stranger");

    AdminRemoveGroupMember remove;
    remove.GroupName = "Owls";
    remove.Gamer = "mate1";
    remove.AdminGamer = "chief";
    remove.AdminProfileId = chief_.GamerProfileId; // known, however it was found
    // The body is exactly what the chief would send. Only the session token differs, so the token
    // has to decide.
    EXPECT_EQ(PostAs(stranger, "AdminRemoveMember", remove).Status, 403);

    NewGroupMember join;
    join.GroupAdmin = "chief";
    join.GroupName = "Owls";
    // The stranger tries to join by using the chief's name and id.
    join.Gamer = "stranger";
    join.GamerProfileId = chief_.GamerProfileId;
    EXPECT_EQ(PostAs(stranger, "AddNewSkelvoraGroupMember", join).Status, 403);

    AdminDisolveGroup dismiss;
    dismiss.GroupName = "Owls";
    dismiss.AdminGamer = "chief";
    dismiss.AdminProfileId = chief_.GamerProfileId;
    EXPECT_EQ(PostAs(stranger, "AdminDisolveGroup", dismiss).Status, 403);

    LeaveMyGroup leave;
    leave.GroupName = "Owls";
    leave.Gamer = "mate1";
    EXPECT_EQ(PostAs(stranger, "LeaveMyGroupInfo", leave).Status, 403);
    EXPECT_EQ(PostAs(chief_, "LeaveMyGroupInfo", leave).Status, 403)
        << "not even the chief leaves for a member";

    FindMyGroupInfo look;
    look.Gamer = "mate1";
    // Reading is limited as well: a player outside the squad may not look up a member's squad or
    // record.
    EXPECT_EQ(PostAs(stranger, "GetMyGroupInfo", look).Status, 403);
    GetNewMemberInfo bio;
    bio.NewMemberName = "mate1";
    bio.GroupName = "Owls";
    EXPECT_EQ(PostAs(stranger, "GetNewMemberBio", bio).Status, 403);

    SkelvoraCreateGroup theirs;
    theirs.GroupName = "Bats";
    theirs.Gamer = "mate1"; // a squad in someone else's name
    // The named player is already in a squad, which would be a 409, so the 403 shows that the
    // caller is checked first.
    EXPECT_EQ(PostAs(stranger, "CreateGroup", theirs).Status, 403);

    // Without a token, or with a made-up one, nothing is answered at all.
    for (const std::string& token : {std::string(), std::string(64, 'a')}) {
        // Calls the world directly because PostAs would send the token of a profile. The body is
        // still the dismissal with the chief's name and id.
        const auto result =
            world_->Post("AdminDisolveGroup", ToJson(dismiss), RequestFrom{.Token = token});
        EXPECT_EQ(result.Status, 401) << result.Body;
        EXPECT_NE(result.Body.find("Authorization"), std::string::npos) << result.Body;
    }

    // Reads the squad after all the refused requests; both members must still be there.
    const auto squad = SquadOf("chief");
    ASSERT_TRUE(squad);
    EXPECT_EQ(Names(*squad), (std::vector<std::string>{"chief", "mate1"}));
    EXPECT_EQ(SquadOf("mate1"), squad) << "a member sees the squad";
    (void)mate;
}

TEST_F(SquadsTest, ProfileAndSquadIdsAreNotCountedUp) {
    // Both lists start with the chief's ids, and the loop adds twelve more to each, which makes
    // thirteen.
    std::vector<std::int32_t> profiles{chief_.GamerProfileId}, squads;
    squads.push_back(Read<SkelvoraGroup>(Create("Owls")).GroupId);
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "hunter" + std::to_string(i);
        profiles.push_back(Register(name).GamerProfileId);
        // Each squad needs a newly registered player, because a chief already in a squad cannot
        // create another.
        squads.push_back(Read<SkelvoraGroup>(Create("Squad" + std::to_string(i), name)).GroupId);
    }
    for (auto* ids : {&profiles, &squads}) {
        for (std::int32_t id : *ids) EXPECT_GT(id, 0);
        std::vector<std::int32_t> sorted = *ids;
        // Sorting serves both checks below: equal ids end up side by side, where adjacent_find
        // would see them, and the smallest and largest stand at the ends. Their distance must
        // exceed 2^24, which is 16,777,216.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "distinct";
        // Thirteen ids counted up would lie within a few dozen of each other;
        // drawn from 2^31 they lie that close about once in 10^24 runs.
        EXPECT_GT(static_cast<int64_t>(sorted.back()) - sorted.front(), int64_t{1} << 24);
    }
}

} // namespace
} // namespace skv::testing
