// The engine's output as the scanner reads it: any bytes, cut into chunks
// anywhere. The first byte chooses the chunk size, so line breaks fall on
// and across chunk boundaries. Every detection handed on must have the
// outline of the engine's detection line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/scan/KVScanOutputParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  korvane::core::KVScanOutputParser::Events events;
  events.progress = [](std::string_view) {};
  events.log = [](std::string_view) {};
  events.detection = [](std::string_view line) {
    // The parser knows where the path ends; the name after it is the engine's
    // and may (in crafted output) hold a colon, so only the outline is checked.
    if (line.ends_with(" FOUND") && line.find(": ") != std::string_view::npos) return;
    std::fprintf(stderr, "not a detection line: \"%.*s\"\n", static_cast<int>(line.size()), line.data());
    std::abort();
  };
  events.databaseOutOfDate = [] {};
  // The engine, asked again about one file, confirms what it printed when the
  // path's last byte is odd and finds it clean otherwise.
  events.verify = [](std::string_view path) -> std::optional<std::string> {
    if (path.empty() || (static_cast<unsigned char>(path.back()) & 1) == 0) return std::nullopt;
    return std::string(path) + ": Fuzz.Sig FOUND";
  };
  korvane::core::KVScanOutputParser parser(events);
  for (std::size_t at = 0; at < output.size(); at += chunk) parser.feed(output.substr(at, chunk));
  parser.finish();
  return 0;
}
