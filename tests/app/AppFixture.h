#pragma once
// What the application's logic tests need: private XDG folders, a loop for
// the main thread, the real engine under a test prefix (its "-V" answered
// with a fixed version line, everything else the real clamscan), and an
// AppController over scripted views.
#include <memory>
#include <string>

#include "app/logic/AppController.h"
#include "platform/runloop/EventLoop.h"
#include "tests/app/ScriptedViews.h"
#include "tests/support/PrivateXdgHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

namespace korvane::test {

class AppFixture : public ::testing::Test {
 protected:
  static constexpr const char* kVersionLine = "ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026";
  static constexpr std::int64_t kBuild = 7;

  AppFixture();
  void TearDown() override;

  // The engine is stored as "PathToClamav"; the per-user and system candidates hold nothing.
  void installEngine();
  // A controller over the views; services may be adjusted before.
  app::AppController& makeController();
  // The same on another loop (one of virtual time).
  app::AppController& makeController(RunLoop& loop);
  void storeInDomain(const std::string& key, const plist::Value& value);
  std::optional<plist::Value> readFromDomain(const std::string& key);

  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return loop_.runUntil(predicate, timeout);
  }
  // Launches as the program does and waits for the first sheet or the end of start-up.
  void launch(bool altHeld = false);

  TempDir dir_;
  PrivateXdgHome xdg_;
  EventLoop loop_;
  ScriptedViews views_;
  ScriptedDesktop desktop_;
  app::AppController::Services services_;
  std::unique_ptr<TestEngine> engine_;
  std::unique_ptr<app::AppController> controller_;
  // false: the routing tables the controller reads hold no default route.
  bool networkUp_ = true;
};

}  // namespace korvane::test
