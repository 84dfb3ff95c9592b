/*
 * Hands adding and removing the login item to the desktop autostart entry, with the executable's
 * path settled once in the constructor.
 */
#include "app/qt/preferences/AutostartLoginItem.h"

#include <cstring>
#include <cerrno>

#include "app/logic/sentry/SentryControl.h"
#include "desktop/AutostartEntry.h"
#include "platform/base/Paths.h"
#include "platform/base/Resources.h"

namespace korvane::app {

AutostartLoginItem::AutostartLoginItem(std::string sentryExecutable) : sentryExecutable_(std::move(sentryExecutable)) {
  if (sentryExecutable_.empty())
    sentryExecutable_ = paths::parentFolder(resources::executablePath()) + "/" + SentryControl::kSentryExecutable;
}

std::optional<std::string> AutostartLoginItem::add() { return desktop::AutostartEntry::install(sentryExecutable_); }

std::optional<std::string> AutostartLoginItem::remove() {
  // nullopt means the entry is removed; otherwise the caller gets a text with the entry's path and
  // the system's reason.
  if (desktop::AutostartEntry::remove()) return std::nullopt;
  return "cannot remove " + desktop::AutostartEntry::path() + ": " + std::strerror(errno);
}

}  // namespace korvane::app
