// Quarantines one file step by step, as the file actions do, and waits after
// each step until told to go on, so that a test can kill it at any step.
//   infected_quarantine_step_probe FILE QUARANTINE_FOLDER
// Prints "described", "recorded", "moved" and "finished", one a line, each
// followed by a wait for one byte on standard input; exits 0 after the last.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/infected/ItemLocation.h"
#include "core/infected/ItemMover.h"
#include "core/infected/QuarantineAdmission.h"

namespace {

void reached(const char* step) {
  std::printf("%s\n", step);
  std::fflush(stdout);
  char go = 0;
  if (::read(0, &go, 1) != 1) _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane::core;
  if (argc != 3) return 2;
  const std::string path = argv[1];
  const ItemLocation folder = ItemLocation::openFolder(argv[2]);
  const ItemLocation item = ItemLocation::open(path);
  QuarantineAdmission admission(folder.folderFd(), item, path, "Step.Probe");
  if (admission.error()) return 1;
  reached("described");
  const ItemMover::NameChooser recording = admission.recording([&](unsigned attempt) -> std::optional<std::string> {
    return attempt == 0 ? std::optional<std::string>(item.name()) : std::nullopt;
  });
  const auto pausing = [&](unsigned attempt) {
    auto name = recording(attempt);
    if (name) reached("recorded");
    return name;
  };
  const MoveOutcome moved = ItemMover::move(item, folder.folderFd(), pausing);
  if (!moved) return 1;
  reached("moved");
  admission.finish(moved);
  reached("finished");
  return 0;
}
