#pragma once
// The seven panes of the preferences window as data: the toolbar item of
// each (identifier, texts, image) and the title it gives the window; and the
// window frame a pane change asks for, with the top edge kept.
#include <array>
#include <string>
#include <string_view>

namespace korvane::app {

enum class PrefsPane { General, Quarantine, Exclude, Logging, Schedule, Sentry, Advanced };

struct PrefsPaneRow {
  PrefsPane pane;
  const char* identifier;  // the toolbar item's identifier
  const char* labelKey;
  const char* paletteLabelKey;
  const char* toolTipKey;
  const char* image;     // the image's name; the Qt side maps it to a theme icon
  const char* titleKey;  // the window title while the pane shows
};

namespace prefs_panes {

inline constexpr const char* kToolbarIdentifier = "Preferences Toolbar Identifier";

// In toolbar order: general, quarantine, exclusions, logs, schedules, monitor, advanced.
const std::array<PrefsPaneRow, 7>& table();
const PrefsPaneRow& rowOf(PrefsPane pane);
// The pane of a toolbar item; an unknown identifier picks the general pane.
const PrefsPaneRow& rowForIdentifier(std::string_view identifier);
// The window title: the title key's text, or "Preferences" when it has none.
std::string windowTitle(PrefsPane pane);

struct Frame {
  int x = 0;
  int y = 0;  // the top edge, as the screen counts (downwards)
  int width = 0;
  int height = 0;
  bool operator==(const Frame&) const = default;
};

// The window's new frame for a pane of paneWidth x paneHeight: the left and
// top edges kept, the pane's width, and the frame's height grown or shrunk by
// what the content changes (chrome = frame height minus content height).
Frame frameForPane(const Frame& window, int contentHeight, int paneWidth, int paneHeight);

}  // namespace prefs_panes
}  // namespace korvane::app
