#pragma once
// Opens a file in the user's default application through xdg-open.
#include <string>

namespace korvane::widget {

// Starts xdg-open detached with the file as its one argument (never through a
// shell); false when it cannot be started. A path that is not valid UTF-8 is
// handed over as a percent-encoded file URL, so no byte of it is lost.
bool openWithXdgOpen(const std::string& absolutePath);

}  // namespace korvane::widget
