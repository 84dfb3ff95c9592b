#pragma once
// Copying and removing an item (a file, or a folder with everything in it)
// through folder descriptors, never following a symbolic link: links inside a
// folder are copied as links. Every copied file is synced before the copy
// counts as made. Errors come back as errno values (0 on success).
#include <cerrno>
#include <string>
#include <vector>

namespace korvane::core {

class TreeCopy {
 public:
  // A file whose size, change or modification time differed after it was
  // read: someone was still writing it.
  static constexpr int kChangedWhileCopied = EBUSY;

  // Copies fromFolder/fromName to toFolder/toName, which must not exist
  // (made exclusively). On failure whatever was made of the copy is removed.
  static int copy(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);
  // Removes folder/name and, for a folder, everything in it.
  static int remove(int folder, const std::string& name);
  // Syncs a folder's entries (after names in it changed); O_PATH descriptors work.
  static void syncFolder(int folder);
  // The names in a folder (without "." and ".."); error holds errno on failure.
  static std::vector<std::string> namesIn(int folder, int* error);
};

}  // namespace korvane::core
