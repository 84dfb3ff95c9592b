/*
 * Runs the scanner on one held item, collects both of its output streams until it ends, and turns
 * them into a verdict. The verdict starts as Failed and changes only on a detection line or an
 * exit status of 0, so an early return needs to set just the reason.
 */
#include "core/quarantine/HeldItemCheck.h"

#include <string_view>

#include "platform/process/ChildProcess.h"

namespace korvane::core {

HeldItemVerdict checkHeldItem(const std::string& clamscan, const std::string& path) {
  HeldItemVerdict verdict;
  // A leading slash also keeps the path from being read as an option by the scanner.
  if (path.empty() || path[0] != '/') {
    verdict.reason = "the item has no absolute path";
    return verdict;
  }
  process::ChildProcess child;
  if (const auto failed = child.start(clamscan, {"--no-summary", "--infected", "--recursive", path})) {
    verdict.reason = *failed;
    return verdict;
  }
  std::string output;
  std::string errors;
  const process::ExitStatus status = child.waitForExit([&](std::string_view chunk) { output.append(chunk); },
                                                       [&](std::string_view chunk) { errors.append(chunk); });
  // "P: NAME FOUND"; P may hold ": " and line breaks, a detection name holds neither.
  constexpr std::string_view kFound = " FOUND";
  // A detection counts before the exit status is looked at. " FOUND" must end a line, so the same
  // word inside a path is passed over.
  for (std::size_t end = output.find(kFound); end != std::string::npos; end = output.find(kFound, end + 1)) {
    if (end + kFound.size() != output.size() && output[end + kFound.size()] != '\n') continue;
    // Searching backwards gives the last ": " before the word: "/q/a: b: Eicar FOUND" yields
    // "Eicar". A separator that lies before the current line's start belongs to another line and
    // is rejected.
    const std::size_t start = output.rfind(": ", end);
    const std::size_t lineStart = output.rfind('\n', end);
    if (start == std::string::npos || (lineStart != std::string::npos && start < lineStart)) continue;
    verdict.kind = HeldItemVerdict::Kind::Detected;
    verdict.detection = output.substr(start + 2, end - start - 2);
    return verdict;
  }
  if (status.exited() && status.code == 0) {
    verdict.kind = HeldItemVerdict::Kind::Clean;
    return verdict;
  }
  verdict.reason = errors.empty() ? "the engine ended with status " + std::to_string(status.code)
                                  : errors.substr(0, errors.find('\n'));
  return verdict;
}

}  // namespace korvane::core
