#pragma once
// The system profile a check for a new version may send with its request,
// only when the user has allowed it ("SelfUpdateSendSystemProfile", off by
// default): the program's version, the distribution, the kernel, the
// processor and its count, the memory in megabytes and the language. Nothing
// that names the user or the machine.
#include <string>
#include <vector>

#include "app/logic/startup/ApplicationUpdateCheck.h"

namespace korvane::app::system_profile {

inline constexpr const char* kSendSystemProfileKey = "SelfUpdateSendSystemProfile";

std::vector<FeedParameter> collect(const std::string& applicationVersion);

// The distribution's name from an os-release text (PRETTY_NAME, else NAME).
std::string distributionName(const std::string& osRelease);

}  // namespace korvane::app::system_profile
