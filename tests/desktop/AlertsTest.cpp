/*
 * Drives QtAlerts through real QMessageBox widgets, clicking or rejecting them in code and
 * checking the integer that comes back: 1 for the default button, 0 for the alternate, -1 for the
 * third. The sheet tests find the box among the window's children, answer it, then spin the event
 * loop until the callback has run. The modal test has to queue its click beforehand, because
 * runModal returns only with the answer.
 */
#include "desktop/QtAlerts.h"

#include "tests/support/QtEventLoop.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace korvane;
using desktop::Alert;

namespace {

const Alert kThreeButtons{"Really scan USB?", "It holds 2 GB.", "Yes", std::string("No"), std::string("Never")};

// Compares the whole visible label and gives nullptr when no button carries it; callers click the
// result directly, so pass a label the alert really has.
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

TEST(QtAlerts, EscapeChoosesTheAlternateOrElseTheDefault) {
  test::qtApp();
  QWidget window;
  window.show();
  desktop::QtAlerts alerts(&window);
  std::vector<int> answers;
  alerts.beginSheet(kThreeButtons, [&](int r) { answers.push_back(r); });
  // QDialog runs reject() for Escape, so this stands in for the key press. With an alternate
  // button present the answer is 0, the same as clicking "No".
  window.findChild<QMessageBox*>()->reject();
  ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 1; }));
  alerts.beginSheet({"Only OK", "", "", std::nullopt, std::nullopt}, [&](int r) { answers.push_back(r); });
  QMessageBox* box = nullptr;
  // Searching by text finds the second box even if the first is still a child of the window.
  for (auto* candidate : window.findChildren<QMessageBox*>()) {
    if (candidate->text() == "Only OK") box = candidate;
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->buttons().size(), 1);
  // The default title was passed empty, and the button reads "OK" instead.
  EXPECT_EQ(box->buttons()[0]->text(), "OK");
  box->reject();
  ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<int>{0, 1}));
}

TEST(QtAlerts, ModalAlertBlocksUntilAnswered) {
  test::qtApp();
  desktop::QtAlerts alerts;
  bool wasModal = false;
  // Queued before runModal because that call blocks: the zero timer fires inside the alert's own
  // event loop, once the box is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    wasModal = box->windowModality() == Qt::ApplicationModal;
    buttonNamed(box, "Never")->click();
  });
  EXPECT_EQ(alerts.runModal(kThreeButtons), -1);
  EXPECT_TRUE(wasModal);
}
