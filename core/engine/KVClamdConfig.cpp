/*
 * Builds configuration paths by comparing and joining text, without touching the disk, so a prefix
 * must be exactly "/usr" to get the /etc/clamav paths.
 */
#include "core/engine/KVClamdConfig.h"

namespace korvane::core {

std::string KVClamdConfig::pathForPrefix(const std::string& enginePrefix) {
  if (enginePrefix == "/usr") return "/etc/clamav/clamd.conf";
  return enginePrefix + "/etc/clamd.conf";
}

std::string KVClamdConfig::freshclamPathForPrefix(const std::string& enginePrefix) {
  if (enginePrefix == "/usr") return "/etc/clamav/freshclam.conf";
  return enginePrefix + "/etc/freshclam.conf";
}

}  // namespace korvane::core
