/*
 * Drives real QMessageBox windows through QtAlerts and checks the number that comes back for a
 * clicked button, for Escape and for closing the box. Sheets are answered from the test body after
 * beginSheet has returned, and the test then spins the event loop until the callback has stored
 * its result. Modal alerts block inside runModal, so their answer has to be queued beforehand.
 */
#include "desktop/QtAlerts.h"

#include "tests/support/QtEventLoop.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace korvane;
using desktop::Alert;

namespace {

// In order: title, informative text, then the default, alternate and other button, which answer 1,
// 0 and -1.
const Alert kThreeButtons{"Really scan USB?", "It holds 2 GB.", "Yes", std::string("No"), std::string("Never")};

// The label must match exactly. Callers click the result at once, so pass a text the box really
// has.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
  for (auto* button : box->buttons()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

}  // namespace

TEST(QtAlerts, SheetOnAWindowAnswersWithTheButtonsResult) {
  test::qtApp();
  struct Case {
    const char* button;
    int result;
  };
  for (const Case& c : {Case{"Yes", 1}, Case{"No", 0}, Case{"Never", -1}}) {
    QWidget window;
    window.show();
    desktop::QtAlerts alerts(&window);
    std::optional<int> answer;
    alerts.beginSheet(kThreeButtons, [&](int result) { answer = result; });
    // The box is looked up as a child of the window, so a fresh window per case keeps earlier
    // boxes out of the search.
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Really scan USB?");
    EXPECT_EQ(box->informativeText(), "It holds 2 GB.");
    EXPECT_EQ(box->buttons().size(), 3);
    EXPECT_EQ(box->defaultButton()->text(), "Yes");
    EXPECT_FALSE(answer.has_value());  // a sheet answers later
    buttonNamed(box, c.button)->click();
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, c.result) << c.button;
  }
}

TEST(QtAlerts, EscapeAndClosingGiveTheSafeAnswer) {
  test::qtApp();
  const auto no = std::optional<std::string>();
  // An alert can name its safe result in a last field. Without one the rows expect the alternate,
  // then the other, then the default: "No" with "Yes" as the other gives -1, and adding 1 at the
  // end turns that into 1.
  const struct {
    Alert alert;
    int result;
  } rows[] = {
      {kThreeButtons, 0},                                                           // the alternate
      {{"Only OK", "", "", no, no}, 1},                                             // the default, the only one
      {{"Move it?", "", "No", no, std::string("Yes")}, -1},                         // the other, as no alternate
      {{"Move it?", "", "No", no, std::string("Yes"), 1}, 1},                       // said: the default "No"
      {{"Quit?", "", "No", std::string("Yes"), no, 1}, 1},                          // said: the default "No"
      {{"Update?", "", "Now", std::string("Quit"), std::string("Later"), -1}, -1},  // said: the other
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.alert.safeAnswer(), row.result) << row.alert.title;
    for (bool closeIt : {false, true}) {
      desktop::QtAlerts alerts;
      // Queued before runModal because that call blocks; the timer fires in its event loop, while
      // the box is the active modal widget.
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (closeIt) {
          box->close();
        } else {
          QTest::keyClick(box, Qt::Key_Escape);
        }
      });
      EXPECT_EQ(alerts.runModal(row.alert), row.result) << row.alert.title << (closeIt ? " closed" : " Escape");
    }
    QWidget window;
    window.show();
    desktop::QtAlerts sheets(&window);
    std::optional<int> answer;
    sheets.beginSheet(row.alert, [&](int result) { answer = result; });
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return box->isVisible(); }));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, row.result) << row.alert.title << " as a sheet";
  }
}

TEST(QtAlerts, ModalAlertBlocksUntilAnswered) {
  test::qtApp();
  desktop::QtAlerts alerts;
  bool wasModal = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // Read while the box is still up, because runModal returns only once it is answered.
    wasModal = box->windowModality() == Qt::ApplicationModal;
    buttonNamed(box, "Never")->click();
  });
  EXPECT_EQ(alerts.runModal(kThreeButtons), -1);
  EXPECT_TRUE(wasModal);
}
