/*
 * Keeps a state for each item handed to the engine and moves it on as output lines arrive. Each
 * stdout line is joined with the lines before it until some stretch matches a file item's record,
 * while connection trouble on either stream sets one shared flag. Once the output is complete,
 * finish() weighs the states, that flag and the exit status to list what is still unanswered or
 * was refused.
 */
#include "core/scan/EngineAnswers.h"

#include <algorithm>

namespace korvane::core {

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

EngineAnswers::EngineAnswers(const std::vector<std::string>& items, const std::vector<bool>& folders) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An item with no matching entry in folders is treated as a file.
    const bool folder = i < folders.size() && folders[i];
    // A repeated item keeps its first entry. order_ grows only with a new one, so Item::order is
    // its index there.
    if (items_.try_emplace(items[i], Item{order_.size(), folder, State::Waiting, {}}).second)
      order_.push_back(items[i]);
    // A name with two line breaks needs three lines, so the longest such name sets how many are
    // kept.
    reach_ = std::max<std::size_t>(reach_,
                                   1 + static_cast<std::size_t>(std::count(items[i].begin(), items[i].end(), '\n')));
  }
}

bool EngineAnswers::matchRecord(const std::string& text) {
  const bool clean = endsWith(text, ": OK");
  const bool found = !clean && endsWith(text, " FOUND");
  const bool error = !clean && !found && endsWith(text, " ERROR");
  if (!clean && !found && !error) return false;
  // The item is what comes before one of the record's ": ", checked against
  // the items themselves (a name may hold ": " too).
  for (std::size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1)) {
    // For "/a: b: OK" the first try is "/a", the next "/a: b". Even if "/a" is an item too, its
    // rest "b: OK" is not exactly "OK", so the search goes on to the longer name.
    const auto it = items_.find(text.substr(0, at));
    if (it == items_.end() || it->second.folder) continue;
    const std::string_view rest = std::string_view(text).substr(at + 2);
    if (clean && rest != "OK") continue;
    if (error) {
      // An error counts only while the item is waiting: it does not undo an answer, whereas a
      // later answer does replace a refusal.
      if (it->second.state == State::Waiting) {
        it->second.state = State::Refused;
        it->second.reason = std::string(rest.substr(0, rest.size() - std::string_view(" ERROR").size()));
      }
    } else {
      it->second.state = State::Answered;
    }
    return true;
  }
  return false;
}

void EngineAnswers::stdoutLine(std::string_view line) {
  if (contains(line, "no reply from clamd") || contains(line, "Could not connect to clamd")) daemonUnreachable_ = true;
  last_.emplace_back(line);
  if (last_.size() > reach_) last_.pop_front();
  // The record may begin on this line or on one of the lines before it.
  std::string text;
  // Grows the text backwards from the newest line. For the item "/a\nb", the line "b: OK" alone
  // does not start with a slash; joined with the line before, it becomes the full record and
  // matches.
  for (auto it = last_.rbegin(); it != last_.rend(); ++it) {
    text = it == last_.rbegin() ? *it : *it + "\n" + text;
    if (!text.empty() && text[0] == '/' && matchRecord(text)) return;
  }
}

void EngineAnswers::stderrLine(std::string_view line) {
  if (contains(line, "Could not connect to clamd") || contains(line, "no reply from clamd") ||
      contains(line, "Connection reset") || contains(line, "Broken pipe"))
    daemonUnreachable_ = true;
}

ScanAnswers EngineAnswers::finish(const process::ExitStatus& status) const {
  ScanAnswers answers;
  answers.daemonUnreachable = daemonUnreachable_;
  // A scan that was stopped, timed out or killed by a signal may have left folders half walked.
  const bool endedByItself = status.exited() && !status.stopRequested && !status.timedOut;
  // The map has no order of its own, so the paths are put back by index; the indexes run from 0
  // without gaps, which fills every slot.
  std::vector<const std::string*> sorted(order_.size());
  for (const auto& [path, item] : items_) sorted[item.order] = &path;
  for (const std::string* path : sorted) {
    const Item& item = items_.at(*path);
    if (item.folder) {
      // Folders are judged by the scan as a whole, so one lost connection leaves all of them
      // unanswered.
      if (!endedByItself || daemonUnreachable_) answers.unanswered.push_back(*path);
    } else if (item.state == State::Refused) {
      answers.refused.emplace_back(*path, item.reason);
    } else if (item.state == State::Waiting) {
      answers.unanswered.push_back(*path);
    }
  }
  return answers;
}

}  // namespace korvane::core
