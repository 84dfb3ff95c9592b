#include "desktop/QtSystemFeedback.h"

#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace korvane;

TEST(QtSystemFeedback, WithoutASoundServerEverythingIsSilentlyNothing) {
  test::qtApp();
  test::TempDir temp;
  // No PulseAudio or PipeWire socket can be found here.
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path());
  test::ScopedEnv pulse("PULSE_SERVER", std::string("unix:") + temp.path() + "/none");
  QWidget window;
  window.show();
  desktop::QtSystemFeedback feedback;
  feedback.beep();
  feedback.requestAttention();
  EXPECT_FALSE(feedback.playCompletionSound());
  EXPECT_FALSE(feedback.playCompletionSound());  // and again, no state left broken
}
