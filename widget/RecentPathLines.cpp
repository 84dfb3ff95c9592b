/*
 * Collects matching lines from the end of the log, then reverses them.
 */
#include "widget/RecentPathLines.h"

#include "widget/FileReader.h"
#include "widget/Utf8Text.h"

#include <vector>

namespace korvane::widget {

std::string recentPathLines(FileReader& reader, std::size_t limit) {
  std::vector<std::string> newestFirst;
  while (newestFirst.size() < limit) {
    auto line = reader.readRawLineBackwards();
    if (!line) break;
    // Skipped lines do not count towards limit, so reading may go back well beyond the last few
    // lines.
    if (line->size() <= 1 || (*line)[0] != '/') continue;
    newestFirst.push_back(utf8::withReplacements(*line));
  }
  std::string text;
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
    text += *it;
    text += '\n';
  }
  return text;
}

}  // namespace korvane::widget
