// The account scripts (tests/scripts/account_*.skv) run by the client
// program against a world, headless and in its window on Xvfb (the game must
// not behave differently there): register, come back logged in from the
// stored profile, a wrong password, a taken call sign. Then neither secret is
// in the clear in the client's data dir or its debug log.
#include "integration/script_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace skv::testing {
namespace {

// The parameter: whether the client opens its window.
class AccountScripts : public WindowOrHeadless {
protected:
    // Runs one script on `data`, without the game session; returns the exit
    // status and keeps the output for the failure message.
    int Run(const std::string& script, const std::filesystem::path& data, std::string* output) {
        return Status(Play(script, data, {.GamePorts = false}), output);
    }
};

TEST_P(AccountScripts, RegisterComeBackWrongPasswordTakenCallSign) {
    const auto player = dir.Path() / "player";
    std::string out;
    ASSERT_EQ(Run("account_register.skv", player, &out), 0) << out;
    ASSERT_EQ(Run("account_autologin.skv", player, &out), 0) << out;
    ASSERT_EQ(Run("account_wrong_password.skv", dir.Path() / "second-device", &out), 0) << out;
    ASSERT_EQ(Run("account_taken.skv", dir.Path() / "third-device", &out), 0) << out;

    // The backend issued this credential at registration.
    auto login = world->Post("LoginSkelvoraGamer",
                             R"({"UserName":"spectre7","Password":"hunter-secret-1"})");
    ASSERT_EQ(login.Status, 200);
    const auto at = login.Body.find("\"NSPassword\":\"");
    ASSERT_NE(at, std::string::npos);
    const std::string ns = login.Body.substr(at + 14, login.Body.find('"', at + 14) - at - 14);
    ASSERT_GE(ns.size(), 8u);
    ASSERT_TRUE(std::filesystem::exists(player / "skelvora.log"));
    ASSERT_TRUE(std::filesystem::exists(player / "gamer_profile.bin"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (!entry.is_regular_file() || entry.path().extension() == ".out") continue;
        const std::string bytes = ReadAll(entry.path());
        EXPECT_EQ(bytes.find("hunter-secret-1"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("another-secret"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(ns), std::string::npos) << entry.path();
    }
    const std::string log = ReadAll(player / "skelvora.log");
    EXPECT_NE(log.find("PROFILEPROFILE:spectre7"), std::string::npos);
}

TEST_P(AccountScripts, TheKeyboardGoesBackRegistersAndClosesTheWelcomeBox) {
    std::string out;
    ASSERT_EQ(Run("account_keys.skv", dir.Path() / "keys", &out), 0) << out;
}

SKV_WINDOW_AND_HEADLESS(AccountScripts);

} // namespace
} // namespace skv::testing
