// Registration and the three ways in, against the world: register, quit and
// be logged in from the stored profile; a wrong password and a taken call
// sign; an interactive login with a squad; and no secret in the clear in the
// data dir or the debug log afterwards.
#include "engine/base/log.h"
#include "integration/account_test_support.h"
#include "model/backend_records.h"
#include "model/json.h"

#include <fstream>
#include <sstream>

namespace skv::testing {
namespace {

// Each test starts a fresh world and steps a real client scene against it frame by frame, typing
// into fields and clicking buttons by their scene paths. Accounts come either through the register
// form or straight from the backend, and the client's data dir carries state from one ClientGame
// to the next. Checks then compare three places: what the scene shows, what the controller holds
// and what lies on disk.
constexpr const char* kPassword = "hunter-secret-1";

class Account : public ::testing::Test {
protected:
    void SetUp() override {
        world = WorldHarness::Start();
        data = dir.Path() / "client";
        // The debug log goes to the data dir as in a real run.
        log::Init(
            {.ConsoleLevel = spdlog::level::warn, .File = data / "skelvora.log", .Capture = true});
    }
    // Logging leaves the file below dir here, before the fixture's members are destroyed.
    void TearDown() override { log::Init({.ConsoleLevel = spdlog::level::warn, .Capture = true}); }

    // Returns void because the ASSERT macros need it. Returns right after the click without
    // waiting for the reply, so the caller runs the frames until the outcome it expects.
    void Register(ClientGame& game, const std::string& name, const std::string& password) {
        ASSERT_TRUE(game.RunUntil([&] { return game.Visible(kReg); }));
        game.Type(kReg + "/input_username", name);
        game.Type(kReg + "/input_password", password);
        game.Type(kReg + "/input_confirm_password", password);
        game.Type(kReg + "/input_email", "hunter@example.org");
        ASSERT_TRUE(game.At(kReg + "/btnRegister")->GetComponent<Button>()->Interactable);
        game.Click(kReg + "/btnRegister");
    }
    // Creates the account without a client, so nothing is written to the data dir and a client
    // started afterwards finds no stored profile. ASSERT cannot be used in a function that returns
    // a value, so a bad reply is recorded as a failure and an empty profile comes back.
    SkelvoraGamerProfile AccountViaBackend(const std::string& name, const std::string& password) {
        SkelvoraRegister r;
        r.UserName = name;
        r.Password = password;
        r.email = "x@example.org";
        auto reply = world->Post("RegisterSkelvoraGamer", ToJson(r));
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        auto profile = FromJson<SkelvoraGamerProfile>(reply.Body);
        EXPECT_FALSE(profile.IsError());
        return profile ? profile.Value() : SkelvoraGamerProfile{};
    }

    TempDir dir;
    std::unique_ptr<WorldHarness> world;
    std::filesystem::path data;
};

TEST_F(Account, RegisterQuitAndComeBackLoggedInAutomatically) {
    // Declared outside the block because the search for it runs after both clients are gone.
    std::string nsPassword;
    {
        // The block destroys this client before the next one opens the same data dir, so the
        // second can only know the player from what was stored.
        ClientGame game(*world, data);
        Register(game, "Spectre7", kPassword);
        ASSERT_TRUE(game.RunUntil([&] { return game.Visible("/Canvas/MainScreen"); }));
        EXPECT_TRUE(game.Visible("/Canvas/WelcomeFromHQ"));
        EXPECT_FALSE(game.Visible(kReg));
        auto gamer = game.Controller().GetGamer();
        ASSERT_NE(gamer, nullptr);
        EXPECT_EQ(gamer->GamerName, "spectre7") << "registered lower-cased";
        ASSERT_TRUE(gamer->NSPassword.has_value());
        nsPassword = *gamer->NSPassword;
        EXPECT_EQ(game.Controller().Link.ConnectRequested, 1);
        EXPECT_EQ(game.Controller().GetGamerGroup(), nullptr);
        EXPECT_EQ(game.TextAt("/Canvas/MainScreen/Header/txtGamerName"), "spectre7");
        EXPECT_TRUE(log::CapturedContains("PROFILEPROFILE:spectre7"));
    }
    ASSERT_TRUE(std::filesystem::exists(data / "gamer_profile.bin"));
    {
        ClientGame game(*world, data);
        bool panelsSeen = false;
        // RunUntil calls this after every frame and the flag is never reset, so panels shown for a
        // single frame still fail the test.
        const auto watch = [&] {
            panelsSeen |= game.Visible("/Canvas/WelcomeScreen/LoginRegAnchor");
        };
        ASSERT_TRUE(
            game.RunUntil([&] { return game.Controller().Link.ConnectRequested == 1; }, watch));
        auto gamer = game.Controller().GetGamer();
        ASSERT_NE(gamer, nullptr);
        EXPECT_EQ(gamer->GamerName, "spectre7");
        EXPECT_EQ(gamer->Password, kPassword);
        // The background login and the squad lookup answer; play goes on.
        ASSERT_TRUE(game.RunUntil([&] { return game.Game().Backend.Pending() == 0; }, watch));
        // Half a second of game time at 60 frames a second, in which a late reaction to the
        // replies could show. Frames takes no callback, hence the separate watch() after it.
        game.Frames(30);
        watch();
        EXPECT_FALSE(panelsSeen) << "a returning player never sees the login panels";
        EXPECT_EQ(game.Controller().Link.ConnectRequested, 1) << "once";
        EXPECT_TRUE(game.Visible("/Canvas/WelcomeScreen/SplashVideo")) << "waiting for the map";
    }

    // Neither secret is anywhere in the clear: not in a file of the data dir,
    // not in the debug log.
    ASSERT_FALSE(nsPassword.empty());
    // Buffered lines must reach skelvora.log before the loop reads it.
    log::Get().flush();
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string bytes = ReadAll(entry.path());
        EXPECT_EQ(bytes.find(kPassword), std::string::npos) << entry.path();
        // An empty search text would be found at position 0 of every file, which is why nsPassword
        // is asserted non-empty first.
        EXPECT_EQ(bytes.find(nsPassword), std::string::npos) << entry.path();
    }
    // Keeps the search from passing merely because it found nothing to read.
    EXPECT_GE(files, 3) << "profile, login log, debug log at least";
    EXPECT_TRUE(std::filesystem::exists(data / "skelvora.log"));
    for (const auto& line : log::Captured()) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(nsPassword), std::string::npos) << line;
    }
}

TEST_F(Account, ATakenCallSignShowsTheTakenText) {
    AccountViaBackend("banshee", "whatever1");
    ClientGame game(*world, data);
    Register(game, "Banshee", kPassword);
    ASSERT_TRUE(game.RunUntil([&] { return game.At(kReg + "/DailogBox") != nullptr; }));
    // The text names the lower-cased call sign although "Banshee" was typed: the two spellings
    // count as the same name.
    EXPECT_EQ(game.TextAt(kReg + "/DailogBox/txtDialogMsg"),
              "The callsign banshee is already taken, please choose another one");
    EXPECT_TRUE(game.At(kReg + "/btnRegister")->GetComponent<Button>()->Interactable);
    EXPECT_FALSE(game.Visible("/Canvas/MainScreen"));
    EXPECT_FALSE(std::filesystem::exists(data / "gamer_profile.bin"));
}

TEST_F(Account, AWrongPasswordThenTheRightOneWithASquad) {
    const auto wraith = AccountViaBackend("wraith", kPassword);
    SkelvoraCreateGroup squad;
    squad.GroupName = "Nightwatch";
    squad.Gamer = "wraith";
    squad.GroupMotto = "we see you";
    squad.GamerLevelX = "Level1";
    // The squad is created as wraith, with the NSPassword from registration as the request's
    // token.
    ASSERT_EQ(world
                  ->Post("CreateGroup", ToJson(squad),
                         RequestFrom{.Token = wraith.NSPassword.value_or("")})
                  .Status,
              200);

    ClientGame game(*world, data);
    ASSERT_TRUE(game.RunUntil([&] { return game.Visible(kReg); }));
    game.Click(kReg + "/btnToLogin");
    ASSERT_TRUE(game.Visible(kLog));
    game.Type(kLog + "/inputUserName", "Wraith");
    game.Type(kLog + "/inputPassword", "not-the-password");
    game.Click(kLog + "/btnLogin");
    // Checked before any frame runs: the click itself disables the button, and the answer enables
    // it again.
    EXPECT_FALSE(game.At(kLog + "/btnLogin")->GetComponent<Button>()->Interactable);
    ASSERT_TRUE(game.RunUntil([&] { return game.At(kLog + "/DailogBox") != nullptr; }));
    // Unlike the taken text, this one repeats the name as typed, capital included.
    EXPECT_EQ(game.TextAt(kLog + "/DailogBox/txtDialogMsg"),
              "Cannot find the name Wraith or password is invalid,please try again");
    EXPECT_TRUE(game.At(kLog + "/btnLogin")->GetComponent<Button>()->Interactable);
    EXPECT_EQ(game.Controller().GetGamer(), nullptr);

    game.Click(kLog + "/DailogBox");
    // Only the password is typed again; the name field still holds "Wraith".
    game.Type(kLog + "/inputPassword", kPassword);
    game.Click(kLog + "/btnLogin");
    // Waits for the squad, not just the gamer, since the checks below read both.
    ASSERT_TRUE(game.RunUntil([&] { return game.Controller().GetGamerGroup() != nullptr; }));
    EXPECT_TRUE(game.Visible("/Canvas/MainScreen"));
    EXPECT_FALSE(game.Visible(kLog));
    EXPECT_EQ(game.Controller().GetGamer()->GamerName, "wraith");
    EXPECT_EQ(game.Controller().GetGamerGroup()->GroupName, "Nightwatch");
    EXPECT_EQ(game.Controller().Link.ConnectRequested, 1);
    // A separate GamerInfo on the same dir reads what was stored, not the running client's memory.
    GamerInfo files(data);
    ASSERT_TRUE(files.GetRegsiteredUser().has_value());
    auto stored = files.GetGamerGroup();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->GroupName, "Nightwatch");
}

TEST_F(Account, AStoredProfileWithAChangedPasswordKeepsPlaying) {
    auto profile = AccountViaBackend("poltergeist", kPassword);
    // Only the local copy changes; the backend still has kPassword, so the background login with
    // the stored password is refused.
    profile.Password = "changed-elsewhere";
    ASSERT_TRUE(GamerInfo(data).SaveRegisteredUser(profile));
    ClientGame game(*world, data);
    bool panelsSeen = false;
    const auto watch = [&] { panelsSeen |= game.Visible("/Canvas/WelcomeScreen/LoginRegAnchor"); };
    ASSERT_TRUE(game.RunUntil([&] { return game.Controller().Link.ConnectRequested == 1; }, watch));
    // The refusal has arrived once nothing is pending; before that the checks below would prove
    // nothing.
    ASSERT_TRUE(game.RunUntil([&] { return game.Game().Backend.Pending() == 0; }, watch));
    game.Frames(10);
    EXPECT_FALSE(panelsSeen);
    EXPECT_EQ(game.Controller().GetGamer()->GamerName, "poltergeist");
    EXPECT_TRUE(GamerInfo(data).GetRegsiteredUser().has_value()) << "the failure forgets nothing";
}

} // namespace
} // namespace skv::testing
