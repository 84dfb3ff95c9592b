#pragma once
// What the monitor needs of a source of file events: start it, stop it. The
// inotify stream is one; tests put in one that cannot start.
namespace korvane::fsevents {

class FileEventSource {
 public:
  virtual ~FileEventSource() = default;
  // False when it could not start at all (its problem handler has heard why).
  virtual bool start() = 0;
  virtual void stop() = 0;
};

}  // namespace korvane::fsevents
