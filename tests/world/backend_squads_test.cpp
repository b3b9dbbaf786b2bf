// Squads through the real world: create, search, add, remove, dismiss,
// leave, member records, squad battles, the seven-member limit.
#include "world/backend_test_support.h"

namespace skv::testing {
namespace {

class SquadsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        chief_ = Register("chief");
    }

    HttpResult Create(const std::string& name, const std::string& chief = "chief") {
        SkelvoraCreateGroup request;
        request.GroupName = name;
        request.Gamer = chief;
        request.GroupMotto = "we never sleep";
        request.GamerLevelX = "Level4";
        return Post("CreateGroup", request);
    }

    HttpResult Add(const std::string& squad, const std::string& gamer) {
        NewGroupMember request;
        request.GroupAdmin = "chief";
        request.GroupName = squad;
        request.Gamer = gamer;
        request.LevelX = "Level2";
        request.GamerProfileId = chief_.GamerProfileId;
        return Post("AddNewSkelvoraGroupMember", request);
    }

    std::optional<SkelvoraGroup> SquadOf(const std::string& gamer) {
        FindMyGroupInfo request;
        request.Gamer = gamer;
        const auto result = Post("GetMyGroupInfo", request);
        EXPECT_EQ(result.Status, 200);
        auto parsed = FromJson<std::optional<SkelvoraGroup>>(result.Body);
        EXPECT_FALSE(parsed.IsError()) << result.Body;
        return parsed.IsError() ? std::nullopt : parsed.Value();
    }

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
    EXPECT_EQ(squad.NoOfMembers, 1);
    EXPECT_EQ(Names(squad), std::vector<std::string>{"chief"});
    EXPECT_EQ(squad.GroupMembers[0].GroupId, squad.GroupId);
    EXPECT_EQ(SquadOf("Chief"), squad) << "the lookup takes the call sign in any case";
}

TEST_F(SquadsTest, TakenNameOrAChiefAlreadyInASquadFails) {
    ASSERT_EQ(Create("Owls").Status, 200);
    Register("second");
    EXPECT_EQ(Create("Owls", "second").Status, 409);
    EXPECT_EQ(Create("OWLS", "second").Status, 409);
    EXPECT_EQ(Create("Bats").Status, 409) << "the chief is already in a squad";
    EXPECT_EQ(Create("Bats", "nobody").Status, 404);
    EXPECT_EQ(Create("").Status, 400);
}

TEST_F(SquadsTest, PlayerInNoSquadGetsNull) {
    Register("solo");
    EXPECT_FALSE(SquadOf("solo").has_value());
    EXPECT_FALSE(SquadOf("unknown-player").has_value());
}

TEST_F(SquadsTest, SearchMatchesPartsOfNamesLiterally) {
    ASSERT_EQ(Create("Night Owls").Status, 200);
    Register("b");
    ASSERT_EQ(Create("100%_Bats", "b").Status, 200);
    SkelvoraSearchGroup search;
    struct Case {
        const char* Text;
        std::vector<std::string> Expected;
    } cases[] = {{"owl", {"Night Owls"}},
                 {"NIGHT", {"Night Owls"}},
                 {"%_", {"100%_Bats"}},
                 {"t", {"100%_Bats", "Night Owls"}}};
    for (const auto& c : cases) {
        search.GroupName = c.Text;
        const auto found = Read<std::vector<SkelvoraGroup>>(Post("SearchSkelovraGroups", search));
        std::vector<std::string> names;
        for (const auto& squad : found) names.push_back(squad.GroupName.value_or(""));
        EXPECT_EQ(names, c.Expected) << c.Text;
    }
    search.GroupName = "%";
    EXPECT_EQ(Post("SearchSkelovraGroups", search).Status, 200);
    search.GroupName = "zebra";
    EXPECT_EQ(Post("SearchSkelovraGroups", search).Status, 404);
}

TEST_F(SquadsTest, ChiefAddsMembersUpToSeven) {
    ASSERT_EQ(Create("Owls").Status, 200);
    for (int i = 1; i <= 7; ++i) Register("m" + std::to_string(i));
    for (int i = 1; i <= 6; ++i) {
        const auto squad = Read<SkelvoraGroup>(Add("Owls", "m" + std::to_string(i)));
        EXPECT_EQ(squad.NoOfMembers, i + 1);
    }
    const auto full = Add("Owls", "m7");
    EXPECT_EQ(full.Status, 409) << full.Body;
    const auto squad = SquadOf("m1");
    ASSERT_TRUE(squad);
    EXPECT_EQ(squad->NoOfMembers, 7);
    EXPECT_EQ(Names(*squad),
              (std::vector<std::string>{"chief", "m1", "m2", "m3", "m4", "m5", "m6"}));
    EXPECT_FALSE(SquadOf("m7").has_value());
}

TEST_F(SquadsTest, OnlyTheChiefAddsAndOnlyPlayersNotInAnotherSquad) {
    ASSERT_EQ(Create("Owls").Status, 200);
    const auto other = Register("other");
    Register("newbie");
    NewGroupMember request;
    request.GroupAdmin = "other";
    request.GroupName = "Owls";
    request.Gamer = "newbie";
    request.GamerProfileId = other.GamerProfileId;
    EXPECT_EQ(Post("AddNewSkelvoraGroupMember", request).Status, 403);
    request.GroupAdmin = "chief"; // right name, wrong id
    EXPECT_EQ(Post("AddNewSkelvoraGroupMember", request).Status, 403);

    EXPECT_EQ(Add("Nowhere", "newbie").Status, 404);
    EXPECT_EQ(Add("Owls", "ghost-player").Status, 404);
    ASSERT_EQ(Create("Bats", "other").Status, 200);
    EXPECT_EQ(Add("Owls", "other").Status, 409);
    EXPECT_EQ(Add("Owls", "newbie").Status, 200);
    EXPECT_EQ(Read<SkelvoraGroup>(Add("Owls", "newbie")).NoOfMembers, 2)
        << "adding twice keeps one membership";
}

TEST_F(SquadsTest, MemberBioRemoveAndLeave) {
    ASSERT_EQ(Create("Owls").Status, 200);
    Register("m1");
    Register("m2");
    ASSERT_EQ(Add("Owls", "m1").Status, 200);
    ASSERT_EQ(Add("Owls", "m2").Status, 200);

    GetNewMemberInfo bio;
    bio.NewMemberName = "m1";
    bio.GroupName = "Owls";
    const auto member = Read<GroupMember>(Post("GetNewMemberBio", bio));
    EXPECT_EQ(member.Gamer, "m1");
    EXPECT_EQ(member.LevelX, "Level2");
    EXPECT_GT(member.GroupMemberId, 0);
    bio.NewMemberName = "chief-not-here";
    EXPECT_EQ(Post("GetNewMemberBio", bio).Status, 404);

    AdminRemoveGroupMember remove;
    remove.GroupName = "Owls";
    remove.Gamer = "m1";
    remove.AdminGamer = "chief";
    remove.AdminProfileId = chief_.GamerProfileId + 1000;
    EXPECT_EQ(Post("AdminRemoveMember", remove).Status, 403);
    remove.AdminProfileId = chief_.GamerProfileId;
    EXPECT_EQ(Post("AdminRemoveMember", remove).Status, 200);
    EXPECT_EQ(Post("AdminRemoveMember", remove).Status, 404) << "removed twice";
    EXPECT_FALSE(SquadOf("m1").has_value());

    LeaveMyGroup leave;
    leave.GroupName = "Owls";
    leave.Gamer = "m2";
    EXPECT_EQ(Post("LeaveMyGroupInfo", leave).Status, 200);
    EXPECT_FALSE(SquadOf("m2").has_value());
    EXPECT_EQ(Post("LeaveMyGroupInfo", leave).Status, 404);
    leave.Gamer = "chief";
    EXPECT_EQ(Post("LeaveMyGroupInfo", leave).Status, 409) << "the chief must dismiss instead";
    EXPECT_EQ(Names(*SquadOf("chief")), std::vector<std::string>{"chief"});
}

TEST_F(SquadsTest, DismissRemovesTheSquadAndFreesItsMembersAndName) {
    ASSERT_EQ(Create("Owls").Status, 200);
    Register("m1");
    ASSERT_EQ(Add("Owls", "m1").Status, 200);
    AdminDisolveGroup dismiss;
    dismiss.GroupName = "Owls";
    dismiss.AdminGamer = "m1";
    dismiss.AdminProfileId = chief_.GamerProfileId;
    EXPECT_EQ(Post("AdminDisolveGroup", dismiss).Status, 403);
    dismiss.AdminGamer = "chief";
    EXPECT_EQ(Post("AdminDisolveGroup", dismiss).Status, 200);
    EXPECT_FALSE(SquadOf("chief").has_value());
    EXPECT_FALSE(SquadOf("m1").has_value());
    EXPECT_EQ(Post("AdminDisolveGroup", dismiss).Status, 404);
    EXPECT_EQ(Create("Owls", "m1").Status, 200) << "the name is free again";
}

TEST_F(SquadsTest, GroupBattlesCountForMembersOnly) {
    ASSERT_EQ(Create("Owls").Status, 200);
    auto battle = For<AddGroupBattle>(chief_);
    battle.GroupName = "Owls";
    battle.IsWin = true;
    EXPECT_EQ(Post("AddGroupBattle", battle, JsonStyle::Indented).Status, 200);
    battle.IsWin = false;
    EXPECT_EQ(Post("AddGroupBattle", battle, JsonStyle::Indented).Status, 200);
    const auto squad = SquadOf("chief");
    ASSERT_TRUE(squad);
    EXPECT_EQ(squad->Battles, 2);
    EXPECT_EQ(squad->Victories, 1);

    const auto outsider = Register("outsider");
    auto foreign = For<AddGroupBattle>(outsider);
    foreign.GroupName = "Owls";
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
    EXPECT_EQ(SquadOf("chief")->GroupMembers[0].LevelX, "Level6");
}

} // namespace
} // namespace skv::testing
