/*
 * Tests the alert double itself: answers in queue order, sheets held open, and the two misuses
 * that must fail a test. The misuse cases catch the expected failure with gtest's own macros, so
 * they pass when the double complains.
 */
#include "tests/support/ScriptedAlerts.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>

using namespace korvane;
using desktop::Alert;

namespace {
const Alert kQuestion{"Really scan USB?", "It holds 2 GB.", "Yes", std::string("No"), std::string("Never")};
}

TEST(ScriptedAlerts, AnswersFromItsQueueAndRecordsWhatWasShown) {
  test::ScriptedAlerts alerts;
  alerts.answerNext(desktop::alert_result::kAlternate);
  alerts.answerNext(desktop::alert_result::kOther);
  // 99 is not an answer used here, so it would show that the callback never ran.
  int sheetAnswer = 99;
  EXPECT_EQ(alerts.runModal(kQuestion), 0);
  alerts.beginSheet({"second", "", "OK", std::nullopt, std::nullopt}, [&](int r) { sheetAnswer = r; });
  // The second queued answer, kOther, is -1; the modal alert above already took kAlternate, which
  // is 0.
  EXPECT_EQ(sheetAnswer, -1);
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(alerts.shown()[0].title, "Really scan USB?");
  EXPECT_EQ(alerts.shown()[1].title, "second");
}

TEST(ScriptedAlerts, HeldSheetsWaitForTheTestsAnswer) {
  test::ScriptedAlerts alerts;
  alerts.holdSheets();
  std::optional<int> answer;
  alerts.beginSheet(kQuestion, [&](int r) { answer = r; });
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(alerts.heldSheets(), 1u);
  EXPECT_TRUE(alerts.answerHeldSheet(desktop::alert_result::kDefault));
  EXPECT_EQ(answer, 1);
  // The only held sheet has been answered, so there is none left.
  EXPECT_FALSE(alerts.answerHeldSheet(0));
}

TEST(ScriptedAlerts, AnUnscriptedAlertFailsTheTestAndIsNotAnsweredWithTheDefault) {
  int result = 99;
  EXPECT_NONFATAL_FAILURE(
      {
        test::ScriptedAlerts alerts;
        result = alerts.runModal(kQuestion);
      },
      "unscripted alert: \"Really scan USB?\"");
  EXPECT_EQ(result, desktop::alert_result::kAlternate);
}

TEST(ScriptedAlerts, AnAnswerNeverAskedForFailsTheTest) {
  // The complaint comes from the destructor, so the alerts object must be created and destroyed
  // inside this block.
  EXPECT_NONFATAL_FAILURE(
      {
        test::ScriptedAlerts alerts;
        alerts.answerNext(1);
      },
      "never asked for");
}
