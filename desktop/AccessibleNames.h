#pragma once
// Names for the parts of controls that Qt leaves unnamed, so a screen reader
// never announces a bare "scroll bar" or "list": the scroll bars of scrolling
// controls ("Console, vertical scroll bar"), the popup lists of combo boxes
// ("Scan at: choices"), and the button a toolbar shows for items that do not
// fit. Call it once a window is built; it names only what has no name yet.
class QWidget;

namespace korvane::desktop {

void nameUnnamedParts(QWidget& window);

}  // namespace korvane::desktop
