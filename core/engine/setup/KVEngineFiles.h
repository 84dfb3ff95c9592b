#pragma once
// The texts of the per-user engine's files: the wrappers around the system's
// ClamAV programs and the two configuration files.
#include "core/engine/setup/KVEngineLayout.h"

#include <string>
#include <vector>

namespace korvane::core {

class KVEngineFiles {
 public:
  // The first line after "#!/bin/sh" of every wrapper: marks the files this
  // program owns and rewrites, and keeps it from wrapping a wrapper.
  static constexpr const char* kWrapperMark =
      "# Engine wrapper written by korvane-engine-setup; it is rewritten on each run.";

  // text as one sh word: single-quoted, a ' inside written as '\''.
  static std::string shellQuoted(const std::string& text);

  // A script that runs program with option first and every argument after it unchanged.
  // makeFolder, when given, is created (mode 0700) first: the daemon's socket folder
  // lives in the runtime folder, which is emptied at each login. One that is not
  // a folder owned by this user stops the wrapper.
  static std::string wrapper(const std::string& program, const std::string& option, const std::string& makeFolder = {});

  static std::string clamdConfig(const KVEngineLayout& layout);
  // inheritedSettings: "Name value" lines taken from the system's updater
  // configuration (where to fetch from); without a DatabaseMirror among them
  // the official mirror is named.
  static std::string freshclamConfig(const KVEngineLayout& layout,
                                     const std::vector<std::string>& inheritedSettings = {});
  // The lines of configText that say where and how to fetch definitions.
  // Proxy credentials are left behind: they are not copied into another file.
  static std::vector<std::string> fetchSettings(const std::string& configText);
};

}  // namespace korvane::core
