/*
 * Runs the engine on given files and reads its detections back from the captured output. One entry
 * point checks a single path and returns the whole detection line; the other checks many paths in
 * one run, through numbered symbolic links, and returns the infection names in the order of the
 * paths. Both start the child through the same helper, which lends it to the caller's callback
 * while it runs, and neither looks at the exit status.
 */
#include "core/scan/OneFileCheck.h"

#include "core/scan/ItemListFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::core {
namespace {

constexpr std::string_view kFound = " FOUND";

bool endsWithFound(std::string_view text) {
  return text.size() > kFound.size() && text.substr(text.size() - kFound.size()) == kFound;
}

// Empty only when the program could not be started; a child that ends badly still gives back its
// status and whatever it printed.
std::optional<process::Completed> runChecked(const std::string& program, const std::vector<std::string>& args,
                                             const RunningCheck& running) {
  process::ChildProcess child;
  if (child.start(program, args)) return std::nullopt;
  if (running) running(&child);
  process::Completed done;
  done.status = child.waitForExit([&](std::string_view chunk) { done.output.append(chunk); },
                                  [&](std::string_view chunk) { done.error.append(chunk); });
  // The child is a local, so the callback must let go of the pointer here, before the return
  // destroys it.
  if (running) running(nullptr);
  return done;
}

}  // namespace

std::optional<std::string> detectionInOneFile(const std::string& program, std::vector<std::string> options,
                                              const std::string& path, const RunningCheck& running) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  options.push_back("--no-summary");
  options.push_back(path);
  const auto done = runChecked(program, options, running);
  if (!done) return std::nullopt;
  // The engine prints "P: RESULT" lines for P only; a detection is one whose
  // result (after P and ": ", up to the line's end) ends in " FOUND".
  const std::string head = path + ": ";
  // The whole head is searched for, instead of splitting the output into lines first, because the
  // path itself may hold a line break.
  for (std::size_t start = 0; (start = done->output.find(head, start)) != std::string::npos; start += head.size()) {
    if (start != 0 && done->output[start - 1] != '\n') continue;
    const std::size_t end = done->output.find('\n', start + head.size());
    const std::string line = done->output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The size test keeps the head's own space from serving as the one in " FOUND": for "/a", the
    // line "/a: FOUND" has 9 characters, fewer than 4 + 6, and is passed over.
    if (line.size() >= head.size() + kFound.size() && endsWithFound(line)) return line;
  }
  return std::nullopt;
}

// Empty as a whole when the folder cannot be made or the engine does not start; a single empty
// entry means no detection was read for that path, or its link could not be made.
std::optional<std::vector<std::optional<std::string>>> infectionsInFiles(const std::string& clamscan,
                                                                         std::vector<std::string> options,
                                                                         const std::vector<std::string>& paths,
                                                                         const RunningCheck& running) {
  const std::string folder = pathForTemporaryFileWithPrefix("Korvane-check");
  if (folder.empty() || mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  std::vector<std::string> links;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string link = folder + "/" + std::to_string(i);
    // A failed link stays in the list as an empty string, so that later positions still match
    // their paths.
    if (symlink(paths[i].c_str(), link.c_str()) != 0) link.clear();
    links.push_back(std::move(link));
  }
  // Links handed over are followed, whatever the user's options say.
  options.push_back("--follow-file-symlinks=1");
  options.push_back("--no-summary");
  for (const std::string& link : links) {
    if (!link.empty()) options.push_back(link);
  }
  const auto done = runChecked(clamscan, options, running);
  // Cleaning up comes before the look at the outcome, so it also happens when the engine did not
  // start; rmdir needs the folder emptied first.
  for (const std::string& link : links) {
    if (!link.empty()) unlink(link.c_str());
  }
  rmdir(folder.c_str());
  if (!done) return std::nullopt;

  std::vector<std::optional<std::string>> infections(paths.size());
  const std::string head = folder + "/";
  std::size_t start = 0;
  while (start < done->output.size()) {
    std::size_t end = done->output.find('\n', start);
    if (end == std::string::npos) end = done->output.size();
    const std::string_view line = std::string_view(done->output).substr(start, end - start);
    start = end + 1;
    if (line.substr(0, head.size()) != head) continue;
    // A link's name is digits only, so the first ": " after the folder ends it, whatever the real
    // path contains: "12: X FOUND" there gives index 12 and the name "X".
    const auto colon = line.find(": ", head.size());
    if (colon == std::string_view::npos || !endsWithFound(line)) continue;
    const std::string number(line.substr(head.size(), colon - head.size()));
    // Nine digits at most keep std::stoul within range, so it cannot throw.
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::size_t index = std::stoul(number);
    if (index >= infections.size() || links[index].empty()) continue;
    const std::string_view result = line.substr(colon + 2);
    infections[index] = std::string(result.substr(0, result.size() - kFound.size()));
  }
  return infections;
}

}  // namespace korvane::core
