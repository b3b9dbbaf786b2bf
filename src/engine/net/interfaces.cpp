// Interfaces from getifaddrs, their kind from sysfs.
#include "engine/net/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace skv::net {

namespace {

// Takes a snapshot of the system's interfaces and answers questions about it. ListInterfaces
// builds the list, asking KindOf once for each new name; ChooseLocalAddress and ReachabilityOf
// only read the list they are given, so they work on a made-up one too. Reachability and IsWifi
// take a fresh snapshot on each call and keep nothing between calls.
InterfaceKind KindOf(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path("/sys/class/net") / name;
    std::error_code ec;
    // Tested before the type file, because Wi-Fi interfaces report the Ethernet type as well. With
    // the error code a failed lookup counts as absent instead of throwing.
    if (std::filesystem::exists(dir / "wireless", ec) ||
        std::filesystem::exists(dir / "phy80211", ec)) {
        return InterfaceKind::Wifi;
    }
    std::ifstream typeFile(dir / "type");
    int type = -1;
    // Bridges and veth links are Ethernet-typed too; a container's uplink is
    // one, so they count as Ethernet.
    if (!(typeFile >> type) || type != ARPHRD_ETHER) return InterfaceKind::Other;
    return InterfaceKind::Ethernet;
}

bool LinkLocalOrLoopback(in_addr address) {
    uint32_t host = ntohl(address.s_addr);
    return (host >> 16) == 0xa9fe || (host >> 24) == 127;
}

} // namespace

std::vector<NetworkInterface> ListInterfaces() {
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return result;
    // getifaddrs gives an entry per address, so one name can come up several times and is merged
    // here. The returned reference holds only until the next push_back.
    auto find = [&](const std::string& name) -> NetworkInterface& {
        auto it =
            std::find_if(result.begin(), result.end(), [&](auto& i) { return i.Name == name; });
        if (it != result.end()) return *it;
        NetworkInterface added;
        added.Name = name;
        added.Kind = KindOf(name);
        result.push_back(std::move(added));
        return result.back();
    };
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        NetworkInterface& iface = find(entry->ifa_name);
        iface.Up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        iface.Loopback = entry->ifa_flags & IFF_LOOPBACK;
        // An interface without IPv4 stays in the list with no addresses, as it was added above.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        iface.Addresses.push_back({text, !LinkLocalOrLoopback(address)});
    }
    ::freeifaddrs(list);
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return ::if_nametoindex(a.Name.c_str()) < ::if_nametoindex(b.Name.c_str());
    });
    return result;
}

std::string ChooseLocalAddress(const std::vector<NetworkInterface>& interfaces) {
    std::string remembered;
    for (const auto& iface : interfaces) {
        if (!iface.Up || iface.Loopback) continue;
        for (const auto& address : iface.Addresses) {
            if (!address.DnsEligible) continue;
            if (iface.Kind == InterfaceKind::Ethernet || iface.Kind == InterfaceKind::Wifi)
                return address.Text;
            // Overwritten each time, so the last one wins, and the loop goes on because an
            // Ethernet or Wi-Fi address may still follow.
            remembered = address.Text;
        }
    }
    return remembered;
}

NetworkReachability ReachabilityOf(const std::vector<NetworkInterface>& interfaces) {
    bool carrier = false;
    for (const auto& iface : interfaces) {
        if (!iface.Up || iface.Loopback) continue;
        bool hasAddress = std::any_of(iface.Addresses.begin(), iface.Addresses.end(),
                                      [](const auto& a) { return a.DnsEligible; });
        if (!hasAddress) continue;
        // Ends the search at once, while another kind only sets the flag, so the order of
        // interfaces does not matter.
        if (iface.Kind != InterfaceKind::Other) return NetworkReachability::LocalArea;
        carrier = true;
    }
    return carrier ? NetworkReachability::Carrier : NetworkReachability::None;
}

NetworkReachability Reachability() { return ReachabilityOf(ListInterfaces()); }

// Also true on wired Ethernet, since LocalArea covers both kinds.
bool IsWifi() { return Reachability() == NetworkReachability::LocalArea; }

bool IsDottedIpv4(std::string_view text) {
    int parts = 0, digits = 0, value = 0;
    for (char ch : text) {
        if (ch == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = value = 0;
        } else if (ch >= '0' && ch <= '9') {
            value = value * 10 + (ch - '0');
            // Checked at each digit, so value never passes 999 and cannot overflow however long
            // the text is.
            if (++digits > 3 || value > 255) return false;
        } else {
            return false;
        }
    }
    // The last part has no dot after it: "1.2.3." fails on digits, "1.2.3.4.5" on parts.
    return parts == 3 && digits > 0;
}

} // namespace skv::net
