// The squad story played by two players, each the client program on a data
// dir of its own, against one world (tests/scripts/squad_*.skv, headless and
// in the window on Xvfb): the chief forms a squad, the second player finds it
// and asks to join, the chief accepts from the inbox, both profile tabs show
// two members, the member leaves, the chief dismisses. Each player quits
// between the steps, so every event also travels the world's hold for
// players who are away. Afterwards the backend's squad tables agree. And an
// inbox fuller than the screen scrolls to its last request.
#include "integration/script_fixture.h"
#include "model/backend_records.h"
#include "model/gamer_info.h"
#include "model/json.h"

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

TEST_P(SquadScripts, AnInboxFullerThanTheScreenScrollsToItsLastRequest) {
    std::string out;
    ASSERT_EQ(Run("squad_0_register_ann.skv", "ann", &out), 0) << out;
    ASSERT_EQ(Run("squad_1_chief_creates.skv", "ann", &out), 0) << out;
    GamerInfo device(dir.Path() / "ann");
    auto chief = device.GetRegsiteredUser();
    ASSERT_TRUE(chief);
    // Twelve requests that came while the chief was away (rows of 96 units,
    // more than the inbox's view), filed as the client files one: the
    // backend's record goes into the stored profile.
    for (int i = 0; i < 12; ++i) {
        const std::string sender = "hunter" + std::to_string(i);
        AddNewIncomingMsg request;
        SetCredentials(request, *chief);
        request.incomingMessage =
            IncomingMessage{.MessageType = "JoinReq",
                            .MessageDetails = sender + " wants to join the owls squad",
                            .Sender = sender,
                            .MessageId = std::to_string(9000 + i),
                            .LevelX = "Level1"};
        const auto added = world->Post("AddIncomingMessage", ToJson(request), As("ann"));
        ASSERT_EQ(added.Status, 200) << added.Body;
        auto stored = FromJson<IncomingMessage>(added.Body);
        ASSERT_FALSE(stored.IsError()) << added.Body;
        chief->IncomingMessages.push_back(*stored);
    }
    ASSERT_TRUE(device.SaveRegisteredUser(*chief));
    ASSERT_EQ(Run("squad_inbox_scroll.skv", "ann", &out), 0) << out;
}

SKV_WINDOW_AND_HEADLESS(SquadScripts);

} // namespace
} // namespace skv::testing
