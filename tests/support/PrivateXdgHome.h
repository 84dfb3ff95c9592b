#pragma once
// The four XDG folders of a test, under one root of its own, for a scope: the
// preferences, logs, per-user engine and runtime folder the programs find are
// the test's, never the user's running the tests.
#include <string>

#include "tests/support/ScopedEnv.h"

namespace korvane::test {

class PrivateXdgHome {
 public:
  struct Names {
    std::string config = "config";
    std::string state = "state";
    std::string data = "data";
    std::string runtime = "runtime";
  };

  explicit PrivateXdgHome(const std::string& root) : PrivateXdgHome(root, Names{}) {}
  PrivateXdgHome(const std::string& root, const Names& names);

  const std::string& config() const { return config_; }
  const std::string& state() const { return state_; }
  const std::string& data() const { return data_; }
  const std::string& runtime() const { return runtime_; }  // made, mode 0700

 private:
  std::string config_, state_, data_, runtime_;
  ScopedEnv configEnv_, stateEnv_, dataEnv_, runtimeEnv_;
};

}  // namespace korvane::test
