#pragma once
// The quarantine folder the stored preferences name ("QuarantineFolder": a
// path, "~/..." included, or a folder record), as an absolute path.
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"

namespace korvane::core {

std::optional<std::string> storedQuarantineFolder(const std::optional<plist::Value>& stored);

}  // namespace korvane::core
