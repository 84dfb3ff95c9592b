#pragma once
// Opens a folder for listing without following a symbolic link in its last
// component (a link inside a watched tree is never entered), also when its
// path is longer than the kernel takes in one call.
#include <string>
#include <vector>

namespace korvane::fsevents {

struct FolderEntry {
  std::string name;
  enum class Type { Folder, File, Link, Other } type = Type::Other;
};

class FolderHandle {
 public:
  // followLast: a link named by the caller itself (a watched folder) is followed.
  FolderHandle(const std::string& path, bool followLast);
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int fd() const { return fd_; }        // -1 when it could not be opened
  int error() const { return error_; }  // errno of the failure

  // The entries but "." and "..", in the order the file system gives them.
  std::vector<FolderEntry> list();

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace korvane::fsevents
