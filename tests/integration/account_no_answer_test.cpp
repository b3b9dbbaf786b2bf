// The account forms when the world gives no answer, or the device keeps no
// profile: the player is told what happened and what to do, never that the
// call sign is taken or the password wrong.
#include "integration/account_test_support.h"
#include "model/gamer_info.h"

#include <gtest/gtest.h>

namespace skv::testing {
namespace {

const std::string kMainScreen = "/Canvas/MainScreen";

class AccountNoAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        world = WorldHarness::Start();
        data = dir.Path() / "client";
    }
    void Fill(ClientGame& game, const std::string& name) {
        ASSERT_TRUE(game.RunUntil([&] { return game.Visible(kReg); }));
        game.Type(kReg + "/input_username", name);
        game.Type(kReg + "/input_password", "hunter-secret-1");
        game.Type(kReg + "/input_confirm_password", "hunter-secret-1");
        game.Type(kReg + "/input_email", "hunter@example.org");
    }

    TempDir dir;
    std::unique_ptr<WorldHarness> world;
    std::filesystem::path data;
};

TEST_F(AccountNoAnswer, TheWorldDownIsNamedNotTakenCallSignOrWrongPassword) {
    ClientGame game(*world, data);
    Fill(game, "Spectre7");
    const std::string address = world->BaseUrl();
    world->World().Stop();

    game.Click(kReg + "/btnRegister");
    const std::string box = kReg + "/DailogBox/txtDialogMsg";
    ASSERT_TRUE(game.RunUntil([&] { return game.At(box) != nullptr; }));
    const std::string told = game.TextAt(box);
    EXPECT_EQ(told, "The world at " + address +
                        " does not answer. Check that it is running and reachable, then try again");
    EXPECT_TRUE(game.At(kReg + "/btnRegister")->GetComponent<Button>()->Interactable)
        << "the player can try again";
    EXPECT_FALSE(game.Visible(kMainScreen));

    game.Click(kReg + "/DailogBox");
    game.Click(kReg + "/btnToLogin");
    game.Frames(2);
    game.Type(kLog + "/inputUserName", "Spectre7");
    game.Type(kLog + "/inputPassword", "hunter-secret-1");
    game.Click(kLog + "/btnLogin");
    const std::string loginBox = kLog + "/DailogBox/txtDialogMsg";
    ASSERT_TRUE(game.RunUntil([&] { return game.At(loginBox) != nullptr; }));
    EXPECT_EQ(game.TextAt(loginBox), told) << "not \"Cannot find the name ...\"";
}

TEST_F(AccountNoAnswer, ANewProfileThatCannotBeStoredTellsThePlayer) {
    // The profile's place is taken by a folder: the write fails as on a full
    // disk, whoever runs the test.
    std::filesystem::create_directories(data / GamerInfo::kProfileFile / "in-the-way");
    ClientGame game(*world, data);
    Fill(game, "Wraith9");
    game.Click(kReg + "/btnRegister");
    ASSERT_TRUE(game.RunUntil([&] { return game.Visible(kMainScreen); }));
    const std::string box = "/Canvas/DailogBox/txtDialogMsg";
    ASSERT_NE(game.At(box), nullptr) << "the box lies over the main screen";
    const std::string text = game.TextAt(box);
    EXPECT_EQ(text.rfind("Your profile could not be saved in " + data.string() + " (", 0), 0u)
        << text;
    EXPECT_NE(text.find("the next start will ask you to log in again"), std::string::npos) << text;
    ASSERT_NE(game.Controller().GetGamer(), nullptr) << "the game goes on with the profile";
    EXPECT_EQ(game.Controller().GetGamer()->GamerName, "wraith9");
}

} // namespace
} // namespace skv::testing
