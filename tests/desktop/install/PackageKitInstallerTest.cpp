/*
 * Drives the installer over a private bus against a fake PackageKit in the same process. Client
 * and service share one Qt event loop, so nothing moves until spinUntil pumps it, and the tests
 * wait on the installer's callbacks rather than on return values. What the installer asked for is
 * read from the fake's call list, and what it achieved from the fake's package table. The fake has
 * to be registered before install() is called, except where its absence is the point.
 */
#include "desktop/install/PackageKitInstaller.h"

#include "tests/desktop/install/FakePackageKit.h"
#include "tests/desktop/install/PrivateBus.h"
#include "tests/support/QtEventLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace korvane;
using desktop::PackageKitInstaller;

namespace {

class PackageKitInstallerTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs on an empty address.
  void SetUp() override {
    test::qtApp();
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  }

  // Qt keeps connections by name for the whole process, so the counter runs on across tests: roles
  // become "packagekit-1", "client-2" and so on. Each name is noted for TearDown, which
  // disconnects before the bus member stops its daemon.
  QDBusConnection connection(const char* role) {
    static int serial = 0;
    const QString name = QStringLiteral("%1-%2").arg(QLatin1String(role)).arg(++serial);
    names << name;
    return bus.connect(name);
  }
  void TearDown() override {
    for (const auto& name : names) QDBusConnection::disconnectFromBus(name);
  }

  struct Outcome {
    std::optional<bool> ok;
    std::string error;
    std::vector<std::string> status;
  };
  // Turns the callback interface into a plain result. The optional tells "no answer yet" from
  // "answered false", which is what the wait depends on.
  Outcome install(PackageKitInstaller& installer, const std::vector<std::string>& packages) {
    Outcome outcome;
    installer.install(
        packages, [&](const std::string& line) { outcome.status.push_back(line); },
        [&](bool ok, const std::string& error) {
          outcome.ok = ok;
          outcome.error = error;
        });
    EXPECT_TRUE(test::spinUntil([&] { return outcome.ok.has_value(); }));
    return outcome;
  }

  test::PrivateBus bus;
  QStringList names;
};

}  // namespace

TEST_F(PackageKitInstallerTest, AvailableOnlyWhereTheServiceIsOnTheBus) {
  auto check = [](PackageKitInstaller& installer) {
    std::optional<bool> answer;
    installer.checkAvailable([&](bool available) { answer = available; });
    EXPECT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    return answer.value_or(false);
  };
  PackageKitInstaller client(PackageKitInstaller::busAt(bus.address()));
  // Nobody owns the PackageKit name yet. The same client is asked again once the fake is up and
  // must then say yes, so an earlier no must not stick.
  EXPECT_FALSE(check(client));
  {
    test::FakePackageKit packageKit(connection("packagekit"));
    ASSERT_TRUE(packageKit.registered());
    EXPECT_TRUE(check(client));
  }
  // A QDBusConnection made from a name under which nothing was opened is not connected; the answer
  // must still come, as false.
  PackageKitInstaller nowhere{QDBusConnection(QString())};
  EXPECT_FALSE(check(nowhere));
  // The connection behind busAt was not made by connection(), so TearDown does not know it and it
  // is dropped here by name.
  QDBusConnection::disconnectFromBus(QStringLiteral("korvane-packagekit ") + QString::fromStdString(bus.address()));
}

TEST_F(PackageKitInstallerTest, InstallsWhatIsMissingAndSkipsWhatIsThere) {
  test::FakePackageKit packageKit(connection("packagekit"));
  packageKit.packages = {{"clamav", false}, {"clamdscan", false}, {"clamav-daemon", true}};
  PackageKitInstaller installer(connection("client"));
  const auto outcome = install(installer, {"clamav", "clamdscan", "clamav-daemon"});
  ASSERT_TRUE(*outcome.ok) << outcome.error;
  // Looking up and installing take a transaction each. "clamav-daemon" is resolved like the
  // others, but it comes back as installed and so is left out of InstallPackages.
  EXPECT_EQ(packageKit.calls,
            (QStringList{"CreateTransaction", "Resolve clamav clamdscan clamav-daemon", "CreateTransaction",
                         "InstallPackages 2 clamav;1.0;amd64;debian clamdscan;1.0;amd64;debian"}));
  EXPECT_TRUE(packageKit.packages["clamav"] && packageKit.packages["clamdscan"]);
  EXPECT_TRUE(packageKit.hints.contains("interactive=true"));
  EXPECT_FALSE(outcome.status.empty());

  packageKit.calls.clear();
  // The first run set both table entries to true, so this one succeeds after Resolve without a
  // second transaction.
  const auto again = install(installer, {"clamav", "clamdscan"});
  EXPECT_TRUE(*again.ok) << again.error;
  EXPECT_EQ(packageKit.calls, (QStringList{"CreateTransaction", "Resolve clamav clamdscan"}));
}

TEST_F(PackageKitInstallerTest, UnknownPackagesAndARefusalAreErrors) {
  test::FakePackageKit packageKit(connection("packagekit"));
  packageKit.packages = {{"clamav", false}};
  PackageKitInstaller installer(connection("client"));
  // One unknown name stops the whole request: "clamav" could be installed, yet InstallPackages is
  // not called.
  auto outcome = install(installer, {"clamav", "clamav-freshclam"});
  EXPECT_FALSE(*outcome.ok);
  EXPECT_EQ(outcome.error, "no package source offers clamav-freshclam");
  EXPECT_FALSE(packageKit.calls.join(' ').contains("InstallPackages"));

  packageKit.refuseInstall = true;
  outcome = install(installer, {"clamav"});
  EXPECT_FALSE(*outcome.ok);
  EXPECT_EQ(outcome.error, "Not authorized to install packages");
  EXPECT_FALSE(packageKit.packages["clamav"]);
}

TEST_F(PackageKitInstallerTest, AServiceThatIsGoneIsAnErrorNotAWait) {
  PackageKitInstaller installer(connection("client"));
  const auto outcome = install(installer, {"clamav"});
  EXPECT_FALSE(*outcome.ok);
  EXPECT_NE(outcome.error.find("PackageKit did not start a transaction"), std::string::npos) << outcome.error;
}

TEST_F(PackageKitInstallerTest, AServiceThatStopsDuringTheInstallationEndsIt) {
  auto packageKit = std::make_unique<test::FakePackageKit>(connection("packagekit"));
  packageKit->packages = {{"clamav", false}};
  packageKit->holdInstall = true;
  PackageKitInstaller installer(connection("client"));
  std::optional<bool> ok;
  std::string error;
  installer.install({"clamav"}, {}, [&](bool done, const std::string& why) {
    ok = done;
    error = why;
  });
  // Wait until the install call has reached the fake; leaving the bus earlier would cut off the
  // lookup instead, which is a different stage.
  ASSERT_TRUE(test::spinUntil([&] { return packageKit->calls.join(' ').contains("InstallPackages"); }));
  EXPECT_TRUE(installer.isInstalling());
  // The destructor gives up the service name, but the connection itself stays open until TearDown,
  // so the name losing its owner is what the client has to notice.
  packageKit.reset();  // the service leaves the bus with its transaction unfinished
  ASSERT_TRUE(test::spinUntil([&] { return ok.has_value(); }));
  EXPECT_FALSE(*ok);
  EXPECT_EQ(error, "PackageKit stopped before the installation finished");
  EXPECT_FALSE(installer.isInstalling());
}
