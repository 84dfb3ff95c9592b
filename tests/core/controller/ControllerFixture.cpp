/*
 * Sets up the surroundings a controller test needs and builds controllers over them. The
 * constructor writes the routing tables; environment() picks one of them by networkUp_ and points
 * the controller at the fixture's own alerts and notifier; makeUtils() adds the delegate and the
 * loop. Since these are members of the fixture, a controller has to be gone before the fixture is.
 */
#include "tests/core/controller/ControllerFixture.h"

#include "platform/prefs/UserDefaults.h"

namespace korvane::test {
namespace {

const char* kRouteHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask are both zero, which makes this the default route; flags 0003 mean up and
// through a gateway. Addresses are hexadecimal in little-endian order, so 010200C0 is 192.0.2.1.
const char* kDefaultRoute = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";

}  // namespace

ControllerFixture::ControllerFixture() : xdg_(dir_.path()) {
  makeFolder(dir_ / "routes");
  writeFile(dir_ / "routes/up", std::string(kRouteHeader) + kDefaultRoute);
  writeFile(dir_ / "routes/down", kRouteHeader);
  writeFile(dir_ / "routes/down6", "");
}

void ControllerFixture::TearDown() { EXPECT_FALSE(delegate_.offLoopThread) << "a callback came on another thread"; }

// networkUp_ is read on each call, so a test must clear it before makeUtils() to get a controller
// without a network.
core::KVUtils::Environment ControllerFixture::environment(const std::string& programIdentifier) {
  core::KVUtils::Environment env;
  env.programIdentifier = programIdentifier;
  env.application = {"korvane", "0.1.0"};
  env.alerts = &alerts_;
  env.notifier = &notifier_;
  env.reachability = networkUp_ ? net::Reachability(dir_ / "routes/up", dir_ / "routes/down6")
                                : net::Reachability(dir_ / "routes/down", dir_ / "routes/down6");
  env.systemVersionFile = dir_ / "no-SystemVersion.plist";
  env.systemCandidates = {{dir_ / "sys/one", dir_ / "sys/one/freshclam.log"}, {dir_ / "sys/two", dir_ / "sys/two.log"}};
  return env;
}

std::unique_ptr<core::KVUtils> ControllerFixture::makeUtils(const std::string& programIdentifier) {
  return std::make_unique<core::KVUtils>(delegate_, loop_, environment(programIdentifier));
}

void ControllerFixture::storeInDomain(const std::string& domain, const std::string& key, const plist::Value& value) {
  prefs::UserDefaults defaults(domain);
  defaults.set(key, value);
  // An empty result means the write succeeded; without this commit a controller made later would
  // not find the setting in the file.
  ASSERT_FALSE(defaults.synchronize().has_value());
}

std::optional<plist::Value> ControllerFixture::readFromDomain(const std::string& domain, const std::string& key) {
  // A store of its own, so nothing this process has cached answers for the file.
  prefs::UserDefaults defaults(domain, prefs::DomainStore::atFolder(dir_ / "config/korvane"));
  return defaults.object(key);
}

std::string ControllerFixture::fixtureEngine(const std::string& name, const std::string& versionLine) {
  const std::string prefix = dir_ / name;
  makeFolder(prefix + "/bin");
  makeFolder(prefix + "/sbin");
  // Scans use a signature of the prefix's own, as an engine with a version line's database would have some.
  makeFolder(prefix + "/share/clamav");
  writeFile(prefix + "/share/clamav/fixture.ndb", "Korvane.Fixture.Sig:0:*:4b4f5256414e452d464958545552452d5349470a\n");
  writeFile(prefix + "/bin/clamscan",
            "#!/bin/sh\nif [ \"$1\" = \"-V\" ]; then echo '" + versionLine +
                "'; exit 0; fi\nexec /usr/bin/clamscan --database='" + prefix + "/share/clamav' \"$@\"\n",
            0755);
  return prefix;
}

}  // namespace korvane::test
