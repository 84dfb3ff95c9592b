#include "tests/support/PrivateXdgHome.h"

#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace korvane::test {

PrivateXdgHome::PrivateXdgHome(const std::string& root, const Names& names)
    : config_(root + "/" + names.config),
      state_(root + "/" + names.state),
      data_(root + "/" + names.data),
      runtime_(root + "/" + names.runtime),
      configEnv_("XDG_CONFIG_HOME", config_),
      stateEnv_("XDG_STATE_HOME", state_),
      dataEnv_("XDG_DATA_HOME", data_),
      runtimeEnv_("XDG_RUNTIME_DIR", runtime_) {
  // The runtime folder must exist and be private, as a session's is.
  makeFolder(runtime_);
  chmod(runtime_.c_str(), 0700);
}

}  // namespace korvane::test
