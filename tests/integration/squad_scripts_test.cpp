// The squad story played by two players, each the client program on a data
// dir of its own, against one world (tests/scripts/squad_*.skv, headless and
// in the window on Xvfb): the chief forms a squad, the second player finds it
// and asks to join, the chief accepts from the inbox, both profile tabs show
// two members, the member leaves, the chief dismisses. Each player quits
// between the steps, so every event also travels the world's hold for
// players who are away. Afterwards the backend's squad tables agree.
#include "integration/script_fixture.h"
#include "model/gamer_info.h"

#include <gtest/gtest.h>

namespace skv::testing {
namespace {

class SquadScripts : public WindowOrHeadless {
protected:
    int Run(const std::string& script, const std::string& player, std::string* output) {
        return Status(Play(script, player, {.Scratch = player + "-scratch"}), output);
    }

    // The player's session token, from the profile the client stored.
    RequestFrom As(const std::string& player) {
        const auto profile = GamerInfo(dir.Path() / player).GetRegsiteredUser();
        return {.Token = profile ? profile->NSPassword.value_or("") : ""};
    }
};

TEST_P(SquadScripts, CreateAskAcceptTwoMembersLeaveDismiss) {
    std::string out;
    ASSERT_EQ(Run("squad_0_register_ann.skv", "ann", &out), 0) << out;
    ASSERT_EQ(Run("squad_0_register_bob.skv", "bob", &out), 0) << out;
    ASSERT_EQ(Run("squad_1_chief_creates.skv", "ann", &out), 0) << out;
    ASSERT_EQ(Run("squad_2_member_asks.skv", "bob", &out), 0) << out;
    ASSERT_EQ(Run("squad_3_chief_accepts.skv", "ann", &out), 0) << out;
    auto during = world->Post("GetMyGroupInfo", R"({"Gamer":"bob5"})", As("bob"));
    ASSERT_EQ(during.Status, 200);
    EXPECT_NE(during.Body.find("\"NoOfMembers\":2"), std::string::npos) << during.Body;
    ASSERT_EQ(Run("squad_4_member_leaves.skv", "bob", &out), 0) << out;
    ASSERT_EQ(Run("squad_5_chief_dismisses.skv", "ann", &out), 0) << out;
    for (const char* player : {"ann", "bob"}) {
        auto after = world->Post("GetMyGroupInfo", std::string(R"({"Gamer":")") + player + "5\"}",
                                 As(player));
        EXPECT_EQ(after.Status, 200);
        EXPECT_EQ(after.Body, "null") << player << " is in no squad";
    }
    auto search = world->Post("SearchSkelovraGroups", R"({"GroupName":"owls"})", As("ann"));
    EXPECT_EQ(search.Status, 404) << "the squad is gone: " << search.Body;
}

SKV_WINDOW_AND_HEADLESS(SquadScripts);

} // namespace
} // namespace skv::testing
