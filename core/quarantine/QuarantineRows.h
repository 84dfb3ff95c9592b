#pragma once
// What the Quarantine window shows of each held item, and the text Copy puts
// on the clipboard.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/infected/QuarantineVault.h"

namespace korvane::core {

struct QuarantineRow {
  enum class Check { NotChecked, Checking, StillDetected, NotDetected, Failed };

  std::string name;  // in the quarantine folder
  std::string heldPath;
  std::optional<std::string> foundPath;  // none: origin unknown
  std::string detection;                 // the recorded one, or Check Again's
  std::time_t held = 0;
  unsigned long long size = 0;
  bool isFolder = false;
  Check check = Check::NotChecked;
  std::string checkDetail;  // why a check failed

  static QuarantineRow of(const HeldItem& item);
  // The found place as the window shows it ("origin unknown" and the name without a record).
  std::string place() const;
  bool operator==(const QuarantineRow&) const = default;
};

// One line per row: place, detection, date (local, "YYYY-MM-DD hh:mm:ss") and size in bytes, tab-separated.
std::string copyTextOf(const std::vector<QuarantineRow>& rows);
std::string localDateText(std::time_t when);

}  // namespace korvane::core
