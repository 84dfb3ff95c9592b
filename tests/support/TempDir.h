#pragma once
#include <string>
#include <string_view>

namespace korvane::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Small file helpers for fixtures.
void writeFile(const std::string& path, std::string_view contents, unsigned mode = 0644);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeFolder(const std::string& path);
void removeTree(const std::string& path);

}  // namespace korvane::test
