// The HTTPS front door on a real loopback socket: TLS verified against the
// world's CA, handler round trip, body limit, garbage input, log lines.
#include "world/https_server.h"

#include "engine/base/log.h"
#include "integration/world_harness.h"
#include "support/loopback.h"
#include "world/world_secrets.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>

namespace skv::world {
namespace {

// Starts an echo server for each test, with a small body limit and certificates made in a
// temporary directory. The handler counts its calls and returns the parts of the request as it saw
// them, so a test can check both what was parsed and whether a request got through at all. Tests
// send either proper requests or raw bytes over TLS, and several end with a normal request to show
// that the server still answers.
class HttpsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto secrets = LoadOrCreateSecrets(dir_.Path());
        ASSERT_FALSE(secrets.IsError()) << secrets.GetError().Message;
        secrets_ = secrets.Value();
        HttpsServerOptions options;
        options.Port = 0;
        options.CertFile = secrets_.ServerCertFile;
        options.KeyFile = secrets_.ServerKeyFile;
        options.BodyLimit = 1024;
        options.Threads = 2;
        auto started = HttpsServer::Start(options, [this](const HttpRequestIn& in) {
            ++calls_;
            return HttpReplyOut{.Status = 200,
                                .Body = in.Method + " " + in.Path + " " + in.Query + " " + in.Body,
                                .ContentType = "text/plain",
                                .LogName = "echo"};
        });
        ASSERT_FALSE(started.IsError()) << started.GetError().Message;
        server_ = std::move(started.Value());
    }

    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(server_->Port()) + path;
    }

    // Sends raw bytes over TLS (trusting the CA) and returns what came back.
    std::string RawExchange(const std::string& bytes) {
        return testing::TlsExchange(server_->Port(), secrets_.CaCertFile.string(), bytes);
    }

    testing::TempDir dir_;
    WorldSecrets secrets_;
    // Atomic because the handler runs on the server's threads while the test reads the count.
    std::atomic<int> calls_{0};
    // Declared last so that it is destroyed first, while the counter its handler uses and the
    // certificate directory still exist.
    std::unique_ptr<HttpsServer> server_;
};

TEST_F(HttpsServerTest, AnswersOverVerifiedTls) {
    const auto result =
        testing::HttpsRequest("POST", Url("/a/b?x=1"), "hello", secrets_.CaCertFile);
    ASSERT_EQ(result.Status, 200) << result.Error;
    // The query arrives apart from the path and without its question mark: "/a/b?x=1" becomes
    // "/a/b" and "x=1".
    EXPECT_EQ(result.Body, "POST /a/b x=1 hello");
    // The same certificate must hold for the name localhost as well as for the numeric address.
    const auto byName =
        testing::HttpsRequest("GET", "https://localhost:" + std::to_string(server_->Port()) + "/n",
                              "", secrets_.CaCertFile);
    EXPECT_EQ(byName.Status, 200) << byName.Error;
}

TEST_F(HttpsServerTest, ClientWithoutTheCaRefusesTheServer) {
    testing::TempDir other;
    // A second directory gets a CA of its own, valid in form but not the one that signed this
    // server's certificate.
    auto otherSecrets = LoadOrCreateSecrets(other.Path());
    ASSERT_FALSE(otherSecrets.IsError());
    const auto result = testing::HttpsRequest("POST", Url("/x"), "{}", otherSecrets->CaCertFile);
    // Status 0 means no HTTP answer came. The client gives up during the handshake, so the handler
    // is never called.
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(calls_.load(), 0);
}

TEST_F(HttpsServerTest, OversizedBodyIs413AndNeverReachesTheHandler) {
    // 4096 bytes against a limit of 1024. The unchanged call count shows that the refusal comes
    // before the handler.
    const auto result =
        testing::HttpsRequest("POST", Url("/big"), std::string(4096, 'x'), secrets_.CaCertFile);
    EXPECT_EQ(result.Status, 413) << result.Error;
    EXPECT_EQ(calls_.load(), 0);
    const auto after = testing::HttpsRequest("POST", Url("/small"), "ok", secrets_.CaCertFile);
    EXPECT_EQ(after.Status, 200) << "the server stopped serving after a refused body";
}

TEST_F(HttpsServerTest, GarbageRequestIs400AndTheServerKeepsServing) {
    const std::string reply = RawExchange("THIS IS NOT HTTP\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
    // Here the request line is fine but the length is not a number, so this reaches a later stage
    // of parsing than the first input.
    const std::string truncated = RawExchange("POST /x HTTP/1.1\r\nContent-Length: zz\r\n\r\n");
    EXPECT_TRUE(truncated.starts_with("HTTP/1.1 400")) << truncated;
    EXPECT_EQ(calls_.load(), 0);
    EXPECT_EQ(testing::HttpsRequest("POST", Url("/x"), "1", secrets_.CaCertFile).Status, 200);
}

TEST_F(HttpsServerTest, LogsOneLinePerRequestWithoutTheBody) {
    log::ClearCaptured();
    ASSERT_EQ(
        testing::HttpsRequest("POST", Url("/p?sig=secretquery"), "body-secret", secrets_.CaCertFile)
            .Status,
        200);
    bool found = false;
    // Each captured line is checked for both marker words, not just the request's own line, so a
    // leak from anywhere in the server fails the test.
    for (const auto& line : log::Captured()) {
        EXPECT_EQ(line.find("body-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("secretquery"), std::string::npos) << line;
        // The line is made of the method, the handler's LogName and the status, followed by the
        // time taken; "echo" stands where a path might be expected.
        if (line.find("POST echo 200") != std::string::npos &&
            line.find(" ms") != std::string::npos)
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(HttpsServerTest, StopIsIdempotentAndFreesThePort) {
    // Read while the server is still running, since the port is needed again after the stop.
    const auto port = server_->Port();
    server_->Stop();
    server_->Stop();
    EXPECT_EQ(testing::HttpsRequest("POST", Url("/x"), "", secrets_.CaCertFile).Status, 0);
    HttpsServerOptions options;
    // Asking for the same port, not 0, makes this start fail if the stopped server still listens
    // on it.
    options.Port = port;
    options.CertFile = secrets_.ServerCertFile;
    options.KeyFile = secrets_.ServerKeyFile;
    auto again = HttpsServer::Start(options, [](const HttpRequestIn&) { return HttpReplyOut{}; });
    EXPECT_FALSE(again.IsError());
}

TEST(HttpsServer, BadCertificateFileFailsToStart) {
    HttpsServerOptions options;
    options.CertFile = "/nonexistent/cert.pem";
    options.KeyFile = "/nonexistent/key.pem";
    auto started = HttpsServer::Start(options, [](const HttpRequestIn&) { return HttpReplyOut{}; });
    ASSERT_TRUE(started.IsError());
    // The message has to mention the certificate, which tells this failure from others such as a
    // port in use.
    EXPECT_NE(started.GetError().Message.find("certificate"), std::string::npos);
}

} // namespace
} // namespace skv::world
