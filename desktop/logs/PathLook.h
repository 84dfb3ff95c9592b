#pragma once
// lstat on a thread of its own, waited for at most a limit: a log on a network
// mount whose server is gone must not freeze the main thread that asks about
// it. A look that has not answered is not asked again; later questions about
// the same path wait for that one (and none at all once it is overdue).
#include <chrono>
#include <string>
#include <sys/types.h>

namespace korvane::desktop {

struct PathLook {
  enum class Outcome { Found, Missing, NoAnswer };
  Outcome outcome = Outcome::Missing;
  mode_t mode = 0;  // for Found: what lstat said

  static PathLook of(const std::string& path, std::chrono::milliseconds limit);
};

}  // namespace korvane::desktop
