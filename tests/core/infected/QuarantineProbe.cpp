// Quarantines one file into a folder and says what happened; the tests run it
// as an unprivileged user, since root may write into any folder.
//   infected_quarantine_probe FILE QUARANTINE_FOLDER
// Prints "moved PATH" and exits 0, or "failed" and the explanation and exits 1.
#include <cstdio>
#include <string>

#include "core/infected/InfectedFileActions.h"

namespace {

class PrintingFeedback : public korvane::core::InfectedActionFeedback {
 public:
  void beep() override { std::printf("beep\n"); }
  void explain(const std::string& text) override { std::printf("%s", text.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[2];
  korvane::core::InfectedList list;
  PrintingFeedback feedback;
  korvane::core::InfectedActionsEnvironment environment;
  environment.feedback = &feedback;
  environment.quarantineLocation = [&] { return folder; };
  korvane::core::InfectedFileActions actions(list, std::move(environment));
  actions.recordDetection(argv[1], "X");
  if (!actions.quarantineFileAtIndex(0)) {
    std::printf("failed\n");
    return 1;
  }
  std::printf("moved %s\n", list.at(0).filePath.c_str());
  return 0;
}
