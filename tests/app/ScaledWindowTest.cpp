// The main window and the customize dialog at 200 % scale: drawn at twice
// the pixels, with no control cut off.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <cstdlib>

#include "app/qt/MainToolbar.h"
#include "app/qt/MainWindow.h"
#include "app/qt/ToolbarCustomizeDialog.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/QtEventLoop.h"

using namespace korvane;

namespace {

// Before the test program's QApplication exists.
const bool kScaled = [] { return ::setenv("QT_SCALE_FACTOR", "2", 1) == 0; }();

using ScaledWindowTest = test::WindowFixture;

// Every visible button and one-line label of top is as large as its text needs and lies inside top.
void expectNothingCutOff(QWidget& top) {
  const QRect inside = top.rect();
  int checked = 0;
  for (QWidget* widget : top.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&top)) continue;
    auto* label = qobject_cast<QLabel*>(widget);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button && !(label && !label->wordWrap() && !label->text().isEmpty())) continue;
    if (widget->objectName() == QStringLiteral("statusLine")) continue;  // it elides by design
    ++checked;
    const QRect at(widget->mapTo(&top, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(inside.contains(at)) << widget->objectName().toStdString();
    EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << widget->objectName().toStdString();
    EXPECT_GE(widget->height(), widget->minimumSizeHint().height()) << widget->objectName().toStdString();
    if (button && !button->text().isEmpty()) {
      EXPECT_GE(widget->width(), widget->sizeHint().width()) << widget->objectName().toStdString();
    }
  }
  EXPECT_GT(checked, 3);
}

}  // namespace

TEST_F(ScaledWindowTest, TheMainWindowAtTwiceTheScaleShowsEveryControlWhole) {
  ASSERT_TRUE(kScaled);
  auto composition = compose();
  app::MainWindow& window = composition->window();
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
  EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), 2.0);
  expectNothingCutOff(window);
  // The toolbar's items all fit: its overflow button stays hidden.
  auto* more = window.toolbar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  EXPECT_TRUE(more == nullptr || !more->isVisible());
  // Icons are drawn from their vector sources at the doubled size.
  const QIcon icon = composition->toolbar().action(app::ToolbarItem::StartScan)->icon();
  const QPixmap pixmap = icon.pixmap(QSize(24, 24), 2.0);
  EXPECT_EQ(pixmap.size(), QSize(48, 48));
  EXPECT_EQ(window.grab().size(), window.size() * 2);
}

TEST_F(ScaledWindowTest, TheCustomizeDialogAtTwiceTheScaleShowsEveryControlWhole) {
  auto composition = compose();
  composition->window().show();
  composition->customizeToolbar();
  auto* dialog = composition->window().findChild<app::ToolbarCustomizeDialog*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return dialog->isVisible(); }));
  expectNothingCutOff(*dialog);
  dialog->reject();
}
