#pragma once
// Asks the engine about files on their own, so that its answer names exactly
// the file asked about, whatever the file's name holds.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/ChildProcess.h"

namespace korvane::core {

// Told of each engine child once it runs (so that a stop can end it), and with
// nullptr once it has ended.
using RunningCheck = std::function<void(process::ChildProcess* child)>;

// program is clamscan or clamdscan; options go before the path (the path is
// absolute, so it is never read as an option). Answers the engine's
// detection line for path, or nothing when the engine reports none (clean,
// unreadable, or the engine could not run).
std::optional<std::string> detectionInOneFile(const std::string& program, std::vector<std::string> options,
                                              const std::string& path, const RunningCheck& running = {});

// clamscan about many files in one run. Each file is handed over as a link of
// its own, named by its number, in a private folder: the engine follows a link
// it is handed and prints the link's name, so every result line names its file
// unambiguously. Answers, in order, each file's infection name or nothing; no
// answers when the engine could not run.
std::optional<std::vector<std::optional<std::string>>> infectionsInFiles(const std::string& clamscan,
                                                                         std::vector<std::string> options,
                                                                         const std::vector<std::string>& paths,
                                                                         const RunningCheck& running = {});

}  // namespace korvane::core
