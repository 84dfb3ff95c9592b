/*
 * Fills a FileFacts from one statx call, or gives nothing when that call fails.
 */
#include "core/search/FileFacts.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace korvane::search {
namespace {

double seconds(const struct statx_timestamp& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

std::optional<FileFacts> FileFacts::read(const std::string& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return std::nullopt;
  }
  FileFacts facts;
  const auto slash = path.find_last_of('/');
  // "/a/b.txt" gives "b.txt"; a path ending in a slash gives an empty name.
  facts.name = slash == std::string::npos ? path : path.substr(slash + 1);
  facts.isFolder = S_ISDIR(info.stx_mode);
  if (!facts.isFolder) facts.size = info.stx_size;
  facts.modified = seconds(info.stx_mtime);
  // stx_mask tells which fields were really filled in, so the birth time is used only when its bit
  // is set.
  facts.created = (info.stx_mask & STATX_BTIME) ? seconds(info.stx_btime) : seconds(info.stx_ctime);
  return facts;
}

}  // namespace korvane::search
