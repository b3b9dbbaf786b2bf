// Bad input gets a clear 4xx, stores nothing and leaves the world serving;
// concurrent requests never corrupt the database.
#include "world/backend_test_support.h"

#include "world/backend/backend_service.h"

#include <thread>

namespace skv::testing {
namespace {

// Sends the world broken, unusual and simultaneous requests and checks that it answers each
// clearly and keeps its data right. The bad requests go through the raw Request call, which lets a
// case choose method, path, body and media type freely. What was stored is then read back through
// the leaderboard or a login. The concurrent tests only count results in their threads and assert
// after joining them.
class BadInputTest : public BackendTest {
protected:
    // As the first player registered (the leaderboard needs a caller).
    int AccountCount() {
        // The leaderboard has one row for each account, so its length is the number of accounts.
        // With no registered player the request goes out with a default profile.
        SkelvoraLogin ask;
        const SkelvoraGamerProfile asker =
            registered_.empty() ? SkelvoraGamerProfile{} : registered_.begin()->second;
        return static_cast<int>(
            Read<std::vector<LeaderBoard>>(PostAs(asker, "GetLeaderboard", ask)).size());
    }
};

TEST_F(BadInputTest, EachBadRequestGetsItsClearStatusAndStoresNothing) {
    const auto player = Register("keeper");
    // Status is the exact answer expected, not just some 4xx, so a request refused for another
    // reason usually shows up.
    struct Case {
        const char* What;
        std::string Method;
        std::string Path;
        std::string Body;
        std::string ContentType;
        long Status;
    };
    // The trailing underscore is needed because register is a C++ keyword.
    const std::string register_ = "/api/Skelvora/RegisterSkelvoraGamer";
    // The UpdateScore bodies carry "t" as their token and still expect 400, not 401: a field of
    // the wrong type is refused before the credentials are looked at. 99999999999 is a valid JSON
    // number but is above 2147483647, the largest 32-bit integer. The oversized body has a
    // password of 307200 characters.
    const Case cases[] = {
        {"malformed JSON", "POST", register_, R"({"UserName":"x1","Password":)", "application/json",
         400},
        {"not JSON at all", "POST", register_, "UserName=x2", "application/json", 400},
        {"empty body", "POST", register_, "", "application/json", 400},
        {"trailing garbage", "POST", register_, R"({"UserName":"x3","Password":"p"} x)",
         "application/json", 400},
        {"array instead of record", "POST", register_, R"([{"UserName":"x4","Password":"p"}])",
         "application/json", 400},
        {"null body", "POST", register_, "null", "application/json", 400},
        {"number where text", "POST", register_, R"({"UserName":5,"Password":"p"})",
         "application/json", 400},
        {"text where integer", "POST", "/api/Skelvora/UpdateScore",
         R"({"GamerProfileId":"1","GamerName":"keeper","Password":"secret1","NPassword":"t","NewScore":1})",
         "application/json", 400},
        {"fraction where integer", "POST", "/api/Skelvora/UpdateScore",
         R"({"GamerProfileId":1.5,"GamerName":"keeper","Password":"secret1","NPassword":"t","NewScore":1})",
         "application/json", 400},
        {"integer out of range", "POST", "/api/Skelvora/UpdateScore",
         R"({"GamerProfileId":1,"GamerName":"keeper","Password":"secret1","NPassword":"t","NewScore":99999999999})",
         "application/json", 400},
        {"oversized body", "POST", register_,
         R"({"UserName":"x5","Password":")" + std::string(300 * 1024, 'p') + R"("})",
         "application/json", 413},
        {"unknown endpoint", "POST", "/api/Skelvora/DropAllTables", "{}", "application/json", 404},
        {"endpoint in the wrong case", "POST", "/api/Skelvora/registerskelvoragamer", "{}",
         "application/json", 404},
        {"path outside the API", "POST", "/api/Other/RegisterSkelvoraGamer", "{}",
         "application/json", 404},
        {"wrong method", "GET", register_, "", "application/json", 405},
        {"headers only", "HEAD", register_, "", "application/json", 405},
        {"wrong method with body", "PUT", register_, R"({"UserName":"x6","Password":"p"})",
         "application/json", 405},
        {"not a JSON media type", "POST", register_, R"({"UserName":"x7","Password":"p"})",
         "text/plain", 415},
    };
    for (const auto& c : cases) {
        const auto result = world_->Request(c.Method, c.Path, c.Body, c.ContentType);
        EXPECT_EQ(result.Status, c.Status) << c.What << ": " << result.Body << result.Error;
        // An answer to HEAD has no body by the rules of HTTP, and for 413 only the status is
        // checked.
        if (c.Method != "HEAD" && c.Status != 413) {
            EXPECT_NE(result.Body.find("\"error\""), std::string::npos) << c.What;
        }
    }
    // The one account is keeper, registered above.
    EXPECT_EQ(AccountCount(), 1) << "a refused request stored an account";
    // Some of the refused requests name keeper and carry a new score, so the score must still be
    // the one from registration.
    EXPECT_EQ(Login("keeper", "secret1").Score, player.Score);
}

TEST_F(BadInputTest, BodiesAreReadCompactOrIndented) {
    SkelvoraRegister request;
    request.UserName = "indented";
    request.Password = "secret1";
    EXPECT_EQ(Post("RegisterSkelvoraGamer", request, JsonStyle::Indented).Status, 200);
    // Unknown keys are ignored, missing ones keep their defaults.
    const auto result = world_->Post(
        "LoginSkelvoraGamer", "{\n  \"Extra\": [1, {\"a\": null}],\n  \"UserName\": \"indented\",\n"
                              "  \"Password\": \"secret1\"\n}");
    // Extra holds an array with an object inside, so the reader has to skip a whole nested value
    // before it reaches the call sign.
    EXPECT_EQ(result.Status, 200) << result.Body;
}

TEST_F(BadInputTest, EveryCatalogueEndpointIsServed) {
    const auto names = world::BackendService::EndpointNames();
    // A fixed count, so adding or removing an endpoint means changing this number too.
    EXPECT_EQ(names.size(), 30u);
    for (const auto name : names) {
        // An empty record is refused or answered, never "unknown endpoint".
        const auto result = world_->Post(std::string(name), "{}");
        EXPECT_EQ(result.Body.find("unknown endpoint"), std::string::npos) << name;
        // Status 0 stands for no HTTP answer at all, for example a dropped connection. Together
        // with the limit of 500 below, an empty record may be refused but must not break the
        // server.
        EXPECT_NE(result.Status, 0) << name << ": " << result.Error;
        EXPECT_LT(result.Status, 500) << name << ": " << result.Body;
    }
}

TEST_F(BadInputTest, ConcurrentClientsNeverLoseOrMixRows) {
    constexpr int kClients = 8;
    constexpr int kBaitsEach = 6;
    // Sized before the threads start, so each thread writes only to its own element and the vector
    // never moves its storage. That is why no lock is needed.
    std::vector<SkelvoraGamerProfile> profiles(kClients);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < kClients; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            SkelvoraRegister request;
            request.UserName = "racer" + std::to_string(i);
            request.Password = "pw" + std::to_string(i);
            auto registered = world_->Post("RegisterSkelvoraGamer", ToJson(request));
            auto profile = FromJson<SkelvoraGamerProfile>(registered.Body);
            // Failures are only counted here. The return ends this client alone, and the main
            // thread stops the test after the join.
            if (registered.Status != 200 || profile.IsError()) {
                ++failures;
                return;
            }
            profiles[static_cast<size_t>(i)] = profile.Value();
            // Each bait carries its owner and number in its values: client 2 adds bait_racer2_1
            // with range 250 up to bait_racer2_6 with range 1500. A row that ended up with the
            // wrong account could then be recognised.
            for (int b = 1; b <= kBaitsEach; ++b) {
                auto add = For<AddBaits>(profile.Value());
                Bait bait;
                bait.BaitId = b;
                bait.BaitName = "bait_racer" + std::to_string(i) + "_" + std::to_string(b);
                bait.Range = 250 * b;
                add.BaitUnitShoppings.push_back({bait, 10});
                if (world_->Post("AddBaits", ToJson(add)).Status != 200) ++failures;
            }
        });
    }
    // Joining first makes the threads' writes visible and the count of failures final.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(failures.load(), 0);
    for (int i = 0; i < kClients; ++i) {
        const auto profile = Login("racer" + std::to_string(i), "pw" + std::to_string(i));
        // Must stop the test on a wrong size, since the loop below indexes all six baits.
        ASSERT_EQ(profile.Baits.size(), static_cast<size_t>(kBaitsEach)) << i;
        for (int b = 0; b < kBaitsEach; ++b) {
            // Baits come back in the order they were added, so index 0 holds id 1 and index 5
            // holds id 6.
            EXPECT_EQ(profile.Baits[static_cast<size_t>(b)].BaitId, b + 1);
            EXPECT_EQ(profile.Baits[static_cast<size_t>(b)].Gamer, "racer" + std::to_string(i));
            EXPECT_EQ(profile.Baits[static_cast<size_t>(b)].Range, 250 * (b + 1));
        }
    }
}

TEST_F(BadInputTest, SameCallSignRegisteredAtOnceMakesOneAccount) {
    constexpr int kTries = 6;
    // A status other than 200 or 409 is counted in neither total, so the sums at the end fail on
    // it as well.
    std::atomic<int> created{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kTries; ++i) {
        threads.emplace_back([&] {
            SkelvoraRegister request;
            request.UserName = "twin";
            request.Password = "pw";
            const auto status = world_->Post("RegisterSkelvoraGamer", ToJson(request)).Status;
            if (status == 200) ++created;
            if (status == 409) ++refused;
        });
    }
    for (auto& thread : threads) thread.join();
    // Checking the name and storing the account must act as one step. If two requests could both
    // find the name free, more than one would be created.
    EXPECT_EQ(created.load(), 1);
    // With six tries and one winner, exactly five must be told that the name is taken.
    EXPECT_EQ(refused.load(), kTries - 1);
}

} // namespace
} // namespace skv::testing
