/*
 * Polls a symbolic link from a repeating timer and runs a callback once when the link's target
 * ends in the deleted mark. The timer and direct callers share check(), and noticed_ holds the
 * answer once it is true. The static path lookup needs no instance.
 */
#include "app/logic/startup/UpgradeWatch.h"

#include <climits>
#include <unistd.h>

namespace korvane::app {
namespace {

std::string linkTarget(const std::string& link) {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the length bounds the text. A failure gives "", which
  // check() takes as not replaced.
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

UpgradeWatch::UpgradeWatch(RunLoop& mainThread, std::function<void()> replaced, std::string selfLink)
    : mainThread_(mainThread), replaced_(std::move(replaced)), selfLink_(std::move(selfLink)) {
  timer_ = mainThread_.startRepeatingTimer(kInterval, [this] { check(); });
}

UpgradeWatch::~UpgradeWatch() {
  if (timer_ != 0) mainThread_.cancel(timer_);
}

bool UpgradeWatch::check() {
  if (noticed_) return true;
  if (!endsWith(linkTarget(selfLink_), kDeletedSuffix)) return false;
  // Set before the callback runs, so a check() made from inside it returns at once.
  noticed_ = true;
  mainThread_.cancel(timer_);
  timer_ = 0;
  if (replaced_) replaced_();
  return true;
}

std::string UpgradeWatch::currentExecutable(const std::string& selfLink) {
  std::string target = linkTarget(selfLink);
  // "/usr/bin/korvane (deleted)" becomes "/usr/bin/korvane"; other targets stay whole.
  if (endsWith(target, kDeletedSuffix)) target.resize(target.size() - std::string(kDeletedSuffix).size());
  return target;
}

}  // namespace korvane::app
