/*
 * Turns held items of the quarantine folder into the rows the window shows, and rows into the text
 * Copy uses. Both rest on the optional found path: a row without one gets a placeholder from
 * place(), in the window and on the clipboard alike.
 */
#include "core/quarantine/QuarantineRows.h"

#include "platform/base/StringTable.h"
#include "platform/base/TextFormat.h"

namespace korvane::core {

QuarantineRow QuarantineRow::of(const HeldItem& item) {
  QuarantineRow row;
  row.name = item.name;
  row.heldPath = item.path;
  // Without a record foundPath stays unset and detection empty.
  if (item.record) {
    row.foundPath = item.record->foundPath;
    row.detection = item.record->detection;
  }
  row.held = item.held;
  row.size = item.size;
  row.isFolder = item.isFolder;
  return row;
}

std::string QuarantineRow::place() const {
  if (foundPath) return *foundPath;
  std::string unknown = strings::text("QUARANTINE_ORIGIN_UNKNOWN");
  // A missing translation falls back to English: "a.bin" gives "a.bin (origin unknown)".
  return text::format(unknown.empty() ? "%@ (origin unknown)" : unknown, {name});
}

std::string localDateText(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string copyTextOf(const std::vector<QuarantineRow>& rows) {
  std::string text;
  for (const QuarantineRow& row : rows)
    text += row.place() + "\t" + row.detection + "\t" + localDateText(row.held) + "\t" + std::to_string(row.size) +
            "\n";
  return text;
}

}  // namespace korvane::core
