// Choosing the private address and the reachability from interface lists,
// and the real list of this machine.
#include "engine/net/interfaces.h"

#include <gtest/gtest.h>

namespace skv::net {
namespace {

// The defaults describe an interface that is up and no loopback, so a case spells out a flag just
// where it matters.
NetworkInterface Iface(std::string name, InterfaceKind kind, std::vector<Ipv4Address> addresses,
                       bool up = true, bool loopback = false) {
    return {std::move(name), up, loopback, kind, std::move(addresses)};
}

// 169.254.x.x is the range a machine assigns to itself without a DHCP server. The false marks the
// address as not DNS eligible, which keeps it from being chosen or counted as a connection.
const Ipv4Address kLinkLocal{"169.254.3.4", false};

// The list is walked in order. A usable Ethernet or Wi-Fi address ends the search, an address of
// another kind is remembered and replaced by a later one, and an empty string means that none was
// found.
TEST(Interfaces, ChooseLocalAddress) {
    using K = InterfaceKind;
    struct Case {
        const char* name;
        std::vector<NetworkInterface> list;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, ""},
        {"loopback only", {Iface("lo", K::Other, {{"127.0.0.1", false}}, true, true)}, ""},
        {"loopback marked ethernet is skipped",
         {Iface("lo", K::Ethernet, {{"127.0.0.1"}}, true, true)},
         ""},
        {"first ethernet address wins",
         {Iface("eth0", K::Ethernet, {{"10.0.0.2"}, {"10.0.0.3"}})},
         "10.0.0.2"},
        {"down interface skipped",
         {Iface("eth0", K::Ethernet, {{"10.0.0.2"}}, false),
          Iface("wlan0", K::Wifi, {{"192.168.1.5"}})},
         "192.168.1.5"},
        {"link-local skipped",
         {Iface("eth0", K::Ethernet, {kLinkLocal, {"10.1.1.1"}})},
         "10.1.1.1"},
        {"other remembered, later other replaces it",
         {Iface("rmnet0", K::Other, {{"100.64.0.1"}}), Iface("tun0", K::Other, {{"100.64.0.9"}})},
         "100.64.0.9"},
        {"wifi after other returns at once",
         {Iface("rmnet0", K::Other, {{"100.64.0.1"}}), Iface("wlan0", K::Wifi, {{"192.168.1.7"}}),
          Iface("eth1", K::Ethernet, {{"10.9.9.9"}})},
         "192.168.1.7"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseLocalAddress(c.list), c.expected) << c.name;
}

// An interface counts if it is up, no loopback and has an eligible address. Ethernet and Wi-Fi
// give LocalArea, other kinds give Carrier, and LocalArea wins even when the mobile interface
// comes first.
TEST(Interfaces, ReachabilityOf) {
    using K = InterfaceKind;
    using R = NetworkReachability;
    struct Case {
        const char* name;
        std::vector<NetworkInterface> list;
        R expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, R::None},
        {"loopback only", {Iface("lo", K::Other, {{"127.0.0.1", false}}, true, true)}, R::None},
        {"wifi down", {Iface("wlan0", K::Wifi, {{"192.168.1.5"}}, false)}, R::None},
        {"wifi without address", {Iface("wlan0", K::Wifi, {})}, R::None},
        {"wifi with link-local only", {Iface("wlan0", K::Wifi, {kLinkLocal})}, R::None},
        {"wifi", {Iface("wlan0", K::Wifi, {{"192.168.1.5"}})}, R::LocalArea},
        {"ethernet", {Iface("eth0", K::Ethernet, {{"10.0.0.2"}})}, R::LocalArea},
        {"mobile data", {Iface("rmnet0", K::Other, {{"100.64.0.1"}})}, R::Carrier},
        {"mobile and wifi",
         {Iface("rmnet0", K::Other, {{"100.64.0.1"}}), Iface("wlan0", K::Wifi, {{"192.168.1.5"}})},
         R::LocalArea},
    };
    for (const auto& c : cases) EXPECT_EQ(ReachabilityOf(c.list), c.expected) << c.name;
}

TEST(Interfaces, ThisMachineListsItsLoopback) {
    auto list = ListInterfaces();
    // The loopback is found by its flag, as its name differs between systems.
    auto lo = std::find_if(list.begin(), list.end(), [](const auto& i) { return i.Loopback; });
    ASSERT_NE(lo, list.end());
    EXPECT_TRUE(lo->Up);
    // An assertion, because front() on an empty list is undefined.
    ASSERT_FALSE(lo->Addresses.empty());
    EXPECT_EQ(lo->Addresses.front().Text, "127.0.0.1");
    EXPECT_FALSE(lo->Addresses.front().DnsEligible);
    // The real functions agree with the pure ones on the same list.
    EXPECT_EQ(ReachabilityOf(list) == NetworkReachability::LocalArea, IsWifi());
    // On a machine without a network the result is empty, which passes as well.
    EXPECT_NE(ChooseLocalAddress(list), "127.0.0.1");
}

} // namespace
} // namespace skv::net
