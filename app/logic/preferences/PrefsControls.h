#pragma once
// The simple controls of the preferences panes as data: which key each one
// edits, what kind of value it holds and its label. The Qt side builds one
// widget per row and binds it through PrefsValues; the lists, the quarantine
// folder, the log buttons and the system profile are built by hand.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/preferences/PrefsPanes.h"
#include "platform/plist/PlistValue.h"

namespace korvane::prefs {
class EditSession;
}

namespace korvane::app {

enum class ControlKind {
  Check,      // a boolean
  Text,       // a text
  Kilobytes,  // an integer above 0
  DayCode,    // a day code of the schedules
  TimeOfDay,  // a date of which only the local hour and minute count
  Days,       // a number of days, 1 to 3650
};

struct PrefsControlRow {
  PrefsPane pane;
  ControlKind kind;
  const char* key;
  const char* labelKey;
};

namespace prefs_controls {

// Every simple control, pane by pane, in the order shown.
const std::vector<PrefsControlRow>& table();
std::vector<PrefsControlRow> controlsOf(PrefsPane pane);

// The day codes offered, in order, and their label keys.
struct DayChoice {
  std::int64_t code;
  const char* labelKey;
};
const std::vector<DayChoice>& dayChoices();
// The choice that shows a stored value: codes with the same meaning share one
// (4 and 12 and above: every day; 0 and below: never). None for a value that
// is no number (left as stored until the user picks one).
std::optional<std::size_t> dayChoiceIndexFor(const std::optional<plist::Value>& stored);

// A time of day written back: the stored date's local day (today when there
// is none) at hour:minute in the system's time zone.
plist::Date dateWithTimeOfDay(const std::optional<plist::Value>& stored, int hour, int minute);
// The local hour and minute of a stored date; none for any other value.
std::optional<std::pair<int, int>> timeOfDayOf(const std::optional<plist::Value>& stored);

}  // namespace prefs_controls
}  // namespace korvane::app
