#pragma once
// A dbus-daemon of the test's own, with its own configuration (anyone may own
// any name), standing in for the system bus. Stopped by its process id.
#include <QDBusConnection>
#include <QString>

#include <string>
#include <sys/types.h>

#include "tests/support/TempDir.h"

namespace korvane::test {

class PrivateBus {
 public:
  PrivateBus();  // address() is empty when the daemon could not start
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // A new connection of its own to the bus, under a name unique in this process.
  QDBusConnection connect(const QString& name) const;

 private:
  TempDir folder_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace korvane::test
