#include "core/engine/KVClamdConfig.h"
#include "core/engine/KVTextLength.h"

namespace korvane::core {

std::string KVClamdConfig::pathForPrefix(const std::string& enginePrefix) {
  if (enginePrefix == "/usr") return "/etc/clamav/clamd.conf";
  return enginePrefix + "/etc/clamd.conf";
}

std::optional<std::string> KVClamdConfig::localSocket(std::string_view configText) {
  static constexpr std::string_view kKey = "LocalSocket ";
  std::optional<std::string> socket;
  std::size_t start = 0;
  while (start <= configText.size()) {
    const auto end = configText.find('\n', start);
    const std::string_view line =
        configText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (characterCount(line) >= 13) {
      if (const auto key = line.find(kKey); key != std::string_view::npos) {
        const auto valueStart = key + kKey.size();
        const auto next = line.find(kKey, valueStart);
        socket = std::string(line.substr(valueStart, next == std::string_view::npos ? std::string_view::npos : next - valueStart));
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return socket;
}

}  // namespace korvane::core
