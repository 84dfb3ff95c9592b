#include "core/scan/KVScanOutputParser.h"

#include <sys/stat.h>

namespace korvane::core {
namespace {

constexpr std::string_view kScanning = "Scanning";
constexpr std::string_view kScanningPath = "Scanning /";
constexpr std::string_view kFound = " FOUND";
constexpr std::string_view kUnofficialFound = ".UNOFFICIAL FOUND";

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

timespec now() {
  timespec time = {};
  clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

}  // namespace

std::string KVScanOutputParser::withoutUnofficial(std::string_view line) {
  std::string text(line);
  if (endsWith(text, kUnofficialFound)) {
    text.resize(text.size() - kUnofficialFound.size());
    text += kFound;
  }
  return text;
}

KVScanOutputParser::KVScanOutputParser(Events events) : KVScanOutputParser(std::move(events), Options()) {}

KVScanOutputParser::KVScanOutputParser(Events events, Options options)
    : events_(std::move(events)),
      items_(options.items.begin(), options.items.end()),
      engineRemovesDetections_(options.engineRemovesDetections),
      names_(options.engineStarted.value_or(now())) {}

void KVScanOutputParser::feed(std::string_view chunk, std::optional<timespec> printedAfter) {
  // All of this chunk was printed before it was read: one look at each folder
  // after the read is as new as any line in it.
  names_.newChunk(printedAfter);
  lines_.append(chunk, [this](std::string_view line) { onLine(line); });
}

void KVScanOutputParser::finish() {
  names_.newChunk();
  lines_.finish([this](std::string_view line) { onLine(line); });
  removals_.clear();
}

void KVScanOutputParser::onLine(std::string_view line) {
  const std::size_t start = offset_;
  offset_ += line.size() + 1;
  window_.append(line);
  window_ += '\n';

  if (!removals_.empty()) watchRemovals(line);

  // Any line that begins a path may begin a name that goes on past its end,
  // an announcement's as well as a record's.
  const std::string_view path = startsWith(line, kScanningPath) ? line.substr(kScanning.size() + 1) : line;
  const bool beginsPath = startsWith(line, "/");
  const bool opens = startsWith(path, "/") && names_.mayContinue(path);
  if (opens) lastOpening_ = start;
  recent_.push_back({start, beginsPath, opens});
  trimWindow();

  const bool isProgress = startsWith(line, kScanning);
  if (isProgress) {
    if (events_.progress) events_.progress(line);
  } else if (line.size() > 1) {
    if (events_.log) events_.log(line);
    if (!endsWith(line, kFound) && line.find("virus database is older than") != std::string_view::npos &&
        events_.databaseOutOfDate) {
      events_.databaseOutOfDate();
    }
  }
  if (endsWith(line, kFound)) onFound(line, start, lastOpening_ && *lastOpening_ + kNameReach >= start);
}

void KVScanOutputParser::trimWindow() {
  while (!recent_.empty() && recent_.front().start + kNameReach < offset_) recent_.pop_front();
  if (window_.size() > 2 * kNameReach && !recent_.empty()) {
    const std::size_t drop = recent_.front().start - windowStart_;
    window_.erase(0, drop);
    windowStart_ += drop;
  }
}

bool KVScanOutputParser::isScannedFile(const std::string& path) const {
  struct stat info = {};
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  // A link handed over as an item is followed by the engine.
  return S_ISLNK(info.st_mode) && items_.count(path) != 0 && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void KVScanOutputParser::onFound(std::string_view line, std::size_t start, bool covered) {
  const auto colon = line.rfind(": ");
  if (colon == std::string_view::npos) return;
  const std::string_view head = line.substr(0, colon);
  const std::string_view result = line.substr(colon);  // ": NAME FOUND"

  if (!covered) {
    if (!startsWith(head, "/")) return;
    const std::string path(head);
    if (isScannedFile(path)) {
      report(line);
    } else if (engineRemovesDetections_) {
      expectRemoval(path, line);
    }
    return;
  }

  // The paths this line could end: its own head, and every earlier line
  // within reach that begins a path a name may go on from, up to the head.
  std::vector<Candidate> candidates;
  const auto consider = [&](std::string path) {
    if (path.size() > kLongestPath) return;
    std::string detection = path + std::string(result);
    if (engineRemovesDetections_) expectRemoval(path, detection);
    if (asked_.count(path) != 0 || !isScannedFile(path)) return;
    asked_.insert(path);
    candidates.push_back({std::move(path), std::move(detection)});
  };
  if (startsWith(head, "/")) consider(std::string(head));
  const std::size_t lineEnd = start - windowStart_;  // the line break before this line
  for (auto it = recent_.rbegin() + 1; it != recent_.rend(); ++it) {
    if (start - it->start > kLongestPath) break;
    if (!it->beginsPath || !it->opens) continue;
    std::string path = window_.substr(it->start - windowStart_, lineEnd - (it->start - windowStart_));
    path.append(head);
    consider(std::move(path));
  }
  if (!candidates.empty() && events_.confirm) events_.confirm(std::move(candidates));
}

// A file is reported once, however often the output names it.
void KVScanOutputParser::report(std::string_view line) {
  std::string reported = withoutUnofficial(line);
  if (!reported_.insert(reported).second) return;
  if (events_.detection) events_.detection(reported);
}

void KVScanOutputParser::expectRemoval(const std::string& path, std::string_view line) {
  for (const Removal& removal : removals_) {
    if (removal.path == path) return;
  }
  removals_.push_back({path, std::string(line), {}});
}

// "P: moved to 'Q'" or "P: Removed." right after P's detection: the engine
// took the file away, so it cannot be asked again; its report stands once
// the file is indeed gone.
void KVScanOutputParser::watchRemovals(std::string_view line) {
  std::vector<Removal> waiting;
  for (Removal& removal : removals_) {
    removal.after.append(line);
    removal.after += '\n';
    const std::string moved = removal.path + ": moved to '";
    const std::string removed = removal.path + ": Removed.\n";
    const bool said = startsWith(removal.after, moved) || startsWith(removal.after, removed);
    if (said) {
      struct stat info = {};
      if (lstat(removal.path.c_str(), &info) != 0) report(removal.line);
      continue;
    }
    const std::size_t seen = removal.after.size();
    if (startsWith(moved, removal.after.substr(0, std::min(seen, moved.size()))) && seen < moved.size()) {
      waiting.push_back(std::move(removal));
    } else if (startsWith(removed, removal.after.substr(0, std::min(seen, removed.size()))) && seen < removed.size()) {
      waiting.push_back(std::move(removal));
    }
  }
  removals_ = std::move(waiting);
}

}  // namespace korvane::core
