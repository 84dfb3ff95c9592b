#include "desktop/logs/PathLook.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace korvane::desktop {
namespace {

using Clock = std::chrono::steady_clock;

struct Look {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  PathLook result;
  Clock::time_point started = Clock::now();
};

// The looks still out, by path. Never destroyed: a look held up in the kernel
// may outlive everything else, even the program's static objects.
struct Outstanding {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Look>> looks;
};
Outstanding& outstanding() {
  static auto* looks = new Outstanding;
  return *looks;
}

PathLook lookNow(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  return {PathLook::Outcome::Found, info.st_mode};
}

void answer(const std::string& path, const std::shared_ptr<Look>& look) {
  const PathLook result = lookNow(path);
  {
    std::lock_guard lock(look->mutex);
    look->result = result;
    look->answered = true;
  }
  look->done.notify_all();
  Outstanding& all = outstanding();
  std::lock_guard lock(all.mutex);
  if (auto it = all.looks.find(path); it != all.looks.end() && it->second == look) all.looks.erase(it);
}

}  // namespace

PathLook PathLook::of(const std::string& path, std::chrono::milliseconds limit) {
  std::shared_ptr<Look> look;
  {
    Outstanding& all = outstanding();
    std::lock_guard lock(all.mutex);
    auto& slot = all.looks[path];
    // Only a look still out is shared; one that has answered is past.
    const bool answered = slot && [&] {
      std::lock_guard done(slot->mutex);
      return slot->answered;
    }();
    if (!slot || answered) {
      slot = std::make_shared<Look>();
      try {
        std::thread([path, look = slot] { answer(path, look); }).detach();
      } catch (const std::system_error&) {
        all.looks.erase(path);
        return lookNow(path);  // no thread to spare: look here
      }
    }
    look = slot;
  }
  std::unique_lock lock(look->mutex);
  if (!look->done.wait_until(lock, look->started + limit, [&] { return look->answered; })) return {Outcome::NoAnswer, 0};
  return look->result;
}

}  // namespace korvane::desktop
