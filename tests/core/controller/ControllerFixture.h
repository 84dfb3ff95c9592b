#pragma once
// What every controller test needs: private XDG folders, a loop for the main
// thread, routing tables with or without a default route, and a controller
// made over them.
#include <memory>
#include <string>

#include "core/controller/KVUtils.h"
#include "platform/runloop/EventLoop.h"
#include "tests/core/controller/ScriptedDelegate.h"
#include "tests/support/PrivateXdgHome.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace korvane::test {

class ControllerFixture : public ::testing::Test {
 protected:
  ControllerFixture();
  void TearDown() override;

  // A controller of the main application (or the monitor), whose system
  // candidates are folders of this test that hold nothing.
  std::unique_ptr<core::KVUtils> makeUtils(const std::string& programIdentifier = "org.korvane.Korvane");
  core::KVUtils::Environment environment(const std::string& programIdentifier);

  // Writes value under key straight into domain's file, as another program would.
  void storeInDomain(const std::string& domain, const std::string& key, const plist::Value& value);
  std::optional<plist::Value> readFromDomain(const std::string& domain, const std::string& key);

  // An engine prefix whose bin/clamscan answers "-V" with versionLine and runs
  // the system's clamscan for everything else; bin/freshclam and sbin/clamd
  // are left to the test.
  std::string fixtureEngine(const std::string& name, const std::string& versionLine);

  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return loop_.runUntil(predicate, timeout);
  }

  TempDir dir_;
  PrivateXdgHome xdg_;
  EventLoop loop_;
  ScriptedDelegate delegate_{loop_};
  ScriptedAlerts alerts_;
  RecordingNotifier notifier_;
  bool networkUp_ = true;
};

}  // namespace korvane::test
