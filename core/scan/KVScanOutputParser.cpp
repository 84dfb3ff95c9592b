#include "core/scan/KVScanOutputParser.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace korvane::core {
namespace {

constexpr std::string_view kScanning = "Scanning ";
constexpr std::string_view kFound = " FOUND";
constexpr std::string_view kUnofficialFound = ".UNOFFICIAL FOUND";

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool startsRecord(std::string_view line) {
  return startsWith(line, "/") || (startsWith(line, kScanning) && line.substr(kScanning.size(), 1) == "/");
}

}  // namespace

KVScanOutputParser::KVScanOutputParser(Events events) : events_(std::move(events)) {}

KVScanOutputParser::~KVScanOutputParser() {
  if (probedFolderFd_ >= 0) close(probedFolderFd_);
}

bool KVScanOutputParser::isFolder(std::string_view path) {
  struct stat info{};
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size()) {
    return lstat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  const std::string_view folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  if (folder != probedFolder_ || probedFolderFd_ < 0) {
    if (probedFolderFd_ >= 0) close(probedFolderFd_);
    probedFolder_.assign(folder);
    probedFolderFd_ = open(probedFolder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (probedFolderFd_ < 0) return false;  // no such folder: no such name either
  probeName_.assign(path.substr(slash + 1));
  return fstatat(probedFolderFd_, probeName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Could the line break after text lie inside a file name, the name going on
// with next? Only if such a name exists: when next holds a "/", the folder
// text + "\n" + (next up to that "/") exists; otherwise an entry of text's
// folder is text's last component, "\n" and then a beginning of next (or
// next and more).
bool KVScanOutputParser::nameContinuesAcrossLineBreak(std::string_view text, std::string_view next) {
  if (const auto slash = next.find('/'); slash != std::string_view::npos) {
    std::string folder(text);
    folder += '\n';
    folder += next.substr(0, slash);
    return isFolder(folder);
  }
  const auto lastSlash = text.rfind('/');
  if (lastSlash == std::string_view::npos) return false;
  const std::string folder(lastSlash == 0 ? std::string_view("/") : text.substr(0, lastSlash));
  std::string prefix(text.substr(lastSlash + 1));
  prefix += '\n';
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!startsWith(name, prefix)) continue;
    // The name may end on the next line (its result follows) or go beyond it.
    const std::string_view rest = name.substr(prefix.size());
    if (startsWith(next, rest) || startsWith(rest, next)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}


void KVScanOutputParser::feed(std::string_view chunk) {
  lines_.append(chunk, [this](std::string_view line) { onLine(line); });
}

void KVScanOutputParser::finish() {
  lines_.finish([this](std::string_view line) { onLine(line); });
  while (!lineStarts_.empty()) {
    if (paired_) {
      if (!tryClosePaired()) giveUp();
    } else {
      closeStandalone();
    }
  }
  while (!waiting_.empty()) settleWaiting();
}

void KVScanOutputParser::onLine(std::string_view line) {
  watchWaiting(line);
  if (lineStarts_.empty()) {
    begin(line);
    return;
  }
  if (paired_) {
    appendToRecord(line);
    if (!tryClosePaired() && record_.size() > kRecordLimit) giveUp();
    return;
  }
  // An unannounced record ends before a line that cannot continue one of its names.
  const bool complete = standaloneComplete();
  const bool continues = startsRecord(line) || complete ? nameContinuesAcrossLineBreak(record_, line) : true;
  if (continues) {
    if (complete) passOver(record_, record_.rfind(": "));
    appendToRecord(line);
    if (record_.size() > kRecordLimit) giveUp();
    return;
  }
  closeStandalone();
  begin(line);
}

void KVScanOutputParser::begin(std::string_view line) {
  if (line.size() <= 1) return;
  if (startsRecord(line)) {
    paired_ = startsWith(line, kScanning);
    appendToRecord(line);
    if (paired_ && events_.progress) events_.progress(line);
    return;
  }
  if (startsWith(line, "Scanning")) {
    if (events_.progress) events_.progress(line);
    return;
  }
  loose(line);
}

void KVScanOutputParser::appendToRecord(std::string_view line) {
  if (!lineStarts_.empty()) record_ += '\n';
  lineStarts_.push_back(record_.size());
  record_ += line;
}

bool KVScanOutputParser::tryClosePaired() {
  if (lineStarts_.size() < 2) return false;
  // T = P "\n" P ": " R, with R on the last line.
  const std::string_view text = std::string_view(record_).substr(kScanning.size());
  const std::size_t lastBreak = lineStarts_.back() - 1 - kScanning.size();
  for (std::size_t length = lastBreak / 2; length <= lastBreak; ++length) {
    if (text[length] != '\n' || 2 * length + 1 <= lastBreak) continue;
    if (text.size() < 2 * length + 4) break;
    if (text.compare(length + 1, length, text, 0, length) != 0) continue;
    if (text.compare(2 * length + 1, 2, ": ") != 0) continue;
    bestLines_ = lineStarts_.size();
    bestLength_ = length;
    const std::string_view path = text.substr(0, length);
    if (nameContinuesAcrossLineBreak(path, text.substr(length + 1))) {
      passOver(text.substr(length + 1), length);
      continue;
    }
    emitRecord(text.substr(length + 1), text.substr(2 * length + 3), text.substr(0, text.find('\n')));
    clearRecord();
    return true;
  }
  return false;
}

bool KVScanOutputParser::standaloneComplete() const {
  const std::string_view last = std::string_view(record_).substr(lineStarts_.back());
  const auto colon = last.rfind(": ");
  return colon != std::string_view::npos && colon + 2 < last.size() && !(lineStarts_.size() == 1 && colon == 0);
}

void KVScanOutputParser::closeStandalone() {
  if (!standaloneComplete()) {
    const auto lines = recordLines();
    clearRecord();
    for (const auto& line : lines) {
      if (line.size() > 1) loose(line);
    }
    return;
  }
  const auto colon = record_.rfind(": ");
  emitRecord(record_, std::string_view(record_).substr(colon + 2), std::nullopt);
  clearRecord();
}

// line is the record's "P: R" part, as the log keeps it.
void KVScanOutputParser::emitRecord(std::string_view line, std::string_view result,
                                    std::optional<std::string_view> announcedAs) {
  if (events_.log) events_.log(line);
  settlePassedOver(line);
  if (!endsWith(result, kFound)) return;
  const std::size_t pathLength = line.size() - result.size() - 2;
  if (!events_.verify) {
    report(line);
  } else if (!announcedAs) {
    // clamscan announces every file it reads, so an unannounced detection
    // comes from clamdscan (whose answers are cheap to check) or from a name.
    if (auto confirmed = confirm(line, pathLength)) report(*confirmed);
  } else {
    waiting_.push_back({std::string(line), pathLength, std::string(*announcedAs), 0, false});
  }
}

// A record spelled inside a name is printed twice, as clamscan prints every
// name twice: the second copy begins with the same first line within one
// path's length. A detection whose first line comes round again that soon is
// checked with the engine before it is reported; any other is reported then.
void KVScanOutputParser::watchWaiting(std::string_view line) {
  for (Waiting& waiting : waiting_) {
    if (line == waiting.firstLine) waiting.repeated = true;
    if (rereading_ == 0) waiting.bytesSince += line.size() + 1;
  }
  while (!waiting_.empty() && waiting_.front().bytesSince > kRepeatWindow) settleWaiting();
}

// The engine's answer for one file, asked once per scan. A file that is no
// longer there (the engine's own --move or --remove, say) cannot be asked
// again; its detection stands as read, and no file can be moved on its account.
std::optional<std::string> KVScanOutputParser::confirm(std::string_view line, std::size_t pathLength) {
  const std::string key(line.substr(0, pathLength));
  if (auto known = confirmed_.find(key); known != confirmed_.end()) return known->second;
  struct stat info{};
  std::optional<std::string> answer;
  if (lstat(key.c_str(), &info) != 0) {
    answer = std::string(line);
  } else {
    answer = events_.verify(key);
  }
  confirmed_.emplace(key, answer);
  return answer;
}

void KVScanOutputParser::settleWaiting() {
  Waiting waiting = std::move(waiting_.front());
  waiting_.pop_front();
  if (!waiting.repeated) {
    report(waiting.line);
  } else if (auto confirmed = confirm(waiting.line, waiting.pathLength)) {
    report(*confirmed);
  }
}

// A file the engine found is reported once, however often the output names it
// (a name may spell another file's record, which the engine then confirms).
void KVScanOutputParser::report(std::string_view line) {
  if (!events_.detection) return;
  std::string reported(line);
  if (endsWith(reported, kUnofficialFound)) {
    reported.resize(reported.size() - kUnofficialFound.size());
    reported += kFound;
  }
  if (!reported_.insert(reported).second) return;
  events_.detection(reported);
}

void KVScanOutputParser::loose(std::string_view line) {
  if (events_.log) events_.log(line);
  if (line.find("virus database is older than") != std::string_view::npos && events_.databaseOutOfDate) {
    events_.databaseOutOfDate();
  }
}

// A record with no end in sight: take its longest consistent reading, or give
// up its first line and read the rest again.
void KVScanOutputParser::giveUp() {
  auto lines = recordLines();
  std::size_t used = 1;
  if (paired_ && bestLines_ >= 2) {
    const std::string text = record_.substr(kScanning.size());
    const std::size_t length = bestLength_;
    std::size_t end = lineStarts_.size() > bestLines_ ? lineStarts_[bestLines_] - 1 - kScanning.size() : text.size();
    used = bestLines_;
    emitRecord(std::string_view(text).substr(length + 1, end - (length + 1)),
               std::string_view(text).substr(2 * length + 3, end - (2 * length + 3)),
               std::string_view(text).substr(0, text.find('\n')));
    clearRecord();
  } else {
    const bool announced = paired_;
    clearRecord();
    if (!announced && lines.front().size() > 1) loose(lines.front());
  }
  ++rereading_;
  for (std::size_t i = used; i < lines.size(); ++i) onLine(lines[i]);
  --rereading_;
}

void KVScanOutputParser::passOver(std::string_view line, std::size_t pathLength) {
  if (!endsWith(line, kFound)) return;
  for (const auto& known : passedOver_) {
    if (known.first == line) return;
  }
  passedOver_.emplace_back(std::string(line), pathLength);
}

// The record is read as chosen; each detection it passed over is the
// engine's to confirm, so that no reading can hide one and none can be made up.
void KVScanOutputParser::settlePassedOver(std::string_view chosen) {
  auto passed = std::move(passedOver_);
  passedOver_.clear();
  for (const auto& [line, pathLength] : passed) {
    if (line == chosen || !events_.detection || !events_.verify) continue;
    std::optional<std::string> confirmed = confirm(line, pathLength);
    if (!confirmed) continue;
    if (events_.log) events_.log(*confirmed);
    report(*confirmed);
  }
}

void KVScanOutputParser::clearRecord() {
  settlePassedOver({});
  record_.clear();
  lineStarts_.clear();
  paired_ = false;
  bestLines_ = 0;
  bestLength_ = 0;
}

std::vector<std::string> KVScanOutputParser::recordLines() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < lineStarts_.size(); ++i) {
    const std::size_t end = i + 1 < lineStarts_.size() ? lineStarts_[i + 1] - 1 : record_.size();
    lines.push_back(record_.substr(lineStarts_[i], end - lineStarts_[i]));
  }
  return lines;
}

}  // namespace korvane::core
