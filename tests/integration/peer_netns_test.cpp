// The squad peer link across a real network: the world and two players, each
// in a network namespace of its own, joined by veth pairs and bridges. Once
// both players sit behind one router (one public address: the private
// endpoints carry the packets), once behind two routers that masquerade with
// nftables (the ice-breaking packets must open the way). A third namespace in
// the chief's network sends a stranger's datagram and datagrams forged with
// the member's endpoint; the chief drops them all. The chief talks and the
// member hears it. Needs root, ip and nft (and espeak-ng and sox for the
// voice): without them the test says why and skips.
#include "integration/client_program.h"
#include "integration/voice_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

namespace skv::testing {
namespace {

namespace fs = std::filesystem;
const fs::path kScripts = fs::path(SKV_TEST_DATA_DIR) / ".." / "scripts";

int Sh(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why namespaces cannot be used here, or empty.
std::string Unavailable() {
    if (geteuid() != 0) return "not root";
    if (Sh("command -v ip") != 0) return "ip (iproute2) is not installed";
    if (Sh("command -v nft") != 0) return "nft (nftables) is not installed";
    const std::string probe = "skvp" + std::to_string(getpid());
    if (Sh("ip netns add " + probe) != 0) return "ip netns add is not allowed here";
    const bool nft = Sh("ip netns exec " + probe + " nft add table ip probe") == 0;
    Sh("ip netns del " + probe);
    if (!nft) return "nftables does not work in a network namespace here";
    return {};
}

// The namespaces and links of one test, removed again at the end.
class Network {
public:
    explicit Network(std::string prefix) : prefix_(std::move(prefix)) {}
    ~Network() {
        for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
            Sh("ip netns del " + *it);
    }
    std::string Ns(const std::string& name) const { return prefix_ + name; }
    bool Run(const std::string& ns, const std::string& command) {
        const bool ok = Sh("ip netns exec " + Ns(ns) + " " + command) == 0;
        if (!ok) ADD_FAILURE() << "in " << Ns(ns) << ": " << command;
        return ok;
    }
    void AddNamespace(const std::string& name) {
        ASSERT_EQ(Sh("ip netns add " + Ns(name)), 0) << name;
        namespaces_.push_back(Ns(name));
        Run(name, "ip link set lo up");
    }
    // A bridge in `ns` with `address` (CIDR) on it.
    void AddBridge(const std::string& ns, const std::string& bridge, const std::string& address) {
        Run(ns, "ip link add " + bridge + " type bridge");
        Run(ns, "ip addr add " + address + " dev " + bridge);
        Run(ns, "ip link set " + bridge + " up");
    }
    // A veth pair: `inside` in `ns` with `address`, its other end on
    // `bridge` in `bridgeNs`.
    void Plug(const std::string& ns, const std::string& inside, const std::string& address,
              const std::string& bridgeNs, const std::string& bridge) {
        const std::string outside = prefix_ + inside.substr(0, 3) + std::to_string(++links_);
        ASSERT_EQ(
            Sh("ip link add " + outside + " type veth peer name " + inside + " netns " + Ns(ns)),
            0);
        ASSERT_EQ(Sh("ip link set " + outside + " netns " + Ns(bridgeNs)), 0);
        Run(bridgeNs, "ip link set " + outside + " master " + bridge);
        Run(bridgeNs, "ip link set " + outside + " up");
        Run(ns, "ip addr add " + address + " dev " + inside);
        Run(ns, "ip link set " + inside + " up");
    }
    // A home router: its WAN side on the internet bridge, a LAN bridge, and
    // masquerading out of the WAN side.
    void AddRouter(const std::string& name, const std::string& wan, const std::string& lan) {
        AddNamespace(name);
        Plug(name, "wan", wan + "/24", "w", "inet");
        AddBridge(name, "lan", lan + "/24");
        Run(name, "sysctl -qw net.ipv4.ip_forward=1");
        // Traffic between two hosts of the LAN is switched, not routed: it
        // does not go through the router's connection tracking (where the
        // bridge module is loaded, it would).
        Sh("ip netns exec " + Ns(name) + " sysctl -qw net.bridge.bridge-nf-call-iptables=0");
        Run(name, "nft add table ip nat");
        Run(name, "nft 'add chain ip nat post { type nat hook postrouting priority 100 ; }'");
        Run(name, "nft add rule ip nat post oifname wan masquerade");
        // As home routers do: what nobody inside asked for is dropped before
        // it leaves a connection-tracking entry behind, so an ice-breaking
        // packet that comes too early does not spoil the mapping for the
        // answer.
        Run(name, "nft add table inet filter");
        Run(name, "nft 'add chain inet filter input { type filter hook input priority 0 ; }'");
        Run(name, "nft add rule inet filter input iifname wan ct state new drop");
    }
    // A host on a router's LAN.
    void AddHost(const std::string& name, const std::string& router, const std::string& address,
                 const std::string& gateway) {
        AddNamespace(name);
        Plug(name, "eth0", address + "/24", router, "lan");
        Run(name, "ip route add default via " + gateway);
    }

private:
    std::string prefix_;
    std::vector<std::string> namespaces_;
    int links_ = 0;
};

struct Process {
    pid_t Pid = -1;
    fs::path Out;
    int Wait() {
        int status = 0;
        if (Pid > 0) waitpid(Pid, &status, 0);
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    void Stop() {
        if (Pid <= 0) return;
        kill(Pid, SIGTERM);
        Wait();
    }
    ~Process() { Stop(); }
};

// UDP datagrams from one socket in namespace `ns` to `address`:`port`.
bool SendFrom(const std::string& ns, const std::string& address, uint16_t port,
              const std::vector<std::string>& payloads) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(2);
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        bool sent = true;
        for (const std::string& payload : payloads)
            sent = sent && sendto(s, payload.data(), payload.size(), 0,
                                  reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
        _exit(sent ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first "IP:PORT" after `marker` in the file, once it is there (or 60 s).
std::optional<std::pair<std::string, uint16_t>> WaitForEndpoint(const fs::path& file,
                                                                const std::string& marker) {
    const std::regex endpoint(std::regex_replace(marker, std::regex(R"([()])"), R"(\$&)") +
                              R"(([0-9.]+):([0-9]+))");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch m;
        const std::string text = ReadAll(file);
        if (std::regex_search(text, m, endpoint))
            return std::pair{m[1].str(), static_cast<uint16_t>(std::stoi(m[2].str()))};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

enum class Layout { OneRouter, TwoNats };

class PeerNetns : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        if (!fs::exists(ClientProgram())) GTEST_SKIP() << "the client program is not built";
        if (const std::string why = Unavailable(); !why.empty())
            GTEST_SKIP() << "network namespaces cannot be used: " << why;
        net = std::make_unique<Network>("skv" + std::to_string(getpid() % 100000) +
                                        (GetParam() == Layout::OneRouter ? "o" : "t"));
        net->AddNamespace("w");
        net->AddBridge("w", "inet", "203.0.113.1/24");
        if (GetParam() == Layout::OneRouter) {
            net->AddRouter("r", "203.0.113.2", "192.168.50.1");
            net->AddHost("a", "r", "192.168.50.11", "192.168.50.1");
            net->AddHost("b", "r", "192.168.50.12", "192.168.50.1");
            net->AddHost("e", "r", "192.168.50.66", "192.168.50.1");
        } else {
            net->AddRouter("ra", "203.0.113.3", "192.168.51.1");
            net->AddRouter("rb", "203.0.113.4", "192.168.52.1");
            net->AddHost("a", "ra", "192.168.51.11", "192.168.51.1");
            net->AddHost("b", "rb", "192.168.52.11", "192.168.52.1");
            net->AddHost("e", "ra", "192.168.51.66", "192.168.51.1");
        }
        // The world, in its own namespace on the internet side.
        const fs::path worldProgram =
            ClientProgram().parent_path().parent_path() / "world" / "skelvora-world";
        world.Out = dir.Path() / "world.out";
        world.Pid = Spawn({"ip", "netns", "exec", net->Ns("w"), worldProgram.string(), "--data-dir",
                           (dir.Path() / "world").string(), "--bind", "203.0.113.1", "--https-port",
                           "0", "--session-port", "0", "--feed-port", "0", "--udp-port", "0"},
                          ChildEnvironment({}), &world.Out);
        ASSERT_GT(world.Pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(dir.Path() / "world" / "client.toml") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(dir.Path() / "world" / "client.toml")) << ReadAll(world.Out);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // A client in namespace `ns` running `script` on `player`'s data dir
    // (`extra` arguments last; in real time for voice).
    Process Start(const std::string& ns, const std::string& script, const std::string& player,
                  const std::vector<std::string>& extra = {},
                  ClientClock clock = ClientClock::Fast) {
        const fs::path scratch = dir.Path() / (player + "-scratch");
        fs::create_directories(scratch);
        Process p;
        p.Out = scratch / (script + ".out");
        std::vector<std::string> args = {
            "ip",
            "netns",
            "exec",
            net->Ns(ns),
            ClientProgram().string(),
            "--headless",
            "--config",
            (dir.Path() / "world" / "client.toml").string(),
            "--script",
            (kScripts / script).string(),
            "--set",
            "paths.data_dir=\"" + (dir.Path() / player).string() + "\"",
            "--set",
            "paths.cache_dir=\"" + (scratch / "cache").string() + "\""};
        if (clock == ClientClock::Fast) args.insert(args.begin() + 5, "--fast");
        args.insert(args.end(), extra.begin(), extra.end());
        p.Pid = Spawn(args,
                      ChildEnvironment({"SDL_AUDIODRIVER=dummy",
                                        "XDG_CONFIG_HOME=" + (scratch / "config").string()}),
                      &p.Out);
        return p;
    }
    // The squad of tests/scripts/squad_0 to squad_3: ann5 in "a" the chief, bob5 in "b".
    void FormTheSquad() {
        for (const auto& [script, player, ns] :
             {std::tuple{"squad_0_register_ann.skv", "ann", "a"},
              std::tuple{"squad_0_register_bob.skv", "bob", "b"},
              std::tuple{"squad_1_chief_creates.skv", "ann", "a"},
              std::tuple{"squad_2_member_asks.skv", "bob", "b"},
              std::tuple{"squad_3_chief_accepts.skv", "ann", "a"}}) {
            Process p = Start(ns, script, player);
            ASSERT_EQ(p.Wait(), 0) << script << "\n" << ReadAll(p.Out);
        }
    }

    TempDir dir;
    std::unique_ptr<Network> net;
    Process world;
};

TEST_P(PeerNetns, MatesMeetThroughTheRoutersAndForgedDatagramsAreDropped) {
    FormTheSquad();
    if (HasFatalFailure()) return;
    Process ann = Start("a", "peer_ann.skv", "ann");
    Process bob = Start("b", "peer_bob.skv", "bob");

    // Where the chief listens, and where it hears the member from.
    const auto own = WaitForEndpoint(ann.Out, "(public), ");
    const auto member = WaitForEndpoint(ann.Out, "bob5 is online at ");
    ASSERT_TRUE(own && member) << ReadAll(ann.Out);
    std::cerr << "chief at " << own->first << ":" << own->second << ", member heard from "
              << member->first << ":" << member->second << "\n";
    if (GetParam() == Layout::OneRouter)
        EXPECT_TRUE(member->first.starts_with("192.168.50.")) << "the private endpoint";
    else
        EXPECT_EQ(member->first, "203.0.113.4") << "the member's router";

    // A stranger, then datagrams forged with the member's endpoint: one names
    // another player, one is not a chat line under the squad's key.
    const std::string evil = net->Ns("e");
    EXPECT_TRUE(SendFrom(evil, own->first, own->second, {"GL:bob5:51.5:-0.12"}));
    net->Run("e", "nft add table ip spoof");
    net->Run("e", "nft 'add chain ip spoof post { type nat hook postrouting priority 100 ; }'");
    net->Run("e", "nft add rule ip spoof post ip daddr " + own->first + " udp dport " +
                      std::to_string(own->second) + " snat to " + member->first + ":" +
                      std::to_string(member->second));
    EXPECT_TRUE(SendFrom(evil, own->first, own->second,
                         {"GL:ann5:51.5:-0.12", "Txt:bm90IGEgY2hhdCBsaW5l"}));

    const int annStatus = ann.Wait(), bobStatus = bob.Wait();
    const std::string annOut = ReadAll(ann.Out);
    EXPECT_EQ(annStatus, 0) << annOut;
    EXPECT_EQ(bobStatus, 0) << ReadAll(bob.Out);
    EXPECT_NE(annOut.find("(not a known peer)"), std::string::npos) << annOut;
    EXPECT_NE(annOut.find("(a position packet naming another player)"), std::string::npos)
        << annOut;
    EXPECT_NE(annOut.find("(a chat line that does not decrypt)"), std::string::npos) << annOut;
}

// Push-to-talk across the routers: the chief's microphone speaks an espeak-ng
// phrase (tests/scripts/voice_ann.skv), the member's playback writes what it
// played (voice_bob.skv); sox finds the same length and energy. Through the
// masquerading routers the 30 kB chunks travel as IP fragments.
TEST_P(PeerNetns, TheChiefIsHeardThroughTheRouters) {
    if (const std::string why = voice::ToolsMissing(); !why.empty()) GTEST_SKIP() << why;
    const fs::path phrase = dir.Path() / "phrase.wav", played = dir.Path() / "played.wav";
    const auto failed = voice::SpeakPhrase(phrase);
    ASSERT_FALSE(failed) << *failed;
    FormTheSquad();
    if (HasFatalFailure()) return;
    Process ann = Start("a", "voice_ann.skv", "ann", {"--microphone", phrase.string()},
                        ClientClock::RealTime);
    Process bob = Start("b", "voice_bob.skv", "bob",
                        {"--set", "audio.voice_record_file=\"" + played.string() + "\""},
                        ClientClock::RealTime);
    const int annStatus = ann.Wait(), bobStatus = bob.Wait();
    const std::string annOut = ReadAll(ann.Out), bobOut = ReadAll(bob.Out);
    ASSERT_EQ(annStatus, 0) << annOut;
    ASSERT_EQ(bobStatus, 0) << bobOut;
    const voice::SoundFigures in = voice::Measure(phrase), out = voice::Measure(played);
    ASSERT_GT(in.Seconds, 1.0);
    EXPECT_NEAR(out.Seconds, in.Seconds, 0.1) << "the speech came out whole";
    EXPECT_NEAR(out.Rms, in.Rms, in.Rms * 0.05) << "with its energy";
    const auto delay = voice::Delay(annOut, bobOut);
    ASSERT_TRUE(delay) << annOut << bobOut;
    std::printf("figure: voice delay (press to first sample heard, %s): %.0f ms; speech %.2f s "
                "in, %.2f s out\n",
                GetParam() == Layout::OneRouter ? "one router" : "two masquerading routers", *delay,
                in.Seconds, out.Seconds);
}

INSTANTIATE_TEST_SUITE_P(Routers, PeerNetns, ::testing::Values(Layout::OneRouter, Layout::TwoNats),
                         [](const ::testing::TestParamInfo<Layout>& p) {
                             return p.param == Layout::OneRouter ? "OneRouter" : "TwoNats";
                         });

} // namespace
} // namespace skv::testing
