#pragma once
// A tool tip that shows its text exactly. Qt reads a tool tip that merely
// looks like markup ("<b>x</b>", a file name, say) as rich text; rich text
// with everything escaped is the one form shown as written. Long paths keep
// their spacing and still wrap.
#include <QString>

namespace korvane::desktop {

QString literalToolTip(const QString& text);

}  // namespace korvane::desktop
