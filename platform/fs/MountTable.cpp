/*
 * Reads a mountinfo table into entries and decides which mounts are internal to the system. read()
 * collects the whole text and hands it to parse(), which splits each line into views and copies
 * out the fields it keeps. Lines it cannot use are skipped one by one, so the others still count.
 * isHidden() is a separate test on an entry and does not filter what parse() returns.
 */
#include "platform/fs/MountTable.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::fs {
namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescapeOctal(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash without three octal digits after it is kept as it is. "\040" gives 4 * 8 = 32, a
    // space.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool octal = true;
      int value = 0;
      for (std::size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        if (c < '0' || c > '7') {
          octal = false;
          break;
        }
        value = value * 8 + (c - '0');
      }
      if (octal) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Splits before any unescaping, so an escaped space stays inside its field. Runs of spaces give no
// empty fields. The views point into line and must not outlive its text.
std::vector<std::string_view> splitSpaces(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    auto end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

bool toInt(std::string_view text, int& out) {
  if (text.empty()) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits is refused early. 2147483647 passes,
    // 2147483648 does not; signs and empty text fail too. out is written on success alone.
    if (value > 0x7fffffff) return false;
  }
  out = static_cast<int>(value);
  return true;
}

// The character after the prefix must end a path component: "/dev/shm" lies in "/dev", "/devices"
// does not.
bool startsWithFolder(const std::string& path, std::string_view folder) {
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::vector<MountEntry> MountTable::parse(std::string_view text) {
  std::vector<MountEntry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto fields = splitSpaces(text.substr(start, end - start));
    start = end + 1;
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // The number of optional fields varies, so the type and source are found from the "-". With
    // one optional field it stands at index 7, the type at 8 and the source at 9. A line without
    // "-" or without a source is skipped.
    if (fields.size() < 6 || separator + 2 >= fields.size()) continue;
    MountEntry entry;
    if (!toInt(fields[0], entry.id) || !toInt(fields[1], entry.parentId)) continue;
    entry.device = std::string(fields[2]);
    entry.root = unescapeOctal(fields[3]);
    entry.mountPoint = unescapeOctal(fields[4]);
    entry.fsType = unescapeOctal(fields[separator + 1]);
    entry.source = unescapeOctal(fields[separator + 2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<MountEntry> MountTable::read(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A table that cannot be opened looks the same to the caller as an empty one.
  if (fd < 0) return {};
  std::string text;
  std::array<char, 16384> buffer{};
  // Reads to the end instead of asking for a size, since files under /proc report a size of zero.
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  return parse(text);
}

bool MountTable::isHidden(const MountEntry& entry) {
  static constexpr std::array<std::string_view, 22> kInternal = {
      "proc",    "sysfs",      "cgroup",     "cgroup2",   "devpts",      "devtmpfs",   "mqueue",    "debugfs",
      "tracefs", "securityfs", "pstore",     "bpf",       "configfs",    "fusectl",    "hugetlbfs", "autofs",
      "nsfs",    "efivarfs",   "rpc_pipefs", "selinuxfs", "binfmt_misc", "fuse.portal"};
  for (auto type : kInternal) {
    // The whole type must match: "fuse.portal" is hidden, another fuse type is not. These types
    // are hidden wherever they are mounted.
    if (entry.fsType == type) return true;
  }
  // Must come before the loop below, where "/run" would also hide the removable media mounted
  // under /run/media.
  if (startsWithFolder(entry.mountPoint, "/run/media")) return false;
  for (std::string_view system : {"/proc", "/sys", "/dev", "/run"}) {
    if (startsWithFolder(entry.mountPoint, system)) return true;
  }
  return false;
}

}  // namespace korvane::fs
