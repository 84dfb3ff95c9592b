#pragma once
// Where the engine's configuration files lie; platform/base/EngineConfig reads them.
#include <string>

namespace korvane::core {

class KVClamdConfig {
 public:
  // The distribution keeps the configuration of the engine under "/usr" in
  // /etc/clamav; every other prefix has it in its own etc folder.
  static std::string pathForPrefix(const std::string& enginePrefix);
  // The engine's updater configuration, by the same rule as clamd's.
  static std::string freshclamPathForPrefix(const std::string& enginePrefix);
};

}  // namespace korvane::core
