#pragma once
// Starts an outside program from an argument vector (never a shell) and tells
// the caller, on the main thread, how it ended. Used for xdg-open, xdg-mime and
// the suite's own programs. Arguments are bytes, passed exactly.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace korvane::desktop {

struct ProgramOptions {
  bool searchPath = true;   // a bare name is looked up in $PATH
  bool newSession = false;  // setsid(): the program outlives our session's signals
};

class ProgramRunner {
 public:
  // exitCode is the program's exit status, or -1 when a signal ended it.
  using Finished = std::function<void(int exitCode)>;

  // Starts program with args (argv[1..]); standard input is /dev/null. The child
  // is always reaped; finished (when given) runs on the main thread unless
  // context has been destroyed by then. Answers an error text when nothing started.
  static std::optional<std::string> start(const std::string& program, const std::vector<std::string>& args,
                                          Finished finished = {}, QObject* context = nullptr,
                                          ProgramOptions options = ProgramOptions());
};

}  // namespace korvane::desktop
