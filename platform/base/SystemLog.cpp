/*
 * Sends each line to the capture file, if one is named, and then to either the sink or syslog. One
 * mutex covers the name, the sink and the opened flag, so lines from several threads go out one at
 * a time.
 */
#include "platform/base/SystemLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <syslog.h>

namespace korvane::systemlog {
namespace {

struct State {
  std::mutex mutex;
  std::string name = "korvane";
  Sink sink;
  bool opened = false;
};

State& state() {
  static State instance;
  return instance;
}

void appendToCaptureFile(std::string_view line) {
  const char* path = std::getenv("KORVANE_SYSLOG_CAPTURE");
  if (path == nullptr || path[0] == '\0') return;
  if (FILE* file = std::fopen(path, "ae")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

}  // namespace

void setProgramName(std::string name) {
  std::lock_guard guard(state().mutex);
  state().name = std::move(name);
  // openlog keeps the pointer it is given, so a new name needs a fresh openlog, left to the next
  // write.
  if (state().opened) {
    closelog();
    state().opened = false;
  }
}

const std::string& programName() { return state().name; }

void write(std::string_view line) {
  auto& s = state();
  std::lock_guard guard(s.mutex);
  appendToCaptureFile(line);
  if (s.sink) {
    // The sink runs with the mutex held and must not call write or setSink.
    s.sink(line);
    return;
  }
  if (!s.opened) {
    openlog(s.name.c_str(), LOG_PID, LOG_USER);
    s.opened = true;
  }
  syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
}

Sink setSink(Sink sink) {
  std::lock_guard guard(state().mutex);
  std::swap(state().sink, sink);
  return sink;
}

}  // namespace korvane::systemlog
