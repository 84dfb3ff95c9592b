#include "runner/FreedesktopActions.h"

#include <canberra.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/DesktopOpener.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "runner/ScanArguments.h"

namespace korvane::runner {
namespace {

struct Playback {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

void playbackFinished(ca_context*, std::uint32_t, int, void* userdata) {
  auto* playback = static_cast<Playback*>(userdata);
  std::lock_guard guard(playback->mutex);
  playback->finished = true;
  playback->done.notify_all();
}

}  // namespace

bool FreedesktopActions::openWithDefaultApplication(const std::string& path) {
  const opener::Started started = opener::start(ScanArguments::pathOperand(path));
  if (started.pid == 0) {
    systemlog::write(text::format("Could not open %@: %@", {path, started.error}));
    return false;
  }
  // A scheduled job must end even when the opener stays with the application
  // it started: after the wait it is left to run, and whoever adopts it when
  // the runner exits (the user's service manager, else init) reaps it.
  const auto deadline = std::chrono::steady_clock::now() + opener::kVerdictWait;
  for (;;) {
    int code = 0;
    if (const auto opened = opener::verdictIfEnded(started.pid, &code)) {
      if (!*opened) {
        systemlog::write(text::format("file %@ refused to open (xdg-open ended with status %d)", {path, code}));
      }
      return *opened;
    }
    if (std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void FreedesktopActions::alertSound() {
  ca_context* context = nullptr;
  if (ca_context_create(&context) != CA_SUCCESS) return;
  ca_proplist* properties = nullptr;
  Playback playback;
  bool playing = false;
  if (ca_proplist_create(&properties) == CA_SUCCESS) {
    ca_proplist_sets(properties, CA_PROP_EVENT_ID, "bell");
    ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, "Scheduled job alert");
    ca_proplist_sets(properties, CA_PROP_APPLICATION_NAME, "Korvane schedule runner");
    playing = ca_context_play_full(context, 1, properties, playbackFinished, &playback) == CA_SUCCESS;
    ca_proplist_destroy(properties);
  }
  if (playing) {
    // The sound plays asynchronously; the runner exits right after, so wait
    // for it, but never for long.
    std::unique_lock lock(playback.mutex);
    playback.done.wait_for(lock, std::chrono::seconds(5), [&] { return playback.finished; });
  }
  ca_context_destroy(context);
}

}  // namespace korvane::runner
