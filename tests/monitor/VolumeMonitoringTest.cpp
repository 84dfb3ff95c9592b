// New volumes: the size rule, the question with "NEVER", "ignoredUUIDs" in
// the monitor's own domain, volumes read from a mountinfo file the test
// writes, and labels and mount points that are not what they should be.
#include "monitor/logic/volumes/VolumeMonitoring.h"

#include "monitor/logic/dispatch/Dispatcher.h"
#include "platform/base/PreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/fs/MountWatcher.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/DeadMount.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::monitor;
using desktop::alert_result::kAlternate;
using desktop::alert_result::kDefault;
using desktop::alert_result::kOther;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

fs::MountEvent mounted(std::string mountPoint, std::uint64_t total, std::uint64_t free,
                       std::optional<std::string> uuid = "0b2f8d3e-1c1a-4a47-9d3c-5f0c2e7b9a11",
                       std::string name = "USBSTICK") {
  fs::MountEvent event;
  event.volume.mountPoint = std::move(mountPoint);
  event.volume.totalBytes = total;
  event.volume.freeBytes = free;
  event.volume.uuid = std::move(uuid);
  event.volume.name = std::move(name);
  return event;
}

struct Volumes : ::testing::Test {
  Volumes() {
    strings::setProgramTable("korvane-sentry");
    test::makeFolder(temp / "USBSTICK");
    previousSink = systemlog::setSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~Volumes() override { systemlog::setSink(previousSink); }

  void mount(const fs::MountEvent& event) {
    ASSERT_TRUE(mounts.handler) << "not subscribed";
    mounts.handler({event});
  }
  bool said(const std::string& text) const {
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  test::TempDir temp;
  test::ScriptedCore core;
  test::ScriptedAlerts alerts;
  test::ScriptedMounts mounts;
  std::vector<std::string> queued;
  VolumeMonitoring volumes{core, alerts, mounts, [this](const std::string& path) { queued.push_back(path); }};
  systemlog::Sink previousSink;
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(Volumes, SmallVolumesAreQueuedAtOnceAndLargerOrEmptyOnesAsked) {
  const std::string point = temp / "USBSTICK";
  const struct {
    std::uint64_t total, free;
    bool asks;
  } rows[] = {
      {1000 * kMiB, 950 * kMiB, false},               // 50 MiB used
      {1000 * kMiB, 1000 * kMiB - 104857600, false},  // exactly 100 MiB used
      {1000 * kMiB, 1000 * kMiB - 104857601, true},   // one byte more
      {1000 * kMiB, 1000 * kMiB, true},               // freshly formatted: nothing used
      {0, 0, true},                                   // sizes unreadable
  };
  volumes.monitorForNewVolumes();
  for (const auto& row : rows) {
    queued.clear();
    const std::size_t asked = alerts.shown().size();
    if (row.asks) alerts.answerNext(kAlternate);
    mount(mounted(point, row.total, row.free));
    EXPECT_EQ(alerts.shown().size() - asked, row.asks ? 1u : 0u) << row.total << " " << row.free;
    EXPECT_EQ(queued, row.asks ? std::vector<std::string>{} : std::vector<std::string>{point});
  }
}

TEST_F(Volumes, TheQuestionsAnswersDecide) {
  const std::string point = temp / "USBSTICK";
  volumes.monitorForNewVolumes();

  alerts.answerNext(kDefault);
  mount(mounted(point, 1000 * kMiB, 100 * kMiB));
  const desktop::Alert& question = alerts.shown().back();
  EXPECT_EQ(question.title, strings::text("REALLY_SCAN"));
  EXPECT_NE(question.message.find("USBSTICK"), std::string::npos);
  EXPECT_EQ(question.defaultButton, strings::text("YES"));
  EXPECT_EQ(question.alternateButton, strings::text("NO"));
  EXPECT_EQ(question.otherButton, strings::text("NEVER"));
  EXPECT_EQ(queued, std::vector<std::string>{point});

  alerts.answerNext(kAlternate);
  mount(mounted(point, 1000 * kMiB, 100 * kMiB));
  EXPECT_EQ(queued.size(), 1u);
  EXPECT_TRUE(core.ownPrefs.empty());
}

TEST_F(Volumes, EscapeNeitherScansNorIgnoresTheVolume) {
  const std::string point = temp / "USBSTICK";
  volumes.monitorForNewVolumes();
  alerts.escapeNext();
  mount(mounted(point, 1000 * kMiB, 100 * kMiB));
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(core.ownPrefs.empty());
  alerts.escapeNext();  // asked again at the next mount
  mount(mounted(point, 1000 * kMiB, 100 * kMiB));
  EXPECT_EQ(alerts.shown().size(), 2u);
}

TEST_F(Volumes, OnlyRealNewVolumesCount) {
  VolumeMonitoring rules{core, alerts, mounts, [](const std::string&) {}, "/home/u"};
  const struct {
    const char* mountPoint;
    bool repeated, hidden, counts;
  } rows[] = {
      {"/media/u/STICK", false, false, true},
      {"/var/lib/docker/overlay2/1f2e/merged", false, false, false},  // a container's start
      {"/var/lib/docker/containers/1f2e/mounts/shm", false, false, false},
      {"/var/lib/containers/storage/overlay/9a/merged", false, false, false},
      {"/home/u/.local/share/containers/storage/overlay/9a/merged", false, false, false},  // rootless
      {"/var/lib/dockerish", false, false, true},  // only the runtimes' own folders
      {"/srv/bound", true, false, false},          // a bind mount of what is mounted
      {"/proc/sys/fs/binfmt_misc", false, true, false},
  };
  for (const auto& row : rows) {
    fs::Volume volume = mounted(row.mountPoint, 1000 * kMiB, 100 * kMiB).volume;
    volume.repeatsAMount = row.repeated;
    volume.hidden = row.hidden;
    EXPECT_EQ(rules.isNewVolume(volume), row.counts) << row.mountPoint;
  }

  // A container start: an overlay and a tmpfs, and no question.
  volumes.monitorForNewVolumes();
  mount(mounted("/var/lib/docker/overlay2/1f2e/merged", 0, 0, std::nullopt, "merged"));
  mount(mounted("/var/lib/docker/containers/1f2e/mounts/shm", 64 * kMiB, 64 * kMiB, std::nullopt, "shm"));
  fs::MountEvent bound = mounted(temp / "USBSTICK", 1000 * kMiB, 100 * kMiB);
  bound.volume.repeatsAMount = true;
  mount(bound);
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_TRUE(queued.empty());
}

TEST_F(Volumes, NeverIsRememberedByUuidInTheMonitorsOwnDomain) {
  const std::string point = temp / "USBSTICK";
  core.ownPrefs[keys::kIgnoredUUIDs] = plist::Dictionary{{"1111-2222", plist::Value("Old Disk")}};
  volumes.monitorForNewVolumes();
  alerts.answerNext(kOther);
  mount(mounted(point, 1000 * kMiB, 100 * kMiB));
  EXPECT_TRUE(queued.empty());
  const plist::Value& ignored = core.ownPrefs.at(keys::kIgnoredUUIDs);
  EXPECT_EQ(ignored,
            (plist::Value(plist::Dictionary{{"1111-2222", plist::Value("Old Disk")},
                                            {"0b2f8d3e-1c1a-4a47-9d3c-5f0c2e7b9a11", plist::Value("USBSTICK")}})));

  // Mounted again, small or large: neither asked nor scanned, and said.
  mount(mounted(point, 1000 * kMiB, 100 * kMiB));
  mount(mounted(point, 1000 * kMiB, 990 * kMiB));
  EXPECT_EQ(alerts.shown().size(), 1u);
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(said("ignoring volume 0b2f8d3e-1c1a-4a47-9d3c-5f0c2e7b9a11"));
}

TEST_F(Volumes, WithoutAUuidThereIsNoNeverAndNothingIsIgnored) {
  core.ownPrefs[keys::kIgnoredUUIDs] = plist::Dictionary{{"", plist::Value("odd")}};
  volumes.monitorForNewVolumes();
  alerts.answerNext(kAlternate);
  mount(mounted(temp / "USBSTICK", 1000 * kMiB, 100 * kMiB, std::nullopt));
  EXPECT_FALSE(alerts.shown().back().otherButton.has_value());
  EXPECT_FALSE(said("ignoring volume"));
}

TEST_F(Volumes, ALabelWithLineBreaksOrBytesThatAreNoTextIsShownAndStoredReadable) {
  volumes.monitorForNewVolumes();
  alerts.answerNext(kOther);
  mount(mounted(temp / "USBSTICK", 1000 * kMiB, 100 * kMiB, "abcd-0001", "ab\ncd\xff"));
  EXPECT_NE(alerts.shown().back().message.find("ab\\ncd\\xFF"), std::string::npos) << alerts.shown().back().message;
  const plist::Value* name = core.ownPrefs.at(keys::kIgnoredUUIDs).find("abcd-0001");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name->string(), "ab\\ncd\\xFF");
}

TEST_F(Volumes, AMountPointGoneBeforeItIsReadIsSaidNotAsked) {
  volumes.monitorForNewVolumes();
  fs::Volume measured;
  measured.mountPoint = temp / "gone";
  fs::VolumeInfo::measure(measured);  // as the describer does, off the loop's thread
  EXPECT_TRUE(measured.gone);
  fs::MountEvent event = mounted(temp / "gone", 0, 0);
  event.volume.gone = measured.gone;
  mount(event);
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(said("was gone before it could be read"));
}

TEST_F(Volumes, UnmountsAndHiddenMountsChangeNothing) {
  volumes.monitorForNewVolumes();
  fs::MountEvent gone = mounted(temp / "USBSTICK", 1000 * kMiB, 950 * kMiB);
  gone.kind = fs::MountEvent::Kind::Unmounted;
  fs::MountEvent hidden = mounted("/run/user/1000/doc", 1000 * kMiB, 950 * kMiB);
  hidden.volume.hidden = true;
  mounts.handler({gone, hidden});
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(Volumes, SubscribingTwiceKeepsOneSubscriptionUntilStopped) {
  volumes.monitorForNewVolumes();
  volumes.monitorForNewVolumes();  // watching restarted after a wake
  EXPECT_EQ(mounts.subscriptions, 1);
  volumes.stopMonitoring();
  EXPECT_FALSE(mounts.handler);
  volumes.monitorForNewVolumes();
  EXPECT_EQ(mounts.subscriptions, 2);
}

// A modal question runs a nested loop, where the next mount can arrive: it waits for its turn.
class ReentrantAlerts final : public desktop::Alerts {
 public:
  int runModal(const desktop::Alert& alert) override {
    shown.push_back(alert.message);
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (whileOpen) std::exchange(whileOpen, nullptr)();
    --depth;
    return desktop::alert_result::kAlternate;
  }
  void beginSheet(const desktop::Alert&, Answer) override {}
  std::function<void()> whileOpen;
  std::vector<std::string> shown;
  int depth = 0, maxDepth = 0;
};

TEST_F(Volumes, AMountDuringAnOpenQuestionIsAskedAfterIt) {
  ReentrantAlerts reentrant;
  VolumeMonitoring one(core, reentrant, mounts, [this](const std::string& path) { queued.push_back(path); });
  one.monitorForNewVolumes();
  test::makeFolder(temp / "SECOND");
  reentrant.whileOpen = [&] {
    mounts.handler({mounted(temp / "SECOND", 1000 * kMiB, 100 * kMiB, "2", "SECOND"),
                    mounted(temp / "SECOND", 1000 * kMiB, 990 * kMiB, "3", "SMALL")});
    EXPECT_TRUE(queued.empty());  // nothing handled while the first question is open
  };
  mounts.handler({mounted(temp / "USBSTICK", 1000 * kMiB, 100 * kMiB)});
  EXPECT_EQ(reentrant.maxDepth, 1);
  ASSERT_EQ(reentrant.shown.size(), 2u);
  EXPECT_NE(reentrant.shown[1].find("SECOND"), std::string::npos);
  EXPECT_EQ(queued, std::vector<std::string>{temp / "SECOND"});
}

// The watcher reads a mount table the test writes; the UUID comes from a
// folder laid out as udev's /dev/disk.
TEST_F(Volumes, AMountAddedToTheTableIsDescribedAndOffered) {
  const std::string table = temp / "mountinfo";
  const std::string base =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "25 22 0:5 / /proc rw shared:2 - proc proc rw\n";
  test::writeFile(table, base);
  test::makeFolder(temp / "disk/by-uuid");
  test::makeFolder(temp / "disk/by-label");
  ASSERT_EQ(symlink("/dev/null", (temp / "disk/by-uuid/5E1F-0A2B").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (temp / "disk/by-label/My\\x20Stick").c_str()), 0);
  fs::MountWatcher watcher(table, temp / "disk");
  ASSERT_GE(watcher.fd(), 0) << watcher.error();

  // The mount point's name holds a blank, written as the kernel escapes it.
  test::makeFolder(temp / "My Stick");
  std::string escaped = temp / "My\\040Stick";
  test::writeFile(table, base + "40 22 8:17 / " + escaped + " rw,nosuid shared:9 - vfat /dev/null rw\n" +
                             "41 22 0:44 / /sys/fs/fuse/connections rw - fusectl fusectl rw\n");
  std::vector<fs::MountEvent> events;
  for (auto& event : watcher.takeChanges())
    if (!event.volume.hidden) events.push_back(event);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].volume.mountPoint, temp / "My Stick");
  EXPECT_EQ(events[0].volume.uuid, "5E1F-0A2B");
  EXPECT_EQ(events[0].volume.name, "My Stick");

  volumes.monitorForNewVolumes();
  const std::uint64_t used = events[0].volume.totalBytes - events[0].volume.freeBytes;
  const bool asks = used > VolumeMonitoring::kScanWithoutAskingUpTo || used == 0;
  if (asks) alerts.answerNext(kDefault);
  mounts.handler(events);
  EXPECT_EQ(queued, std::vector<std::string>{temp / "My Stick"});
}

// A volume that did not answer when it was described is asked about at once:
// looking at its mount point again would wait as long as the volume does.
TEST(VolumesOnADeadMount, AnUnansweredVolumeIsAskedAboutWithoutTouchingIt) {
  test::DeadFolder dead;  // first: it enters a mount namespace while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  strings::setProgramTable("korvane-sentry");
  test::ScriptedCore core;
  test::ScriptedAlerts alerts;
  test::ScriptedMounts mounts;
  std::vector<std::string> queued;
  VolumeMonitoring volumes{core, alerts, mounts, [&](const std::string& path) { queued.push_back(path); }};
  volumes.monitorForNewVolumes();
  fs::MountEvent event = mounted(dead.path(), 0, 0, std::nullopt, "net");
  event.volume.unanswered = true;
  alerts.answerNext(kDefault);
  auto handled = std::async(std::launch::async, [&] { mounts.handler({event}); });
  const bool returned = handled.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  dead.release();  // whatever still waits gets an error now
  handled.get();
  EXPECT_TRUE(returned) << "the volume question waited for the dead mount";
  EXPECT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(queued, std::vector<std::string>{dead.path()});
}

namespace {

struct NeverReady : DispatcherDelegate {
  bool readyToScan() override { return false; }
  void startScan() override {}
};

}  // namespace

// The user agrees to scan a volume whose server is gone: it reaches the
// dispatcher, whose size reads must not hold the monitor's thread. It is
// dropped and said; a file elsewhere settles meanwhile, and the volume is
// taken again once its file system answers.
TEST(VolumesOnADeadMount, AVolumeAgreedToWhileItsServerIsGoneNeverHoldsTheMonitor) {
  test::DeadFolder dead;  // first: it enters a mount namespace while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  strings::setProgramTable("korvane-sentry");
  test::TempDir temp;
  test::writeFile(temp / "elsewhere.txt", "x");
  std::mutex linesMutex;
  std::vector<std::string> lines;
  const auto previous = systemlog::setSink([&](std::string_view line) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
  });
  const auto said = [&](const std::string& text) {
    std::lock_guard lock(linesMutex);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  {
    test::VirtualTimeRunLoop loop;
    NeverReady delegate;
    Dispatcher dispatcher(delegate, loop, 300ms);
    test::ScriptedCore core;
    test::ScriptedAlerts alerts;
    test::ScriptedMounts mounts;
    VolumeMonitoring volumes{core, alerts, mounts, [&](const std::string& path) { dispatcher.addToWaitingList(path); }};
    volumes.monitorForNewVolumes();
    fs::MountEvent event = mounted(dead.path(), 0, 0, std::nullopt, "net");
    event.volume.unanswered = true;
    alerts.answerNext(kDefault);

    // On the loop's thread, as in the monitor: every step returns at once.
    auto steps = std::async(std::launch::async, [&] {
      mounts.handler({event});
      dispatcher.addToWaitingList(temp / "elsewhere.txt");
      for (int second = 0; second < 3; ++second) {
        loop.advance(1000ms);
        loop.runUntil([&] { return !dispatcher.measuring(); }, 10s);
      }
    });
    const bool returned = steps.wait_for(30s) == std::future_status::ready;
    if (!returned) dead.release();  // frees the waiting thread so that the test can end
    steps.get();
    ASSERT_TRUE(returned) << "the monitor's thread waited for the dead mount";
    EXPECT_EQ(dispatcher.readyList(), std::vector<std::string>{temp / "elsewhere.txt"});
    EXPECT_EQ(dispatcher.waitingList().count(dead.path()), 0u);
    EXPECT_TRUE(said("Not scanning " + dead.path() + ": its file system does not answer"));

    // Still stuck: refused at once, not read again.
    dispatcher.addToWaitingList(dead.path());
    EXPECT_EQ(dispatcher.waitingList().count(dead.path()), 0u);

    dead.release();  // the server answers (with an error) at last
    EXPECT_TRUE(loop.runUntil([&] {
      dispatcher.addToWaitingList(dead.path());
      return dispatcher.waitingList().count(dead.path()) > 0;
    }));
    loop.runUntil([&] { return !dispatcher.measuring(); });
  }
  systemlog::setSink(previous);
}
