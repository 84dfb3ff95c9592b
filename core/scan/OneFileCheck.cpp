#include "core/scan/OneFileCheck.h"

#include "platform/process/ChildProcess.h"

namespace korvane::core {

std::optional<std::string> detectionInOneFile(const std::string& program, std::vector<std::string> options,
                                              const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  options.push_back("--no-summary");
  options.push_back(path);
  const auto done = process::runToEnd(program, options);
  if (!done) return std::nullopt;
  // The engine prints "P: RESULT" lines for P only; a detection is one whose
  // result (after P and ": ", up to the line's end) ends in " FOUND".
  const std::string head = path + ": ";
  for (std::size_t start = 0; (start = done->output.find(head, start)) != std::string::npos; start += head.size()) {
    if (start != 0 && done->output[start - 1] != '\n') continue;
    const std::size_t end = done->output.find('\n', start + head.size());
    const std::string line = done->output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    constexpr std::string_view kFound = " FOUND";
    if (line.size() >= head.size() + kFound.size() && line.compare(line.size() - kFound.size(), kFound.size(), kFound) == 0) {
      return line;
    }
  }
  return std::nullopt;
}

}  // namespace korvane::core
