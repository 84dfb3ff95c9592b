/*
 * Gives Reachability route tables in the text form of the Linux kernel and checks whether it finds
 * a usable default route. Each case writes its tables into a folder and passes their paths in,
 * while the last test reads this machine's own. The answer is true, false, or nullopt when neither
 * table exists.
 */
#include "platform/net/Reachability.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

const char* kIpv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask are both zero, which matches every address. Flags are hexadecimal bits:
// 0003 is up (1) plus gateway (2).
const char* kIpv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
// The mask is stored low byte first, so 00FFFFFF covers 24 bits and this is no default route.
const char* kIpv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
// The second column is the prefix length; 00 after a zero destination makes this the default.
const char* kIpv6Default =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fd000000000000000000000000000001 "
    "00000400 00000002 00000000 00000003     eth0\n";
// The prefix length is hexadecimal too: 40 means 64 bits.
const char* kIpv6Subnet =
    "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "00000100 00000002 00000000 00000001     eth0\n";
// The kernel's own "unreachable" default route on the loopback device.
const char* kIpv6Unreachable =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";

struct Case {
  const char* name;
  std::optional<std::string> ipv4;  // none: the file is missing
  std::optional<std::string> ipv6;
  std::optional<bool> expected;
};

}  // namespace

TEST(Reachability, DefaultRouteInEitherTable) {
  const std::string header = kIpv4Header;
  // Most refused defaults differ from a good one in a telling field: flags 0002 lack the up bit,
  // 0201 carries the reject bit 0200, and mask 000000FF narrows the route. One readable table is
  // enough for an answer of false.
  const Case cases[] = {
      {"v4 default", header + kIpv4Subnet + kIpv4Default, std::string(kIpv6Subnet), true},
      {"v6 default only", header + kIpv4Subnet, std::string(kIpv6Subnet) + kIpv6Default, true},
      {"v6 default, no v4 table", std::nullopt, std::string(kIpv6Default), true},
      {"subnets only", header + kIpv4Subnet, std::string(kIpv6Subnet), false},
      {"only the unreachable v6 default", header, std::string(kIpv6Unreachable), false},
      {"v4 default that is down", header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
       std::string(""), false},
      {"v4 reject default", header + "eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", std::string(""),
       false},
      {"v4 default over loopback", header + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt,
       false},
      {"v4 zero destination with a mask", header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n",
       std::nullopt, false},
      {"damaged lines", header + "eth0 zz\n\n" + "eth0\tGG000000\t0\t0003\t0\t0\t0\t00000000\n",
       std::string("garbage line\n"), false},
      {"no tables at all", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a table meant to be missing is not left over from the case
    // before.
    test::TempDir dir;
    if (c.ipv4) test::writeFile(dir / "route", *c.ipv4);
    if (c.ipv6) test::writeFile(dir / "ipv6_route", *c.ipv6);
    net::Reachability reachability(dir / "route", dir / "ipv6_route");
    EXPECT_EQ(reachability.hasDefaultRoute(), c.expected) << c.name;
  }
}

TEST(Reachability, ReadsTheKernelTables) {
  // Whatever this machine's routes are, the kernel's tables can be read.
  EXPECT_TRUE(net::Reachability().hasDefaultRoute().has_value());
}
