#include "widget/XdgOpen.h"

#include "platform/base/DesktopOpener.h"

#include <QTimer>
#include <chrono>
#include <vector>

namespace korvane::widget {
namespace {
constexpr int kAwaitInterval = 50;   // milliseconds while a verdict is awaited
constexpr int kReapInterval = 1000;  // while openers only wait to be reaped
}  // namespace

struct XdgOpener::Running {
  pid_t pid = 0;
  std::chrono::steady_clock::time_point deadline;
  Finished finished;  // empty once the verdict was given; the opener is still reaped
};

XdgOpener::XdgOpener(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setInterval(kAwaitInterval);
  connect(timer_, &QTimer::timeout, this, &XdgOpener::poll);
}

XdgOpener::~XdgOpener() = default;

void XdgOpener::open(const std::string& absolutePath, Finished finished) {
  const opener::Started started = opener::start(absolutePath);
  if (started.pid == 0) {
    // Told through the event loop, like every other verdict.
    QTimer::singleShot(0, this, [finished = std::move(finished)] {
      if (finished) finished(false);
    });
    return;
  }
  running_.push_back({started.pid, std::chrono::steady_clock::now() + opener::kVerdictWait, std::move(finished)});
  timer_->start(kAwaitInterval);
}

void XdgOpener::poll() {
  // Verdicts are collected first: a handler may open another file.
  std::vector<std::pair<Finished, bool>> verdicts;
  const auto now = std::chrono::steady_clock::now();
  bool awaited = false;
  for (auto it = running_.begin(); it != running_.end();) {
    if (const auto opened = opener::verdictIfEnded(it->pid)) {
      if (it->finished) verdicts.emplace_back(std::move(it->finished), *opened);
      it = running_.erase(it);
      continue;
    }
    if (it->finished && now >= it->deadline) {
      verdicts.emplace_back(std::move(it->finished), true);
      it->finished = nullptr;
    }
    awaited = awaited || it->finished != nullptr;
    ++it;
  }
  // Openers that stay with their application are only reaped: no hurry.
  if (running_.empty()) {
    timer_->stop();
  } else {
    timer_->setInterval(awaited ? kAwaitInterval : kReapInterval);
  }
  for (auto& [finished, opened] : verdicts) finished(opened);
}

}  // namespace korvane::widget
