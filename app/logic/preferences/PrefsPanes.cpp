/*
 * Keeps the fixed description of the panes and answers the questions a pane change raises. A
 * toolbar identifier leads to a row through rowForIdentifier, and that row's pane leads through
 * rowOf to the window title. The frame calculation stands apart from the table and works on the
 * sizes passed in alone.
 */
#include "app/logic/preferences/PrefsPanes.h"

#include "platform/base/StringTable.h"

namespace korvane::app::prefs_panes {

const std::array<PrefsPaneRow, 7>& table() {
  // The rows must stand in the order of the PrefsPane enumerators, because rowOf uses the
  // enumerator's value as the index: Exclude is 2 and so must be the third row.
  static const std::array<PrefsPaneRow, 7> rows{{
      {PrefsPane::General, "General Preferences", "TOOLBAR_PREFS_GENERAL", "TOOLBAR_PREFS_GENERAL",
       "TOOLBAR_PREFS_GENERAL_TOOLTIP", "GeneralPreferences", "PREFS_GENERAL"},
      {PrefsPane::Quarantine, "Quarantine Preferences", "TOOLBAR_PREFS_QUARANTINE", "TOOLBAR_PREFS_Q_SETTINGS",
       "TOOLBAR_PREFS_QUARANTINE_TOOLTIP", "Quarantine", "PREFS_QUARANTINE"},
      {PrefsPane::Exclude, "Exclude Preferences", "TOOLBAR_PREFS_EXCLUDE", "TOOLBAR_PREFS_EXCLUDE",
       "TOOLBAR_PREFS_EXCLUDE_TOOLTIP", "Exclude", "PREFS_EXCLUDE"},
      {PrefsPane::Logging, "Logging Preferences", "TOOLBAR_PREFS_LOGS", "TOOLBAR_PREFS_LOGS",
       "TOOLBAR_PREFS_LOGS_TOOLTIP", "LogPrefs", "PREFS_LOGGING"},
      {PrefsPane::Schedule, "Schedule Preferences", "TOOLBAR_PREFS_SCHEDULE", "TOOLBAR_PREFS_SCHEDULE",
       "TOOLBAR_PREFS_SCHEDULE_TOOLTIP", "Schedule", "PREFS_SCHEDULE"},
      {PrefsPane::Sentry, "Korvane Sentry Preferences", "TOOLBAR_PREFS_SENTRY", "TOOLBAR_PREFS_SENTRY",
       "TOOLBAR_PREFS_SENTRY_TOOLTIP", "Sentry", "PREFS_SENTRY"},
      {PrefsPane::Advanced, "Advanced Preferences", "TOOLBAR_PREFS_ADVANCED", "TOOLBAR_PREFS_ADVANCED",
       "TOOLBAR_PREFS_ADVANCED_TOOLTIP", "AdvancedPref", "PREFS_ADVANCED"},
  }};
  return rows;
}

const PrefsPaneRow& rowOf(PrefsPane pane) { return table()[static_cast<std::size_t>(pane)]; }

const PrefsPaneRow& rowForIdentifier(std::string_view identifier) {
  for (const PrefsPaneRow& row : table()) {
    if (identifier == row.identifier) return row;
  }
  return rowOf(PrefsPane::General);
}

std::string windowTitle(PrefsPane pane) {
  std::string title = strings::text(rowOf(pane).titleKey);
  return title.empty() ? "Preferences" : title;
}

Frame frameForPane(const Frame& window, int contentHeight, int paneWidth, int paneHeight) {
  // Title bar and toolbar height carry over unchanged: a window 500 high with 400 of content has
  // 100 of chrome, so a pane of 700 x 300 gives a frame of 700 x 400.
  const int chrome = window.height - contentHeight;
  return Frame{window.x, window.y, paneWidth, paneHeight + chrome};
}

}  // namespace korvane::app::prefs_panes
