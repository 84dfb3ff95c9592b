/*
 * Keeps window tests away from the user's own settings: the XDG folders point into a temporary
 * folder, and preferences are stored there before a program is composed. Tests then take either a
 * program that finds no engine or a running one, for which an engine prefix and an accepted build
 * are stored first. Both use build number 1, which is why storing 1 is enough to skip the
 * disclaimer.
 */
#include "tests/app/WindowFixture.h"

#include <QAccessible>

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/support/QtEventLoop.h"

namespace korvane::test {

// The folder is created before the variables that point into it, and the preferences are opened
// only after those are set.
WindowFixture::WindowFixture()
    : config_("XDG_CONFIG_HOME", dir_ / "config"),
      state_("XDG_STATE_HOME", dir_ / "state"),
      data_("XDG_DATA_HOME", dir_ / "data") {
  qtApp();
  strings::setProgramTable("korvane");
  // An empty source list rather than the registered default places.
  prefs::UserDefaults defaults(identifiers::kApp);
  defaults.set(core::keys::kSourceContents, plist::Value(plist::Array{}));
  EXPECT_FALSE(defaults.synchronize().has_value());
}

std::unique_ptr<app::AppComposition> WindowFixture::compose() {
  app::AppComposition::Options options;
  options.buildNumber = 1;
  options.shortVersion = "0.1.0";
  // Neither path is created here, so an engine installed on the machine is not picked up.
  options.systemCandidates = std::vector<core::KVUtils::Candidate>{{dir_ / "none", dir_ / "none.log"}};
  return std::make_unique<app::AppComposition>(options);
}

std::unique_ptr<app::AppComposition> WindowFixture::composeRunning() {
  engine_ = std::make_unique<TestEngine>(dir_ / "engine");
  engine_->answerVersionWith(TestEngine::kVersionLine);
  prefs::UserDefaults defaults(identifiers::kApp);
  defaults.set(core::keys::kPathToClamav, plist::Value(engine_->prefix()));
  defaults.set(core::keys::kBuildNumber, plist::Value(std::int64_t{1}));
  // Written out before composing, so that the new program finds the engine and the build.
  EXPECT_FALSE(defaults.synchronize().has_value());
  auto composition = compose();
  composition->launch({}, false);
  EXPECT_TRUE(spinUntil([&] { return !composition->controller().startingUp(); }));
  return composition;
}

QString accessibleName(QObject* object) {
  // Qt returns null for objects without an accessible interface; these give an empty name.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
  return face ? face->text(QAccessible::Name) : QString();
}

}  // namespace korvane::test
