// The engine's output as the scanner reads it: any bytes, cut into chunks
// anywhere. The first byte chooses the chunk size, so line breaks fall on
// and across chunk boundaries. Every detection handed on must have the
// outline of the engine's detection line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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
  // Detections left open are settled by the engine file by file; each one
  // handed on must still name its path at the start of its line.
  events.confirm = [](std::vector<korvane::core::KVScanOutputParser::Candidate> candidates) {
    for (const auto& candidate : candidates) {
      if (candidate.line.starts_with(candidate.path) && candidate.line.ends_with(" FOUND")) continue;
      std::fprintf(stderr, "not a candidate for \"%s\": \"%s\"\n", candidate.path.c_str(), candidate.line.c_str());
      std::abort();
    }
  };
  korvane::core::KVScanOutputParser parser(events);
  for (std::size_t at = 0; at < output.size(); at += chunk) parser.feed(output.substr(at, chunk));
  parser.finish();
  return 0;
}
