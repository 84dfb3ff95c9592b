#pragma once
// The defaults the core registers in every program that owns a KVUtils, and
// the initial values a reset to factory values restores.
#include "platform/plist/PlistValue.h"

namespace korvane::core {

// Built afresh at each call: the sample exclusions take their notes from the
// string table ("EXCLUDE_JPG", "EXCLUDE_FOO", "EXCLUDE_BAR") as it is now.
plist::Dictionary registeredDefaults();

// Only "sourceContents", with its registered default.
plist::Dictionary initialPreferenceValues();

}  // namespace korvane::core
