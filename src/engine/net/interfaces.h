// The device's network interfaces and how it reaches the network.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skv::net {

enum class InterfaceKind { Ethernet, Wifi, Other };

struct Ipv4Address {
    std::string Text;        // dotted
    bool DnsEligible = true; // false for link-local (169.254/16) and loopback addresses
};

struct NetworkInterface {
    std::string Name;
    bool Up = false; // administratively up and with a carrier
    bool Loopback = false;
    InterfaceKind Kind = InterfaceKind::Other;
    std::vector<Ipv4Address> Addresses; // unicast IPv4, in the system's order
};

enum class NetworkReachability { None, LocalArea, Carrier };

// The interfaces in the system's index order. Empty when they cannot be read.
std::vector<NetworkInterface> ListInterfaces();

// The private IPv4 address to announce to squad mates: skipping interfaces
// that are down or loopback, the first DNS-eligible address of an Ethernet or
// Wi-Fi interface, else the last such address of any other interface, else "".
std::string ChooseLocalAddress(const std::vector<NetworkInterface>& interfaces);

// None without any up, non-loopback interface holding an address; LocalArea
// when an Ethernet or Wi-Fi interface holds one; Carrier otherwise (mobile
// data, tunnels, point-to-point links).
NetworkReachability ReachabilityOf(const std::vector<NetworkInterface>& interfaces);

// The same, for this device now.
NetworkReachability Reachability();
// True when the device reaches the network through a local-area link.
bool IsWifi();

// "a.b.c.d" with four parts of 0-255 (what a peer list or a claimed endpoint may hold).
bool IsDottedIpv4(std::string_view text);

} // namespace skv::net
