#include "desktop/LiteralToolTip.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include "tests/support/QtEventLoop.h"

using korvane::desktop::literalToolTip;

// Read back as Qt reads a tool tip: the text a person sees is the text given.
TEST(LiteralToolTip, TextThatLooksLikeMarkupIsShownAsWritten) {
  korvane::test::qtApp();
  for (const QString& text : {QStringLiteral("/home/u/<b>bold</b>"), QStringLiteral("a & b &amp; c"),
                             QStringLiteral("/x/<img src=/etc/passwd>"), QStringLiteral("two  spaces"),
                             QStringLiteral("/tmp/caf\\xE9")}) {
    SCOPED_TRACE(text.toStdString());
    const QString tip = literalToolTip(text);
    ASSERT_TRUE(Qt::mightBeRichText(tip));  // so Qt takes the escaped form, never the raw one
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), text);
  }
  EXPECT_TRUE(literalToolTip(QString()).isEmpty());
}
