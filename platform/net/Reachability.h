#pragma once
// Whether the network can be reached at all: a usable default route exists in
// the kernel's IPv4 or IPv6 routing table. The tables are read from the files
// the kernel offers (/proc/net/route, /proc/net/ipv6_route); tests name others.
#include <optional>
#include <string>

namespace korvane::net {

class Reachability {
 public:
  Reachability();
  Reachability(std::string ipv4RouteTable, std::string ipv6RouteTable);

  // True when either table holds a default route that is up, is not a reject
  // ("unreachable") route and does not go through the loopback device; false
  // when neither does; none when neither table could be read.
  std::optional<bool> hasDefaultRoute() const;

 private:
  std::string ipv4RouteTable_;
  std::string ipv6RouteTable_;
};

}  // namespace korvane::net
