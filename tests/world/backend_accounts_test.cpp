// Accounts through the real world: registration, login, the credential check,
// coins, weights and the leaderboard.
#include "world/backend_test_support.h"

#include "engine/base/log.h"

namespace skv::testing {
namespace {

using AccountsTest = BackendTest;

// Takes accounts through their life in a real world: registering, logging in, changing score and
// rank, and coming back after a restart. Register and Login give a profile, For builds a request
// carrying that profile's credentials, and Post sends it. A change is mostly checked by logging in
// again, so the stored state is compared and not just the answer to the request. Refusals are told
// apart by status: 400 for bad values, 401 for bad credentials and 409 for a taken call sign.
TEST_F(AccountsTest, RegistrationReturnsAFullNewProfile) {
    const auto profile = Register("Ghostbuster");
    EXPECT_GT(profile.GamerProfileId, 0);
    EXPECT_EQ(profile.GamerName, "ghostbuster"); // kept lower-case
    EXPECT_EQ(profile.Password, "secret1");      // echoed so the device can log in again
    EXPECT_EQ(profile.Email, "Ghostbuster@example.org");
    EXPECT_EQ(profile.LevelX, "Level1");
    // Compared with the world's own options, so a different starting amount does not break the
    // test.
    EXPECT_EQ(profile.Score, world_->World().Options().StartingCoins);
    EXPECT_GT(profile.LevelWeightsThreashold, 0);
    EXPECT_EQ(profile.GameServerIP, "127.0.0.1");
    // An assertion that stops the test, because the lines below dereference the optional token.
    ASSERT_TRUE(profile.NSPassword.has_value());
    EXPECT_GE(profile.NSPassword->size(), 32u);
    EXPECT_NE(*profile.NSPassword, "secret1");
    EXPECT_TRUE(profile.Baits.empty() && profile.Battles.empty() &&
                profile.IncomingMessages.empty());
}

TEST_F(AccountsTest, EachAccountGetsItsOwnIdAndToken) {
    const auto first = Register("anna");
    const auto second = Register("bert");
    EXPECT_NE(first.GamerProfileId, second.GamerProfileId);
    EXPECT_NE(first.NSPassword, second.NSPassword);
}

TEST_F(AccountsTest, TakenCallSignFailsWhateverItsCase) {
    Register("Specter");
    // The list includes the exact spelling that was registered, and the password differs from the
    // first one, so the name alone decides the 409.
    for (const char* name : {"specter", "SPECTER", "Specter"}) {
        SkelvoraRegister request;
        request.UserName = name;
        request.Password = "other-pass";
        request.email = "x@y.z";
        const auto result = Post("RegisterSkelvoraGamer", request);
        EXPECT_EQ(result.Status, 409) << name;
    }
}

TEST_F(AccountsTest, LoginReturnsTheCurrentProfileForAnyCaseOfTheCallSign) {
    const auto registered = Register("wraith", "pa55word");
    auto update = For<UpdateScore>(registered);
    update.NewScore = 4321;
    // Stops here on failure, since the login below expects this score. It also makes the stored
    // profile differ from the one registration returned, so an outdated copy would show.
    ASSERT_EQ(Post("UpdateScore", update).Status, 200);

    const auto profile = Login("WRAITH", "pa55word");
    EXPECT_EQ(profile.GamerProfileId, registered.GamerProfileId);
    EXPECT_EQ(profile.GamerName, "wraith");
    EXPECT_EQ(profile.NSPassword, registered.NSPassword); // the token is issued once
    EXPECT_EQ(profile.Score, 4321);
    EXPECT_EQ(profile.Password, "pa55word");
}

TEST_F(AccountsTest, LoginFailsForWrongPasswordOrUnknownName) {
    Register("poltergeist", "right-one");
    // Passwords are compared with their case, unlike call signs, so RIGHT-ONE fails. An unknown
    // name gets the same 401 as a wrong password.
    struct Case {
        const char* Name;
        const char* Password;
    } cases[] = {{"poltergeist", "wrong-one"},
                 {"poltergeist", ""},
                 {"poltergeist", "RIGHT-ONE"},
                 {"nobody", "right-one"}};
    for (const auto& c : cases) {
        SkelvoraLogin request;
        request.UserName = c.Name;
        request.Password = c.Password;
        const auto result = Post("LoginSkelvoraGamer", request);
        EXPECT_EQ(result.Status, 401) << c.Name << " / " << c.Password;
        // A refusal must not carry any of the profile in its body.
        EXPECT_EQ(result.Body.find("GamerProfileId"), std::string::npos);
    }
}

TEST_F(AccountsTest, RegistrationRefusesCallSignsNoClientSends) {
    for (const char* name : {"", " lead", "trail ", "tab\tin"}) {
        SkelvoraRegister request;
        request.UserName = name;
        request.Password = "pass";
        EXPECT_EQ(Post("RegisterSkelvoraGamer", request).Status, 400) << '"' << name << '"';
    }
    // Only the call sign is set, so a password that was never given is refused like a bad name.
    SkelvoraRegister noPassword;
    noPassword.UserName = "fine";
    EXPECT_EQ(Post("RegisterSkelvoraGamer", noPassword).Status, 400);
}

// Every account-bound request checks id, call sign, password and token together.
TEST_F(AccountsTest, CredentialCheckRefusesAnyMismatch) {
    // Two real accounts, so that a borrowed id, name or token is valid in itself and only the
    // combination is wrong.
    const auto owner = Register("banshee", "owner-pass");
    const auto other = Register("ghoul", "other-pass");
    // Spoil changes one field of an otherwise correct request. The upper-case name is refused here
    // although login accepts it: these requests must carry the call sign in its stored lower-case
    // form.
    struct Case {
        const char* What;
        std::function<void(UpdateScore&)> Spoil;
    } cases[] = {
        {"someone else's id", [&](UpdateScore& r) { r.GamerProfileId = other.GamerProfileId; }},
        {"unknown id", [](UpdateScore& r) { r.GamerProfileId = 999999; }},
        {"someone else's name", [](UpdateScore& r) { r.GamerName = "ghoul"; }},
        {"upper-case name", [](UpdateScore& r) { r.GamerName = "BANSHEE"; }},
        {"wrong password", [](UpdateScore& r) { r.Password = "other-pass"; }},
        {"someone else's token", [&](UpdateScore& r) { r.NPassword = other.NSPassword; }},
        {"missing token", [](UpdateScore& r) { r.NPassword.reset(); }},
        {"missing password", [](UpdateScore& r) { r.Password.reset(); }},
        {"empty token", [](UpdateScore& r) { r.NPassword = ""; }},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that one spoiled field does not carry over into the next.
        auto request = For<UpdateScore>(owner);
        request.NewScore = 1;
        c.Spoil(request);
        EXPECT_EQ(Post("UpdateScore", request).Status, 401) << c.What;
    }
    EXPECT_EQ(Login("banshee", "owner-pass").Score, owner.Score)
        << "a refused request changed the score";
    // The same request without a spoiled field succeeds, which ties the refusals above to the
    // fields that were changed.
    auto good = For<UpdateScore>(owner);
    good.NewScore = 77;
    EXPECT_EQ(Post("UpdateScore", good).Status, 200);
    EXPECT_EQ(Login("banshee", "owner-pass").Score, 77);
}

TEST_F(AccountsTest, CredentialCheckGuardsEveryAccountBoundEndpoint) {
    // Nineteen wrong passwords in a row: past the throttle's free failures they
    // would be answered 429 (tests/world/login_throttle_test.cpp).
    world_ = WorldHarness::Start(
        [](world::WorldOptions& o) { o.Throttle.FreeFailuresPerAccount = 100; });
    // The account has to be registered after world_ is replaced, as it must exist in the new
    // world.
    const auto owner = Register("revenant");
    auto request = For<UpdateScore>(owner);
    request.Password = "not-it";
    // One UpdateScore body serves all the endpoints. They share the credential fields, and keys a
    // record does not know are ignored, so each endpoint gets as far as the credential check and
    // answers 401 instead of 400.
    const std::string body = ToJson(request);
    for (const char* endpoint :
         {"UpdateScore", "UpdateWeights", "AddAds", "AddBuyCoins", "AddBaits", "AddBoosters",
          "AddBottles", "UpdateBaits", "UpdateBaitGhostCaptured", "DeleteBaits", "UpdateBooster",
          "DeleteBooster", "UpdateBottle", "AddBattle", "AddGroupBattle", "AddIncomingMessage",
          "AddOutgoingMessage", "DeleteIncoming", "DeleteOutgoing"}) {
        EXPECT_EQ(world_->Post(endpoint, body).Status, 401) << endpoint;
    }
}

TEST_F(AccountsTest, WeightUpdateStoresRankAndAnswersTheNextThreshold) {
    const auto profile = Register("shade");
    auto request = For<UpdateWeights>(profile);
    request.NewWeight = 150;
    request.NewLevel = "Level2";
    const auto answer = Read<NewThreashold>(Post("UpdateWeights", request));
    // The answer is the weight needed for the next rank, so it must be above the threshold of a
    // new account.
    EXPECT_GT(answer.Threashold, profile.LevelWeightsThreashold);

    const auto after = Login("shade", "secret1");
    EXPECT_EQ(after.CollectedWeights, 150);
    EXPECT_EQ(after.LevelX, "Level2");
    // The number is taken from the level's name: "Level2" gives 2.
    EXPECT_EQ(after.LevelXNumber, 2);
    EXPECT_EQ(after.LevelWeightsThreashold, answer.Threashold);

    // Only the level changes; the weight of 150 was accepted before. Level0 and Level32 are out of
    // range, and the others break the exact form of "Level" followed by a number without a leading
    // zero.
    for (const char* bad : {"Level0", "Level32", "level2", "Level", "Level02", "Levelx"}) {
        request.NewLevel = bad;
        EXPECT_EQ(Post("UpdateWeights", request).Status, 400) << bad;
    }
}

TEST_F(AccountsTest, CoinGrantsAreRecordedAndNegativeAmountsRefused) {
    const auto profile = Register("phantom");
    auto ads = For<AddAds>(profile);
    ads.Coins = 150;
    EXPECT_EQ(Post("AddAds", ads).Status, 200);
    auto bought = For<AddBuyCoins>(profile);
    bought.CoinsSymbol = "coins_3k";
    bought.Coins = 3000;
    EXPECT_EQ(Post("AddBuyCoins", bought).Status, 200);
    // Same request as the accepted one except for the amount, so the sign alone causes the 400.
    bought.Coins = -1;
    EXPECT_EQ(Post("AddBuyCoins", bought).Status, 400);
    auto score = For<UpdateScore>(profile);
    score.NewScore = -5;
    EXPECT_EQ(Post("UpdateScore", score).Status, 400);
}

TEST_F(AccountsTest, LeaderboardOrdersByRankThenWeightStably) {
    struct Player {
        const char* Name;
        int Weight;
        const char* Level;
    } players[] = {{"low", 10, "Level1"},
                   {"top", 5, "Level5"},
                   {"mid", 300, "Level3"},
                   {"tiea", 50, "Level2"},
                   {"tieb", 50, "Level2"}};
    // Rank decides first, so top with weight 5 at Level5 comes before mid with 300 at Level3. The
    // two players at Level2 with weight 50 stay in the order they were registered.
    for (const auto& player : players) {
        auto request = For<UpdateWeights>(Register(player.Name));
        request.NewWeight = player.Weight;
        request.NewLevel = player.Level;
        ASSERT_EQ(Post("UpdateWeights", request).Status, 200);
    }
    SkelvoraLogin ask;
    ask.UserName = "low";
    ask.Password = "secret1";
    const auto first =
        Read<std::vector<LeaderBoard>>(PostAs(ProfileOf("low", {}), "GetLeaderboard", ask));
    std::vector<std::string> names;
    for (const auto& row : first) names.push_back(row.GamerName.value_or(""));
    EXPECT_EQ(names, (std::vector<std::string>{"top", "mid", "tiea", "tieb", "low"}));
    // Guards the access to first[0] below.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].LevelX, "Level5");
    // A second request must give the same rows in the same order, including the tied pair.
    EXPECT_EQ(Read<std::vector<LeaderBoard>>(PostAs(ProfileOf("low", {}), "GetLeaderboard", ask)),
              first);
}

TEST_F(AccountsTest, PasswordsAndTokensNeverReachTheLog) {
    // Start from an empty capture, so the count of request lines covers only this test.
    log::ClearCaptured();
    const auto profile = Register("quietone", "very-secret-pw");
    Login("quietone", "very-secret-pw");
    auto score = For<UpdateScore>(profile);
    score.NewScore = 5;
    Post("UpdateScore", score);
    // Both passwords end in "secret-pw", so one search finds either of them. The refused request
    // matters too, since a failure is a likely place to log what was sent.
    score.Password = "wrong-secret-pw";
    Post("UpdateScore", score);
    int requestLines = 0;
    for (const auto& line : log::Captured()) {
        EXPECT_EQ(line.find("secret-pw"), std::string::npos) << line;
        EXPECT_EQ(line.find(*profile.NSPassword), std::string::npos) << line;
        if (line.find("UpdateScore") != std::string::npos) ++requestLines;
    }
    // Two posts to UpdateScore give two lines. This also shows that requests were logged at all;
    // with an empty log the searches above would pass without testing anything.
    EXPECT_EQ(requestLines, 2);
}

TEST_F(AccountsTest, AccountsSurviveARestart) {
    const auto profile = Register("persistent");
    world_->Restart();
    const auto again = Login("persistent", "secret1");
    EXPECT_EQ(again.GamerProfileId, profile.GamerProfileId);
    EXPECT_EQ(again.NSPassword, profile.NSPassword);
    // Built from the profile of the second login, so it shows that the token and password still
    // pass the credential check after the restart.
    auto score = For<UpdateScore>(again);
    score.NewScore = 9;
    EXPECT_EQ(Post("UpdateScore", score).Status, 200);
}

} // namespace
} // namespace skv::testing
