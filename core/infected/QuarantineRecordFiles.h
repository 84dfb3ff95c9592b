#pragma once
// The records folder inside a quarantine folder (".quarantineinfo", 0700) and
// its files, one per held item: "<name>.quarantineinfo", or for a name too
// long for that, the name cut short with a digest of the whole name. The
// record's own "Name" field says which item it describes.
//
// A record is written whole under a temporary name, synced, and renamed into
// place without replacing anything, so a reader sees it complete or not at
// all, and two writers never hold one name. While its item is on the way in,
// the writer keeps the record locked (flock): a record without its item is
// dropped only when nobody holds that lock.
#include <optional>
#include <string>
#include <vector>

#include "core/infected/QuarantineRecord.h"

namespace korvane::core {

class QuarantineRecordFiles {
 public:
  static constexpr const char* kFolderName = ".quarantineinfo";
  static constexpr const char* kExtension = ".quarantineinfo";

  // The records folder of the quarantine folder open as quarantineFolder;
  // made when create is set. Answers an O_RDONLY descriptor, or -1 with errno.
  static int openFolder(int quarantineFolder, bool create);
  static std::string fileNameFor(const std::string& itemName);

  // Writes record for record.name; answers the locked descriptor of the new
  // file (to be closed once its item is in place), or -1 with errno (EEXIST
  // when a record for that name exists).
  static int writeLocked(int recordsFolder, const QuarantineRecord& record);
  // The record of itemName, when one exists and reads whole.
  static std::optional<QuarantineRecord> read(int recordsFolder, const std::string& itemName);
  static void remove(int recordsFolder, const std::string& itemName);

  struct Stored {
    std::string fileName;
    std::optional<QuarantineRecord> record;  // none: unreadable or damaged
    bool locked = false;                     // a writer holds it
  };
  static std::vector<Stored> all(int recordsFolder);
};

}  // namespace korvane::core
