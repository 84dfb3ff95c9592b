#pragma once
// What the quarantine folder keeps about one held item, in the spirit of the
// Trash's .trashinfo: a small text file of "Key=value" lines under a group
// header, paths percent-encoded so their exact bytes survive.
//
//   [Quarantine Info]
//   Name=invoice.pdf                 the held item's name in the folder
//   Path=/home/ann/invoice.pdf       where it was found
//   Detection=Eicar-Signature
//   QuarantineDate=2027-01-03T14:05:09   local time, like DeletionDate
//   Held=1798984109                  the same moment in seconds, for ages
//   Program=korvane
//   Mode=0755  Owner=1000  Group=1000
//   Accessed=1798980000.000000000  Modified=1798970000.123456789
//   Size=68  SHA256=<64 hex digits, files only>
//   Member=0644 1798970000.000000000 1798970000.000000000 sub%20dir/a.txt   one per item inside a folder
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::core {

struct QuarantineRecord {
  struct Member {
    std::string relativePath;  // bytes, below the held folder
    mode_t mode = 0;
    timespec accessed{};
    timespec modified{};
    bool operator==(const Member& other) const;
  };

  std::string name;       // the held item's name in the quarantine folder
  std::string foundPath;  // exact bytes
  std::string detection;
  std::time_t held = 0;
  std::string program;
  mode_t mode = 0;  // type bits included
  uid_t owner = 0;
  gid_t group = 0;
  timespec accessed{};
  timespec modified{};
  unsigned long long size = 0;  // bytes of a file; of every file in a folder
  std::string sha256;           // lowercase hex of a file's contents; empty for a folder
  std::vector<Member> members;  // a folder's contents, parents before children

  bool isFolder() const { return (mode & S_IFMT) == S_IFDIR; }

  std::string serialize() const;
  // None when the header, "Name" or "Path" is missing, a field is badly
  // encoded or given twice, or the text holds a NUL byte.
  static std::optional<QuarantineRecord> parse(std::string_view contents);

  static constexpr const char* kHeader = "[Quarantine Info]";
};

}  // namespace korvane::core
