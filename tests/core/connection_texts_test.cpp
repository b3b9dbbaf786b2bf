// The "Connection lost!" message: the game's own words for a server
// elsewhere, the address for one on this machine.
#include "core/connection_texts.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// Feeds literal hosts and URLs to plain functions, with no engine or network. One judges whether a
// bare host is local, one cuts such a host out of a URL, and one words the message from the host,
// quoting the address when the host is local.
TEST(ConnectionTexts, ThisMachineIsLoopbackOrLocalhost) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "::1", "[::1]"})
        EXPECT_TRUE(IsThisMachine(host)) << host;
    // "1270.0.0.1" begins with the same three digits as loopback, so a prefix test without the dot
    // would let it through.
    for (const char* host : {"", "10.0.0.7", "203.0.113.5", "game.example", "1270.0.0.1"})
        EXPECT_FALSE(IsThisMachine(host)) << host;
}

TEST(ConnectionTexts, UrlHostDropsSchemeUserPortAndPath) {
    // The IPv6 case loses its brackets along with the port, so cutting at the first colon would
    // break it.
    const std::pair<const char*, const char*> cases[] = {
        {"https://127.0.0.1:8443/maps", "127.0.0.1"},
        {"https://user:pw@maps.example/x?y", "maps.example"},
        {"http://[::1]:9000/", "::1"},
        {"", ""},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(UrlHost(url), host) << url;
}

TEST(ConnectionTexts, ARemoteServerKeepsTheGamesWordsALocalOneIsNamed) {
    EXPECT_EQ(ConnectionLostText("game server", "203.0.113.5", "203.0.113.5:95"),
              "Please check your internet connection");
    EXPECT_EQ(ConnectionLostText("map service", "", ""), "Please check your internet connection")
        << "no address configured: nothing better to say";
    EXPECT_EQ(ConnectionLostText("game server", "127.0.0.1", "127.0.0.1:9095"),
              "No answer from the game server at 127.0.0.1:9095 on this machine. Is "
              "skelvora-world running? Trying again...");
}

} // namespace
} // namespace skv
