#include "desktop/LiteralToolTip.h"

namespace korvane::desktop {

QString literalToolTip(const QString& text) {
  if (text.isEmpty()) return text;  // no tip at all, not an empty paragraph
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

}  // namespace korvane::desktop
