#pragma once
// The fallback tool's first walk only takes note, and a walk's changes are
// printed when it ends, so its tests cannot see a walk pass. A probe file in a
// watched folder, grown until the tool reports it, shows that a walk ended;
// two in a row show that a whole walk began after the call, so whatever was
// changed before it has been reported by then.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

namespace korvane::test {

class WalkProbe {
 public:
  // reports: how often the probe was reported so far. runUntil: runs the
  // test's loop until the predicate holds or the time is up.
  using RunUntil = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;
  WalkProbe(std::string path, std::function<std::size_t()> reports, RunUntil runUntil)
      : path_(std::move(path)), reports_(std::move(reports)), runUntil_(std::move(runUntil)) {}

  const std::string& path() const { return path_; }

  bool walkEnded() {
    const std::size_t before = reports_();
    for (int attempt = 0; attempt < 300; ++attempt) {
      grown_ += "x";  // a new size each time: a change to every walk that sees it
      writeFile(path_, grown_);
      if (runUntil_([&] { return reports_() > before; }, std::chrono::milliseconds(100))) return true;
    }
    return false;
  }
  bool wholeWalkRan() { return walkEnded() && walkEnded(); }

 private:
  std::string path_;
  std::function<std::size_t()> reports_;
  RunUntil runUntil_;
  std::string grown_;
};

}  // namespace korvane::test
