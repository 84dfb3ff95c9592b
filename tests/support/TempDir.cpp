/*
 * Gives tests a private folder and plain file helpers. The constructor makes a uniquely named
 * folder and the destructor hands it to removeTree, which ignores errors so that cleanup does not
 * throw.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // A relative or unset TMPDIR falls back to /tmp. mkdtemp overwrites the XXXXXX in place, so
  // path_ is taken from pattern afterwards.
  std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/korvane-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { removeTree(path_); }

void writeFile(const std::string& path, std::string_view contents, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  // Set after the stream has closed, and by chmod because the umask does not affect it.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  // A file that cannot be opened reads as an empty string, not as an error.
  buffer << in.rdbuf();
  return buffer.str();
}

bool exists(const std::string& path) {
  struct stat info = {};
  // lstat does not follow links, so a dangling symlink still exists.
  return lstat(path.c_str(), &info) == 0;
}

void makeFolder(const std::string& path) { std::filesystem::create_directories(path); }

void removeTree(const std::string& path) {
  std::error_code ignored;
  // Folders a test made unreadable or unwritable must still go.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Done before the iterator steps into the folder. Links are skipped so that a target outside
    // the tree keeps its mode.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path, ignored);
}

}  // namespace korvane::test
