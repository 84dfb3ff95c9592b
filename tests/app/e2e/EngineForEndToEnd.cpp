// Lays out a test engine for the end-to-end tests (which are scripts): the
// shared fixture's prefix, with "-V" naming a definitions version (which only
// the official daily database would give) and freshclam fetching one custom
// database from a loopback address. While HOLD_FILE exists, "-V" waits for it
// to go, so that the script can read what stands on the status line until an
// engine check ends.
//
//   app_e2e_engine PREFIX MIRROR_URL_OF_THE_DATABASE [HOLD_FILE] [--infected FILE...]
//
// Each FILE after "--infected" is written with the bytes the test signature detects.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

using namespace korvane;

int main(int argc, char** argv) {
  int infected = 3;
  while (infected < argc && std::string(argv[infected]) != "--infected") ++infected;
  if (argc < 3 || infected > 4) {
    std::fputs("usage: app_e2e_engine PREFIX DATABASE_URL [HOLD_FILE] [--infected FILE...]\n", stderr);
    return 2;
  }
  test::TestEngine engine(argv[1]);
  engine.answerVersionWith(test::TestEngine::kVersionLine, infected == 4 ? argv[3] : "");
  engine.fetchDefinitionsFrom(std::string(argv[2]));
  for (int i = infected + 1; i < argc; ++i) test::TestEngine::writeInfectedFile(argv[i]);
  return 0;
}
