#pragma once
// The monitor's login item (an XDG autostart entry on this platform).
#include <optional>
#include <string>

namespace korvane::app {

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Adds (or replaces) the item; none on success, else why not.
  virtual std::optional<std::string> add() = 0;
  // Removes ours; none on success, else why not.
  virtual std::optional<std::string> remove() = 0;
};

}  // namespace korvane::app
