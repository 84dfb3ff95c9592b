#pragma once
// One row of an infected list, in the main application and the monitor alike.
// Paths are bytes: a Linux file name need not be UTF-8 and must still be moved
// and put back exactly.
#include <optional>
#include <string>

#include "core/infected/ItemIdentity.h"

namespace korvane::core {

struct InfectedFileRecord {
  std::string fileName;       // last component where the infection was found; never changed
  std::string filePath;       // where the file is now
  std::string infectionName;  // the engine's name for what it found
  std::string status;         // "" where found, else the text of "QUARANTINED" or "TRASHED"
  // The path before the last move: absent until the first move, "" after a put back.
  std::optional<std::string> originalFilePath;
  // The item at filePath as it was found, or as the last move left it: a file
  // action acts only on this very item. None when it was gone when found.
  std::optional<ItemIdentity> identity;
  // The folder it was found in, taken at its first move: Put Back restores
  // only into that very folder.
  std::optional<ItemIdentity> foundFolder;

  bool operator==(const InfectedFileRecord&) const = default;
};

}  // namespace korvane::core
