// A world that keeps its ports: free ports chosen on the first start come
// back on the next, so a running client finds it again; a kept port another
// program took is replaced, and the file follows.
#include "integration/world_harness.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>

namespace skv::testing {
namespace {

world::WorldOptions KeepingOptions(const TempDir& dir) {
    world::WorldOptions o;
    o.DataDir = dir.Path() / "world";
    o.HttpsPort = o.SessionPort = o.FeedPort = o.UdpPort = 0;
    o.PasswordHashIterations = 1000;
    o.KeepPorts = true;
    return o;
}

struct Ports {
    uint16_t Https, Session, Feed, Udp;
    bool operator==(const Ports&) const = default;
};

Ports PortsOf(const world::World& w) {
    return {w.HttpsPort(), w.SessionPort(), w.FeedPort(), w.UdpPort()};
}

std::unique_ptr<world::World> StartOrFail(const world::WorldOptions& o) {
    auto started = world::World::Start(o);
    if (started.IsError()) {
        ADD_FAILURE() << started.GetError().Message;
        return nullptr;
    }
    return std::move(started.Value());
}

// Whether a port can be bound on every address right now (as the world binds).
bool FreeNow(uint16_t port, int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const int yes = 1; // a listener's own closed connections do not hold its port
    if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Holds a TCP port on the loopback address until destroyed.
class PortHolder {
public:
    explicit PortHolder(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    bool Ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

TEST(WorldPorts, FreePortsChosenOnceAreKeptForTheNextStart) {
    TempDir dir;
    const auto options = KeepingOptions(dir);
    auto first = StartOrFail(options);
    ASSERT_TRUE(first);
    const Ports chosen = PortsOf(*first);
    first->Stop();
    first.reset();

    const auto file = options.DataDir / "ports.toml";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const toml::table kept = toml::parse_file(file.string());
    EXPECT_EQ(kept["session"].value_or<int64_t>(0), chosen.Session);

    // A port let go can be taken by another program (tests run side by side)
    // before the second start: such a one is replaced, which the next test
    // covers. The ports still free just before are the ones expected back.
    const bool free[4] = {FreeNow(chosen.Https, SOCK_STREAM), FreeNow(chosen.Session, SOCK_STREAM),
                          FreeNow(chosen.Feed, SOCK_STREAM), FreeNow(chosen.Udp, SOCK_DGRAM)};
    auto second = StartOrFail(options);
    ASSERT_TRUE(second);
    const Ports again = PortsOf(*second);
    if (free[0]) {
        EXPECT_EQ(again.Https, chosen.Https);
    }
    if (free[1]) {
        EXPECT_EQ(again.Session, chosen.Session);
    }
    if (free[2]) {
        EXPECT_EQ(again.Feed, chosen.Feed);
    }
    if (free[3]) {
        EXPECT_EQ(again.Udp, chosen.Udp);
    }
    ASSERT_TRUE(free[1]) << "the session port was taken meanwhile: nothing left to compare";
    // The settings file for clients names the same ports.
    const toml::table client = toml::parse_file(second->ClientSettingsFile().string());
    EXPECT_EQ(client["game"]["session_port"].value_or<int64_t>(0), chosen.Session);
}

TEST(WorldPorts, AKeptPortTakenMeanwhileIsReplacedAndTheFileFollows) {
    TempDir dir;
    const auto options = KeepingOptions(dir);
    auto first = StartOrFail(options);
    ASSERT_TRUE(first);
    const Ports chosen = PortsOf(*first);
    first->Stop();
    first.reset();

    PortHolder squatter(chosen.Session);
    ASSERT_TRUE(squatter.Ok());
    auto second = StartOrFail(options);
    ASSERT_TRUE(second);
    EXPECT_NE(second->SessionPort(), chosen.Session);
    const toml::table kept = toml::parse_file((options.DataDir / "ports.toml").string());
    EXPECT_EQ(kept["session"].value_or<int64_t>(0), second->SessionPort());
}

TEST(WorldPorts, WithoutKeepingEveryStartChoosesAfresh) {
    TempDir dir;
    auto options = KeepingOptions(dir);
    options.KeepPorts = false;
    auto first = StartOrFail(options);
    ASSERT_TRUE(first);
    first->Stop();
    EXPECT_FALSE(std::filesystem::exists(options.DataDir / "ports.toml"));
}

} // namespace
} // namespace skv::testing
