// BackendClient against a loopback HTTP server: the URL and media type, the
// body style per endpoint, completions only in the frame dispatch, failures
// as non-success, dropped completions of a gone caller, the score worker.
#include "net/backend_client.h"

#include "engine/base/assert.h"
#include "engine/base/log.h"
#include "model/backend_records.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace skv {
namespace {

// Answers every request with `Status` and `Body`; remembers what came in.
class Backend {
public:
    // The port in the zeroed address stays 0, so the kernel picks a free one and test runs do not
    // collide. Listening starts before the constructor returns, so a client that connects at once
    // waits in the backlog even if the thread has not reached accept yet.
    Backend() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        // The call overwrites the address with the one really bound, which is how the chosen port
        // becomes known to Url().
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started in the body and not in the initializer list: mutex_ and requests_ are declared
        // after thread_, and Serve() needs them constructed.
        thread_ = std::thread([this] { Serve(); });
    }
    // The shutdown makes the accept that Serve() blocks in fail, which ends its loop. The join has
    // to come last, or it would wait for a thread that nothing has woken.
    ~Backend() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    struct Request {
        std::string Head, Body;
    };
    // Hands out a copy made under the lock, so a test can look through it while the server thread
    // goes on adding requests.
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The server thread reads Status and Body without taking mutex_, so a test sets them before
    // its first call goes out.
    std::string Status = "200 OK";
    std::string Body = "{}";

private:
    // Handles one connection at a time: read the head, read the body, record, answer, close.
    // Recording comes before the answer, so once a completion has run, its request is already in
    // Requests(); the tests index into the list on that basis.
    void Serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string data;
            char buffer[4096];
            size_t headEnd = std::string::npos;
            // TCP may split the head at any byte, so the search covers everything received so far
            // and finds a blank line that straddles two reads. If the peer closes first, headEnd
            // stays npos and the connection is closed without being recorded.
            while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                data.append(buffer, static_cast<size_t>(n));
            }
            if (headEnd != std::string::npos) {
                const std::string head = data.substr(0, headEnd);
                size_t length = 0;
                // 16 is the length of "Content-Length: ", and stoul stops at the carriage return
                // after the digits. Without the header the length stays 0, and the body is
                // whatever arrived together with the head.
                if (auto at = head.find("Content-Length: "); at != std::string::npos)
                    length = std::stoul(head.substr(at + 16));
                // The last read of the head may already hold the start of the body, so those bytes
                // are kept and the loop fetches just the rest. The 4 skips the blank line's
                // "\r\n\r\n".
                std::string body = data.substr(headEnd + 4);
                while (body.size() < length) {
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n <= 0) break;
                    body.append(buffer, static_cast<size_t>(n));
                }
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back({head, body});
                }
                // Each connection carries one exchange, which is why the reply announces the
                // close; the next call has to connect again.
                const std::string reply = "HTTP/1.1 " + Status +
                                          "\r\nContent-Length: " + std::to_string(Body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + Body;
                (void)!::write(fd, reply.data(), reply.size());
            }
            ::close(fd);
        }
    }
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Request> requests_;
};

// Dispatches until `done` or a generous wall-clock limit.
template <typename F> bool DispatchUntil(BackendHub& hub, F done) {
    // A steady clock is immune to changes of the system time. The 20 seconds pass only when
    // something is stuck; the false then fails the caller's ASSERT instead of hanging the run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the first dispatch, so one that already holds returns true
    // without running any completion.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        hub.DispatchCompletions();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(BackendClient, UrlAndBodyStyle) {
    // A base address with and without a trailing slash must give the same URL, with no doubled
    // slash.
    EXPECT_EQ(BackendClient::UrlFor("https://hq.example", "AddBaits"),
              "https://hq.example/api/Skelvora/AddBaits");
    EXPECT_EQ(BackendClient::UrlFor("https://hq.example/", "AddBaits"),
              "https://hq.example/api/Skelvora/AddBaits");
    // The style belongs to the endpoint name and does not follow from its verb: AddBoosters is
    // indented while AddBaits is compact, and UpdateBottle is indented while UpdateScore is
    // compact.
    for (auto e : {"AddBoosters", "AddBottles", "AddBattle", "UpdateBottle", "AddGroupBattle"})
        EXPECT_EQ(BackendClient::StyleFor(e), JsonStyle::Indented) << e;
    for (auto e : {"AddBaits", "RegisterSkelvoraGamer", "LoginSkelvoraGamer", "UpdateScore",
                   "DeleteIncoming"})
        EXPECT_EQ(BackendClient::StyleFor(e), JsonStyle::Compact) << e;
}

TEST(BackendClient, OnceTheTokenIsKnownEveryCallCarriesIt) {
    detail::MarkMainThread();
    Backend server;
    BackendHub hub({.BaseUrl = server.Url()});
    int answered = 0;
    auto post = [&](const char* endpoint) {
        // The client is gone when this lambda returns, long before its answer is dispatched.
        // Without a LifeToken the completion is not tied to the client, so all four are still
        // counted.
        BackendClient client(hub);
        client.Post(endpoint, FindMyGroupInfo{}, [&](const BackendResponse&) { ++answered; });
    };
    post("GetMyGroupInfo");
    hub.SetSessionToken("0123abcd");
    post("GetMyGroupInfo");
    post("SearchSkelovraGroups");
    hub.SetSessionToken("");
    post("GetMyGroupInfo");
    // By now the token has been set and cleared again, and nothing has been dispatched yet. The
    // two calls posted in between must still carry it, so what counts is the token in force at the
    // time of Post.
    ASSERT_TRUE(DispatchUntil(hub, [&] { return answered == 4; }));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // Counting instead of indexing keeps the check independent of the order in which the requests
    // reach the server. Without a token the header must be missing altogether, not present and
    // empty.
    int carrying = 0, bare = 0;
    for (const auto& r : requests) {
        if (r.Head.find("\r\nAuthorization: Bearer 0123abcd") != std::string::npos) ++carrying;
        if (r.Head.find("Authorization") == std::string::npos) ++bare;
    }
    EXPECT_EQ(carrying, 2);
    EXPECT_EQ(bare, 2);
}

TEST(BackendClient, PostsTheRecordAndCompletesInTheDispatch) {
    detail::MarkMainThread();
    Backend server;
    server.Body = R"({"Threashold":250})";
    BackendHub hub({.BaseUrl = server.Url()});
    BackendClient client(hub);
    UpdateWeights record;
    record.GamerName = "spectre";
    record.NewWeight = 12;
    std::optional<BackendResponse> got;
    client.Post("UpdateWeights", record, [&](const BackendResponse& r) { got = r; });
    // Nothing runs outside the dispatch, however long the answer has been in.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits without dispatching until the server has the request; the further 50 ms give the
    // answer time to come back. If got were filled at this point, the completion would have run
    // outside DispatchCompletions.
    while (server.Requests().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.has_value());
    ASSERT_TRUE(DispatchUntil(hub, [&] { return got.has_value(); }));
    EXPECT_TRUE(got->Success);
    EXPECT_EQ(got->Status, 200);
    EXPECT_EQ(got->Reason, "OK");
    // "Threashold" is the spelling on the wire as well as the name of the field, so the body above
    // and the record have to change together.
    auto parsed = ParseBackendBody<NewThreashold>("UpdateWeights", *got);
    ASSERT_FALSE(parsed.IsError());
    EXPECT_EQ(parsed->Threashold, 250);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Head.substr(0, requests[0].Head.find("\r\n")),
              "POST /api/Skelvora/UpdateWeights HTTP/1.1");
    EXPECT_NE(requests[0].Head.find("Content-Type: application/json"), std::string::npos);
    EXPECT_EQ(requests[0].Body, ToJson(record));
    EXPECT_EQ(requests[0].Body.find('\n'), std::string::npos) << "compact";
    // GroupName was never set on the record, and the key must still be sent with null instead of
    // being left out.
    EXPECT_NE(requests[0].Body.find(R"("GroupName":null)"), std::string::npos)
        << "no squad is null";
    EXPECT_EQ(hub.Pending(), 0u);
}

TEST(BackendClient, IndentedEndpointsSendIndentedBodies) {
    detail::MarkMainThread();
    Backend server;
    BackendHub hub({.BaseUrl = server.Url()});
    AddGroupBattle record;
    record.GroupName = "Ghostbusters";
    record.IsWin = true;
    bool done = false;
    // The temporary client ends with this statement, while the completion runs later and writes to
    // done, which therefore has to outlive the wait below.
    BackendClient(hub).Post("AddGroupBattle", record, [&](const BackendResponse&) { done = true; });
    ASSERT_TRUE(DispatchUntil(hub, [&] { return done; }));
    ASSERT_EQ(server.Requests().size(), 1u);
    // Comparing with ToJson fixes the exact bytes; the search below it then shows that this style
    // really breaks lines and indents by two spaces.
    EXPECT_EQ(server.Requests()[0].Body, ToJson(record, JsonStyle::Indented));
    EXPECT_NE(server.Requests()[0].Body.find("\n  \"GroupName\""), std::string::npos);
}

// Three failures take the same path to the caller: an HTTP error, a refused connection and a hub
// without a base URL. An HTTP error keeps its status and body; the two that never got an answer
// report status 0.
TEST(BackendClient, FailuresArriveAsNonSuccess) {
    detail::MarkMainThread();
    Backend server;
    server.Status = "409 Conflict";
    server.Body = "call sign is taken";
    BackendHub hub({.BaseUrl = server.Url()});
    std::optional<BackendResponse> refused, conflict, unconfigured;
    BackendClient(hub).Post("RegisterSkelvoraGamer", SkelvoraRegister{},
                            [&](const BackendResponse& r) { conflict = r; });
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused quickly and no timeout has to run out.
    BackendHub closed({.BaseUrl = "http://127.0.0.1:1"});
    BackendClient(closed).Post("LoginSkelvoraGamer", SkelvoraLogin{},
                               [&](const BackendResponse& r) { refused = r; });
    BackendHub none({});
    BackendClient(none).Post("LoginSkelvoraGamer", SkelvoraLogin{},
                             [&](const BackendResponse& r) { unconfigured = r; });
    EXPECT_FALSE(unconfigured.has_value()) << "even a local failure waits for the dispatch";
    // A hub dispatches just its own completions, so each of the three needs a wait of its own.
    ASSERT_TRUE(DispatchUntil(hub, [&] { return conflict.has_value(); }));
    ASSERT_TRUE(DispatchUntil(closed, [&] { return refused.has_value(); }));
    ASSERT_TRUE(DispatchUntil(none, [&] { return unconfigured.has_value(); }));
    EXPECT_FALSE(conflict->Success);
    EXPECT_EQ(conflict->Status, 409);
    EXPECT_EQ(conflict->Body, "call sign is taken");
    EXPECT_FALSE(refused->Success);
    EXPECT_EQ(refused->Status, 0);
    EXPECT_FALSE(unconfigured->Success);
    EXPECT_EQ(unconfigured->Status, 0);
}

TEST(BackendClient, AnUnreadableSuccessBodyIsAnErrorNotACrash) {
    BackendResponse r;
    // The answer is marked successful by hand, so the body alone can cause the error. The last one
    // is well-formed JSON with text where a number belongs.
    r.Success = true;
    r.Status = 200;
    for (const char* body : {"", "not json", "[1,2", "null", R"({"GamerProfileId":"x"})"}) {
        r.Body = body;
        EXPECT_TRUE(ParseBackendBody<SkelvoraGamerProfile>("LoginSkelvoraGamer", r).IsError())
            << body;
    }
    // The same null that was an error above is a valid answer when the requested type is optional:
    // it parses to an empty value.
    r.Body = "null";
    auto squad = ParseBackendBody<std::optional<SkelvoraGroup>>("GetMyGroupInfo", r);
    ASSERT_FALSE(squad.IsError());
    EXPECT_FALSE(squad->has_value()) << "null is no squad";
}

TEST(BackendClient, ACompletionOfAGoneCallerIsDropped) {
    detail::MarkMainThread();
    Backend server;
    BackendHub hub({.BaseUrl = server.Url()});
    int ran = 0;
    {
        // Held on the heap so that it can be destroyed while the call is still under way.
        auto life = std::make_unique<LifeToken>();
        BackendClient(hub, *life).Post("AddAds", AddAds{}, [&](const BackendResponse&) { ++ran; });
        // No dispatch has happened yet, so the completion cannot have run before its token goes.
        life.reset();
    }
    // The second call shows that a live token lets its completion through. Waiting for Pending()
    // to reach 0 as well makes sure the first call has been settled too, so that ran == 0 means
    // dropped and not merely late.
    LifeToken kept;
    bool keptRan = false;
    BackendClient(hub, kept).Post("AddAds", AddAds{},
                                  [&](const BackendResponse&) { keptRan = true; });
    ASSERT_TRUE(DispatchUntil(hub, [&] { return keptRan && hub.Pending() == 0; }));
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(server.Requests().size(), 2u) << "the call itself went out";
}

TEST(BackendClient, TheSecondCallOfAChainGoesOutFromTheFirstsCompletion) {
    detail::MarkMainThread();
    Backend server;
    BackendHub hub({.BaseUrl = server.Url()});
    // The first completion captures this variable by reference and posts through it again, so the
    // client has to stay alive until the whole chain is done.
    std::optional<BackendClient> chain;
    chain.emplace(hub);
    bool second = false;
    chain->Post("LoginSkelvoraGamer", SkelvoraLogin{}, [&](const BackendResponse&) {
        // This Post happens while DispatchCompletions is running the outer completion, so the hub
        // must accept a new call in the middle of its own dispatch.
        chain->Post("GetMyGroupInfo", FindMyGroupInfo{},
                    [&](const BackendResponse&) { second = true; });
    });
    ASSERT_TRUE(DispatchUntil(hub, [&] { return second; }));
    ASSERT_EQ(server.Requests().size(), 2u);
    // Index 1 is reliable here, because the second request cannot leave before the first has been
    // answered.
    EXPECT_NE(server.Requests()[1].Head.find("/api/Skelvora/GetMyGroupInfo"), std::string::npos);
}

TEST(BackendClient, ScoreUpdatesPostFromTheirOwnThreadsAndCompleteOnTheMainThread) {
    detail::MarkMainThread();
    // The captured log outlives a single test; clearing it lets the count at the end cover just
    // these three updates.
    log::ClearCaptured();
    Backend server;
    BackendHub hub({.BaseUrl = server.Url()});
    for (int score : {10, 20, 30}) {
        UpdateScore record;
        record.GamerName = "spectre";
        record.NewScore = score;
        BackendClient::PostScoreUpdate(hub, record);
    }
    // A request is recorded before it is answered, so three requests alone would not mean that the
    // completions have run. Pending() == 0 adds that half.
    ASSERT_TRUE(
        DispatchUntil(hub, [&] { return server.Requests().size() == 3 && hub.Pending() == 0; }));
    std::vector<std::string> bodies;
    for (const auto& r : server.Requests()) bodies.push_back(r.Body);
    // The updates travel on separate threads and may arrive in any order. The bodies differ only
    // in the score, and 10, 20 and 30 have the same number of digits, so sorting as text puts the
    // lowest score first.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_NE(bodies[0].find(R"("NewScore":10)"), std::string::npos);
    EXPECT_NE(bodies[2].find(R"("NewScore":30)"), std::string::npos);
    int lines = 0;
    for (const auto& line : log::Captured())
        lines += line.find("success saving") != std::string::npos;
    EXPECT_EQ(lines, 3);
}

} // namespace
} // namespace skv
