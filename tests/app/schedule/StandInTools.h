#pragma once
// systemctl and crontab stand-ins in a folder of their own, which the test
// makes the whole of $PATH. Each records every call as one line "COUNT|ARG|ARG"
// (so an argument vector split differently would show), and answers:
//   systemctl --user is-system-running: the state set with managerState()
//   systemctl --user list-timers ...: the lines set with timers(), recorded
//     apart (timerQueries), since it changes nothing
//   systemctl otherwise: 0, or a failure, or it hangs (failSystemctl, hangSystemctl)
//   crontab -l: the table (none: "no crontab for ..." and status 1)
//   crontab FILE: FILE becomes the table
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScopedEnv.h"

namespace korvane::test {

class StandInTools {
 public:
  explicit StandInTools(std::string folder);
  ~StandInTools();

  std::vector<std::string> systemctlCalls() const;
  std::vector<std::string> crontabCalls() const;
  void clearCalls();

  void managerState(const std::string& state);
  void timers(const std::string& lines);
  std::vector<std::string> timerQueries() const;
  void failSystemctl(bool fail);
  void hangSystemctl(bool hang);
  void failCrontabInstall(bool fail);
  void removeCrontab();  // the program, not the table

  std::optional<std::string> table() const;
  void setTable(const std::optional<std::string>& table);

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  ScopedEnv path_;
};

}  // namespace korvane::test
