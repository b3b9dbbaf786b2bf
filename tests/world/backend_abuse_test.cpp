// What one client may do to the backend of a world opened to friends:
// password guesses are throttled without holding the owner back and never
// hold up other requests, what an account holds is limited, the call-sign
// rules of the client's form apply, and call signs are one account in every
// case form.
#include "world/backend_test_support.h"

#include "world/backend/sqlite_db.h"

#include <atomic>
#include <future>
#include <thread>

namespace skv::testing {
namespace {

// Plays several clients against one running world and checks how it answers when they go too far.
// LoginFrom sends a login from a chosen loopback address, which lets a single process act as the
// owner, a stranger or the owner on another machine. The throttling tests depend on the order of
// their requests, since each failed password check counts towards the next answer. ItemLimitsTest
// lowers the storage limits through the options, so that a handful of requests reaches them.
constexpr const char* kStranger = "127.0.0.2";
constexpr const char* kOwnerElsewhere = "127.0.0.3";

class AbuseTest : public BackendTest {
protected:
    // Returns the raw result instead of a parsed profile, so that a test can look at a 401 or 429
    // as well as at a success.
    HttpResult LoginFrom(const std::string& address, const std::string& name,
                         const std::string& password) {
        SkelvoraLogin request;
        request.UserName = name;
        request.Password = password;
        return world_->Post("LoginSkelvoraGamer", ToJson(request), RequestFrom{.Address = address});
    }
    // The 13 skips the length of "Retry-After: ", and std::stoi stops at the first character after
    // the digits. Without the header the result is -1, which fails a check for at least one
    // second.
    static int RetryAfter(const HttpResult& result) {
        const auto at = result.Headers.find("Retry-After: ");
        return at == std::string::npos ? -1 : std::stoi(result.Headers.substr(at + 13));
    }
};

TEST_F(AbuseTest, GuessesAreThrottledWhileTheOwnerLogsInAtOnce) {
    Register("banshee", "owner-pass"); // from 127.0.0.1: the owner's address from now on
    int refused = 0;
    HttpResult throttled;
    // Twelve is only an upper bound, as the loop ends at the first 429. The expected run is guess0
    // to guess4 answered 401 and guess5 answered 429.
    for (int i = 0; i < 12 && throttled.Status != 429; ++i) {
        const auto guess = LoginFrom(kStranger, "banshee", "guess" + std::to_string(i));
        if (guess.Status == 401) ++refused;
        if (guess.Status == 429) throttled = guess;
    }
    EXPECT_EQ(refused, 5) << "five free guesses, then the throttle";
    ASSERT_EQ(throttled.Status, 429) << throttled.Body;
    EXPECT_NE(throttled.Body.find("too many failed password checks; try again in"),
              std::string::npos)
        << throttled.Body;
    EXPECT_GE(RetryAfter(throttled), 1);
    // Even the right password waits for the stranger: a throttled try tells nothing.
    EXPECT_EQ(LoginFrom(kStranger, "banshee", "owner-pass").Status, 429);
    EXPECT_EQ(LoginFrom("127.0.0.1", "banshee", "owner-pass").Status, 200)
        << "the owner's own address is not held back by a stranger";

    // From an address it never used the owner waits too, but never for long.
    const auto elsewhere = LoginFrom(kOwnerElsewhere, "banshee", "owner-pass");
    // The password is right, so this 429 comes from the failures other callers left on the
    // account. The check below limits the wait to 30 seconds.
    ASSERT_EQ(elsewhere.Status, 429);
    EXPECT_LE(RetryAfter(elsewhere), 30);
}

TEST_F(AbuseTest, WrongPasswordsWithTheTokenAreThrottledForThatCallerOnly) {
    const auto owner = Register("ghoul", "owner-pass");
    auto score = For<UpdateScore>(owner);
    score.Password = "not-it";
    int refused = 0;
    long last = 0;
    // Of the eight tries the first five should get 401 and the rest 429, so last holds the answer
    // to the eighth.
    for (int i = 0; i < 8; ++i) {
        last = Post("UpdateScore", score).Status;
        if (last == 401) ++refused;
    }
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(last, 429);
    // The same token and the right password: this caller waits, whoever it is.
    score.Password = "owner-pass";
    EXPECT_EQ(Post("UpdateScore", score).Status, 429);
    // A stranger's login of the same account is not held back by those tries.
    EXPECT_EQ(LoginFrom(kStranger, "ghoul", "owner-pass").Status, 200);
}

TEST_F(AbuseTest, CallSignsFollowTheClientsRulesAtRegistration) {
    // Error is a part of the expected answer, not the whole body. "abc " has four characters, so
    // the blank is what gets it refused and not the length. The bytes E2 82 AC are the euro sign
    // in UTF-8, and the literal is split after them because the c of "ctre" would otherwise be
    // read as one more hex digit.
    const struct {
        const char* Name;
        const char* Error;
    } cases[] = {
        {"ab", "call sign is less than 3 letters"},
        {"abc ", "call sign ends with blank space"},
        {" abc", "call sign starts with blank space"},
        {"ab.cd", "call sign has invalid symbol"},
        {"tie-a", "call sign has invalid symbol"},
        {"sp\xE2\x82\xAC"
         "ctre",
         "call sign has invalid symbol"},
        {"ab\tcd", "call sign has a control character"},
    };
    for (const auto& c : cases) {
        SkelvoraRegister request;
        request.UserName = c.Name;
        // The password is acceptable in each case, which leaves the call sign as the reason for
        // the 400.
        request.Password = "secret1";
        const auto result = world_->Post("RegisterSkelvoraGamer", ToJson(request));
        EXPECT_EQ(result.Status, 400) << c.Name;
        EXPECT_NE(result.Body.find(c.Error), std::string::npos) << c.Name << ": " << result.Body;
    }
}

TEST_F(AbuseTest, APasswordTooLongIsToldSo) {
    SkelvoraRegister request;
    request.UserName = "wordy";
    // One byte over the limit; the last request of this test uses exactly 256 bytes and must pass.
    request.Password = std::string(257, 'p');
    const auto tooLong = world_->Post("RegisterSkelvoraGamer", ToJson(request));
    EXPECT_EQ(tooLong.Status, 400);
    EXPECT_NE(tooLong.Body.find("at most 256 bytes"), std::string::npos) << tooLong.Body;
    request.Password = "";
    EXPECT_NE(world_->Post("RegisterSkelvoraGamer", ToJson(request)).Body.find("must not be empty"),
              std::string::npos);
    // The same call sign is used again, so a 200 also shows that the two refused tries did not
    // take it. Otherwise the answer would be 409.
    request.Password = std::string(256, 'p');
    EXPECT_EQ(world_->Post("RegisterSkelvoraGamer", ToJson(request)).Status, 200);
}

TEST_F(AbuseTest, ThreeCaseFormsOfANameAreOneAccount) {
    const auto first = Register("\xC3\x89LODIE"); // ÉLODIE
    EXPECT_EQ(first.GamerName, "\xC3\xA9lodie");
    // The forms are a capital É with small letters, all small letters, and a plain E followed by
    // the combining acute accent U+0301. The last has different bytes for the same letter, so
    // changing the case alone would not match it; the accent has to be composed as well.
    for (const char* form : {"\xC3\x89lodie", "\xC3\xA9lodie", "E\xCC\x81LODIE"}) {
        SkelvoraRegister again;
        again.UserName = form;
        again.Password = "secret1";
        // Both directions are checked: the form cannot be registered again, and a login with it
        // reaches the first account.
        EXPECT_EQ(world_->Post("RegisterSkelvoraGamer", ToJson(again)).Status, 409) << form;
        EXPECT_EQ(Login(form, "secret1").GamerProfileId, first.GamerProfileId) << form;
    }
}

TEST_F(AbuseTest, AccountsFromBeforeAreBroughtUpToDateWhenTheWorldStarts) {
    const auto old = Register("revenant");
    // The world has to let go of its database before the test edits the file. The inner block then
    // ends the statement and the connection before Restart opens the world again.
    world_->World().Stop();
    {
        // As an older world left it: no token digest, a name lower-cased for ASCII only.
        auto db = world::SqliteDb::Open(world_->World().DatabaseFile());
        ASSERT_FALSE(db.IsError());
        auto statement =
            db.Value()->Prepare("UPDATE accounts SET token_digest = NULL, name = ?1 WHERE id = ?2");
        statement.Bind(1, "\xC3\x89revenant").Bind(2, old.GamerProfileId).Run();
    }
    world_->Restart();
    // The stored name now begins with a capital É, so this login works only if the start has
    // lower-cased the name again in full.
    EXPECT_EQ(Login("\xC3\x89REVENANT", "secret1").GamerProfileId, old.GamerProfileId);
    SkelvoraSearchGroup search;
    search.GroupName = "nothing";
    // The 404 means that no group has this name. The request got past the token check, which would
    // have answered 401.
    EXPECT_EQ(PostAs(old, "SearchSkelovraGroups", search).Status, 404) << "the token is known";
}

TEST_F(AbuseTest, RecordsWithoutCredentialsNeedTheToken) {
    Register("keeper");
    for (const char* endpoint :
         {"GetMyGroupInfo", "GetLeaderboard", "CreateGroup", "SearchSkelovraGroups",
          "AddNewSkelvoraGroupMember", "AdminRemoveMember", "AdminDisolveGroup", "LeaveMyGroupInfo",
          "GetNewMemberBio"}) {
        // These records have no credential fields of their own, and this Post passes no token
        // either, so the answer has to be 401 whatever the empty record lacks.
        const auto result = world_->Post(endpoint, "{}");
        EXPECT_EQ(result.Status, 401) << endpoint << ": " << result.Body;
    }
}

TEST_F(AbuseTest, PasswordHashesDoNotHoldUpOtherRequests) {
    // One I/O thread and a hash of about half a second: a cheap request is
    // answered while another client's registration is still being hashed
    // (it used to wait for it).
    world_ = WorldHarness::Start([](world::WorldOptions& o) {
        o.Threads = 1;
        o.PasswordHashIterations = 3'000'000;
    });
    const auto cheap = Register("cheap");
    // Written by the task's thread and read by this one, hence atomic. It is declared before slow
    // because a future from std::async waits for its task when destroyed, so the flag outlives the
    // last write to it.
    std::atomic<bool> slowDone{false};
    // std::launch::async forces a thread of its own. A deferred task would not start before
    // slow.get(), and the test would then measure nothing.
    auto slow = std::async(std::launch::async, [&] {
        SkelvoraRegister request;
        request.UserName = "slowpoke";
        request.Password = "secret1";
        const auto result = world_->Post("RegisterSkelvoraGamer", ToJson(request));
        slowDone = true;
        return result.Status;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it reach the world
    auto score = For<UpdateScore>(cheap);
    score.NewScore = 3;
    // This must return while the hash is still running, so slowDone is read right after it and
    // before slow.get() waits for the task.
    EXPECT_EQ(Post("UpdateScore", score).Status, 200);
    EXPECT_FALSE(slowDone.load()) << "the cheap request waited for the hash";
    EXPECT_EQ(slow.get(), 200);
}

class ItemLimitsTest : public BackendTest {
protected:
    // Limits this low are reached with two or three requests for each kind.
    void Adjust(world::WorldOptions& o) override {
        o.Limits = {.ItemsPerKind = 3, .Battles = 2, .Messages = 2};
    }
};

TEST_F(ItemLimitsTest, AnAccountHoldsNoMoreThanItsLimitsAndIsToldWhich) {
    const auto player = Register("hoarder");
    // Sends all count baits in a single request, so a test can cross the limit in the middle of
    // one.
    auto baits = [&](int count) {
        auto request = For<AddBaits>(player);
        for (int i = 0; i < count; ++i) {
            BaitUnitShopping shopping;
            shopping.Bait = Bait{};
            shopping.Coin = 10;
            request.BaitUnitShoppings.push_back(shopping);
        }
        return Post("AddBaits", request);
    };
    // With a limit of 3, the first two fit. Two more would make 4, so that request is refused as a
    // whole, and a single bait still fits as the third. The last one would again make 4.
    EXPECT_EQ(baits(2).Status, 200);
    const auto over = baits(2);
    EXPECT_EQ(over.Status, 409);
    EXPECT_NE(over.Body.find("an account holds at most 3 baits"), std::string::npos) << over.Body;
    EXPECT_EQ(baits(1).Status, 200) << "what fits is still taken";
    EXPECT_EQ(baits(1).Status, 409);

    auto battle = For<AddBattle>(player);
    battle.Battle = Battle{};
    EXPECT_EQ(Post("AddBattle", battle, JsonStyle::Indented).Status, 200);
    // The same record sent twice counts as two battles, so the third post is the one over the
    // limit of 2.
    EXPECT_EQ(Post("AddBattle", battle, JsonStyle::Indented).Status, 200);
    const auto thirdBattle = Post("AddBattle", battle, JsonStyle::Indented);
    EXPECT_EQ(thirdBattle.Status, 409);
    EXPECT_NE(thirdBattle.Body.find("at most 2 battles"), std::string::npos) << thirdBattle.Body;

    auto message = For<AddNewIncomingMsg>(player);
    message.incomingMessage = IncomingMessage{};
    EXPECT_EQ(Post("AddIncomingMessage", message).Status, 200);
    EXPECT_EQ(Post("AddIncomingMessage", message).Status, 200);
    const auto thirdMessage = Post("AddIncomingMessage", message);
    EXPECT_EQ(thirdMessage.Status, 409);
    EXPECT_NE(thirdMessage.Body.find("at most 2 incoming messages"), std::string::npos);

    // The stored counts equal the limits, which shows that the refused requests left nothing
    // behind, not even the part that would have fitted.
    const auto profile = Login("hoarder", "secret1");
    EXPECT_EQ(profile.Baits.size(), 3u);
    EXPECT_EQ(profile.Battles.size(), 2u);
    EXPECT_EQ(profile.IncomingMessages.size(), 2u);
}

} // namespace
} // namespace skv::testing
