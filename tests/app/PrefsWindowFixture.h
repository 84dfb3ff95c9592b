#pragma once
// The real preferences window offscreen, opened through the application, in a
// home, configuration and runtime folder of the test's own.
#include <QAccessible>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/AppComposition.h"
#include "app/qt/preferences/PrefsWindow.h"
#include "core/controller/KVUtils.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "platform/plist/PlistValue.h"
#include "platform/prefs/EditSession.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/support/PrivateXdgHome.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace korvane::test {

class PrefsWindowFixture : public ::testing::Test {
 protected:
  PrefsWindowFixture()
      : home_("HOME", dir_ / "home"),
        xdg_(dir_.path()),
        // No manager and no crontab here: a save leaves the schedules alone.
        path_("PATH", dir_ / "no-tools") {
    qtApp();
    strings::setProgramTable("korvane");
    makeFolder(dir_ / "home");
    app::AppComposition::Options options;
    options.buildNumber = 1;
    options.shortVersion = "0.1.0";
    options.systemCandidates = std::vector<core::KVUtils::Candidate>{{dir_ / "none", dir_ / "none.log"}};
    composition_ = std::make_unique<app::AppComposition>(options);
    composition_->controller().openPrefs();
    window_ = composition_->prefsWindow();
  }
  ~PrefsWindowFixture() override { composition_.reset(); }

  prefs::EditSession& session() { return composition_->controller().prefs().session(); }
  std::optional<plist::Value> stored(const std::string& key) const {
    return prefs::UserDefaults(identifiers::kApp, prefs::DomainStore::atFolder(dir_ / "config/korvane")).object(key);
  }
  template <class Widget>
  Widget* control(const char* objectName) const {
    return window_->findChild<Widget*>(QString::fromUtf8(objectName));
  }

  TempDir dir_;
  ScopedEnv home_;
  PrivateXdgHome xdg_;
  ScopedEnv path_;
  std::unique_ptr<app::AppComposition> composition_;
  app::PrefsWindow* window_ = nullptr;
};

// What a screen reader reads as the object's name.
inline QString accessibleName(QObject* object) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
  return face ? face->text(QAccessible::Name) : QString();
}

}  // namespace korvane::test
