/*
 * Turns a signal into a byte in a pipe and the byte into terminationRequested, emitted from the
 * event loop. The pipe is global because a signal handler receives no object.
 */
#include "app/qt/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::app {
namespace {

int gPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(gPipe[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and the read loop ends once
  // the pipe is empty.
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
    }
    emit terminationRequested();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // The default handlers return before the pipe closes, so onSignal does not write to a closed
  // descriptor.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  if (gPipe[0] >= 0) ::close(gPipe[0]);
  if (gPipe[1] >= 0) ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

}  // namespace korvane::app
