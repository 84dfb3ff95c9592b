#include "widget/LogLocations.h"

#include "platform/base/Paths.h"

namespace korvane::widget {

LogLocations LogLocations::forThisUser() {
  const std::string logs = paths::logsFolder();
  return LogLocations{
      logs + "/KorvaneSentry-scan.log",
      logs + "/korvane-scan.log",
      paths::perUserEnginePrefix() + "/share/clamav/freshclam.log",
  };
}

}  // namespace korvane::widget
