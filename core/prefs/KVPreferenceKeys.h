#pragma once
// The core names the shared keys as its own.
#include "platform/base/PreferenceKeys.h"

namespace korvane::core {
namespace keys = korvane::keys;
}  // namespace korvane::core
