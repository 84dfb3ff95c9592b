/*
 * Composes the texts of the wrapper scripts and of the clamd and freshclam configurations,
 * returning strings and writing nothing to disk. Both configurations take their paths from a
 * KVEngineLayout, so for one layout the daemon and the updater share a database folder. Lines
 * picked by fetchSettings have the form freshclamConfig takes as inherited settings.
 */
#include "core/engine/setup/KVEngineFiles.h"

#include "platform/base/EngineConfig.h"

#include <algorithm>
#include <string_view>
#include <thread>

namespace korvane::core {

std::string KVEngineFiles::shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so they are closed, an escaped quote is added
      // and they are reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string KVEngineFiles::wrapper(const std::string& program, const std::string& option,
                                   const std::string& makeFolder) {
  std::string script = std::string("#!/bin/sh\n") + kWrapperMark + "\n";
  if (!makeFolder.empty()) {
    // Without a runtime folder this lies in the shared temporary folder, where
    // another user may have made it first to catch the daemon's socket: it is
    // used only when it is a real folder of ours, and made private again.
    const std::string folder = shellQuoted(makeFolder);
    script += "mkdir -p -m 700 -- " + folder + " || exit 1\n";
    // The link test is needed because -d and -O follow links: a link to another folder of this
    // user would pass both. mkdir -p accepts an existing folder and leaves its mode alone, hence
    // the chmod after the checks.
    script += "if [ -h " + folder + " ] || [ ! -d " + folder + " ] || [ ! -O " + folder +
              " ]; then\n"
              "  printf '%s: %s is not a folder of this user\\n' \"$0\" " +
              folder +
              " >&2\n"
              "  exit 1\n"
              "fi\n"
              "chmod 700 -- " +
              folder + " || exit 1\n";
  }
  // exec replaces the shell, so the caller sees the program's own process id and exit status.
  return script + "exec " + shellQuoted(program) + " " + shellQuoted(option) + " \"$@\"\n";
}

// MaxThreads is at least 10: 4 cores give 10, 16 give 16, and an unknown count, reported as 0,
// gives 10.
std::string KVEngineFiles::clamdConfig(const KVEngineLayout& layout) {
  return "# clamd of the per-user engine. Edits are kept: korvane-engine-setup writes this\n"
         "# file only when it is missing.\n"
         "LocalSocket " +
         layout.socketPath +
         "\n"
         "LocalSocketMode 600\n"
         "DatabaseDirectory " +
         layout.databaseFolder() +
         "\n"
         "PidFile " +
         layout.pidFile() +
         "\n"
         "LogFile " +
         layout.clamdLog() +
         "\n"
         "Foreground no\n"
         "# Scans spread over every core: a session per core.\n"
         "MaxThreads " +
         std::to_string(std::max(10u, std::thread::hardware_concurrency())) +
         "\n"
         "# clamscan's own limits, so that a scan through clamd finds what clamscan finds.\n"
         "MaxScanSize 400M\n"
         "MaxFileSize 100M\n"
         "MaxRecursion 17\n"
         "MaxFiles 10000\n"
         "MaxScanTime 120000\n";
}

std::string KVEngineFiles::freshclamConfig(const KVEngineLayout& layout,
                                           const std::vector<std::string>& inheritedSettings) {
  std::string text =
      "# freshclam of the per-user engine. Edits are kept: korvane-engine-setup writes\n"
      "# this file only when it is missing.\n"
      "DatabaseDirectory " +
      layout.databaseFolder() +
      "\n"
      "UpdateLogFile " +
      layout.updateLog() +
      "\n"
      "DatabaseOwner " +
      layout.userName + "\n";
  // A PrivateMirror also keeps the default mirror out. The blank in each prefix makes the whole
  // name match.
  bool mirror = false;
  for (const auto& line : inheritedSettings)
    mirror = mirror || line.starts_with("DatabaseMirror ") || line.starts_with("PrivateMirror ");
  if (!mirror) text += "DatabaseMirror database.clamav.net\n";
  if (!inheritedSettings.empty()) text += "# Taken from the system's updater configuration:\n";
  for (const auto& line : inheritedSettings) text += line + "\n";
  return text + "NotifyClamd " + layout.clamdConfig() + "\n";
}

// Names that freshclamConfig writes itself, such as DatabaseDirectory, are not listed; adding one
// would put a second, conflicting line into the new file.
std::vector<std::string> KVEngineFiles::fetchSettings(const std::string& configText) {
  static const std::vector<std::string_view> kNames = {
      "DatabaseMirror",  "PrivateMirror",   "DatabaseCustomURL",    "ExcludeDatabase", "DNSDatabaseInfo",
      "ScriptedUpdates", "HTTPProxyServer", "HTTPProxyPort",        "HTTPUserAgent",   "ConnectTimeout",
      "ReceiveTimeout",  "Bytecode",        "CompressLocalDatabase"};
  return engineconfig::settingLines(configText, kNames);
}

}  // namespace korvane::core
