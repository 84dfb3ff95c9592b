/*
 * Writes a rotation's plan as a few lines of text and reads it back strictly. text() and parse()
 * must stay in step: the same header, the same order of fields, and a closing word that marks the
 * text as complete. parse() gives nothing at the first mismatch, and finishInterruptedRotation()
 * then removes the journal.
 */
#include "platform/logs/RotationJournal.h"

#include <sstream>

namespace korvane::logs {
namespace {

constexpr std::string_view kHeader = "korvane log rotation 1";

std::string identityText(const FileIdentity& id) {
  return std::to_string(static_cast<unsigned long long>(id.device)) + " " +
         std::to_string(static_cast<unsigned long long>(id.inode));
}

bool readIdentity(std::istringstream& in, FileIdentity& id) {
  unsigned long long device = 0, inode = 0;
  if (!(in >> device >> inode)) return false;
  id.device = static_cast<dev_t>(device);
  id.inode = static_cast<ino_t>(inode);
  return true;
}

// The suffix becomes part of a file name in rollForward(), so a slash or a dot is refused;
// createTemporary() makes 12 letters and digits.
bool plainSuffix(const std::string& suffix) {
  if (suffix.empty() || suffix.size() > 32) return false;
  for (char c : suffix)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

// Below the header come lines such as "log 2049 131 6000", "archive aB3dE5gH7jK9 2049 140", "older
// 2049 120", "older -" and "end".
std::string RotationJournal::text() const {
  std::string out(kHeader);
  out += "\nlog " + identityText(log) + " " + std::to_string(archivedBytes);
  out += "\narchive " + archiveSuffix + " " + identityText(archive);
  for (const auto& older : olderArchives) out += older ? "\nolder " + identityText(*older) : "\nolder -";
  out += "\nend\n";
  return out;
}

std::optional<RotationJournal> RotationJournal::parse(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  RotationJournal journal;
  std::string word;
  unsigned long long bytes = 0;
  if (!(in >> word) || word != "log" || !readIdentity(in, journal.log) || !(in >> bytes)) return std::nullopt;
  journal.archivedBytes = bytes;
  if (!(in >> word) || word != "archive" || !(in >> journal.archiveSuffix) || !plainSuffix(journal.archiveSuffix) ||
      !readIdentity(in, journal.archive))
    return std::nullopt;
  while (in >> word && word == "older") {
    std::string first;
    if (!(in >> first)) return std::nullopt;
    if (first == "-") {
      // An empty entry holds the place, since the position in the list is the generation.
      journal.olderArchives.emplace_back();
      continue;
    }
    std::istringstream rest(first + " ");
    unsigned long long device = 0, inode = 0;
    if (!(rest >> device) || !(in >> inode)) return std::nullopt;
    journal.olderArchives.push_back(FileIdentity{static_cast<dev_t>(device), static_cast<ino_t>(inode)});
  }
  // A journal cut short never ends in "end": it was written whole or not at all.
  if (word != "end") return std::nullopt;
  return journal;
}

}  // namespace korvane::logs
