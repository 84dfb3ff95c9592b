#pragma once
// The real main window offscreen, in a home folder of its own, with an empty
// source list and no engine to find (start-up never passes).
#include <QObject>
#include <QString>
#include <gtest/gtest.h>

#include <memory>

#include "app/AppComposition.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TempDir.h"

namespace korvane::test {

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture();

  std::unique_ptr<app::AppComposition> compose();
  // With an engine of the test's and the disclaimer accepted, launched until start-up has passed.
  std::unique_ptr<app::AppComposition> composeRunning();

  TempDir dir_;
  ScopedEnv config_;
  ScopedEnv state_;
  ScopedEnv data_;
  std::unique_ptr<TestEngine> engine_;
};

// The accessible name assistive technology reads for object.
QString accessibleName(QObject* object);

}  // namespace korvane::test
