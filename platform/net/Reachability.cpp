/*
 * Decides from the kernel's routing tables, without sending anything, whether a default route
 * exists. hasDefaultRoute() reads the IPv4 table first and the IPv6 one only if that gave no yes;
 * both readers go line by line and skip lines they cannot parse. A table that cannot be opened is
 * kept apart from one without a default route.
 */
#include "platform/net/Reachability.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace korvane::net {
namespace {

// Route flags of <linux/route.h>.
constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

// The whole text has to be a number: stoul stops at the first foreign character, so "00zz" uses 2
// of 4 characters and is refused.
bool parseHex(const std::string& text, unsigned long& value) {
  if (text.empty() || text.size() > 16) return false;
  std::size_t used = 0;
  try {
    value = std::stoul(text, &used, 16);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

// Flags 0003 pass; 0201 has the up bit but also the reject bit, and fails. A route through
// loopback leads nowhere outside.
bool isUsable(const std::string& device, unsigned long flags) {
  return (flags & kRouteUp) != 0 && (flags & kRouteReject) == 0 && device != "lo";
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, after a header line.
std::optional<bool> ipv4HasDefaultRoute(const std::string& table) {
  std::ifstream in(table);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, destination, gateway, flagsText, refCount, use, metric, mask;
    if (!(fields >> device >> destination >> gateway >> flagsText >> refCount >> use >> metric >> mask)) continue;
    unsigned long destinationValue = 1, maskValue = 1, flags = 0;
    if (!parseHex(destination, destinationValue) || !parseHex(mask, maskValue) || !parseHex(flagsText, flags)) continue;
    // The mask counts too: destination 0 with a mask other than 0 covers only part of the
    // addresses.
    if (destinationValue == 0 && maskValue == 0 && isUsable(device, flags)) return true;
  }
  return false;
}

// Destination, prefix length, source, source prefix length, next hop, metric,
// reference count, use count, flags, device; no header.
std::optional<bool> ipv6HasDefaultRoute(const std::string& table) {
  std::ifstream in(table);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string destination, prefixLength, source, sourceLength, nextHop, metric, refCount, use, flagsText, device;
    if (!(fields >> destination >> prefixLength >> source >> sourceLength >> nextHop >> metric >> refCount >> use >>
          flagsText >> device)) {
      continue;
    }
    unsigned long flags = 0;
    if (!parseHex(flagsText, flags)) continue;
    if (destination == std::string(32, '0') && prefixLength == "00" && isUsable(device, flags)) return true;
  }
  return false;
}

}  // namespace

Reachability::Reachability() : Reachability("/proc/net/route", "/proc/net/ipv6_route") {}

Reachability::Reachability(std::string ipv4RouteTable, std::string ipv6RouteTable)
    : ipv4RouteTable_(std::move(ipv4RouteTable)), ipv6RouteTable_(std::move(ipv6RouteTable)) {}

std::optional<bool> Reachability::hasDefaultRoute() const {
  const auto v4 = ipv4HasDefaultRoute(ipv4RouteTable_);
  if (v4.value_or(false)) return true;
  const auto v6 = ipv6HasDefaultRoute(ipv6RouteTable_);
  if (v6.value_or(false)) return true;
  // If one table is unreadable and the other has no default route, the answer is false; nothing is
  // returned only when neither could be read.
  if (!v4 && !v6) return std::nullopt;
  return false;
}

}  // namespace korvane::net
