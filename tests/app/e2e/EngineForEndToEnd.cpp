// Lays out a test engine for the end-to-end tests (which are scripts): the
// shared fixture's prefix, with "-V" naming a definitions version (which only
// the official daily database would give) and freshclam fetching one custom
// database from a loopback address. While HOLD_FILE exists, "-V" waits for it
// to go, so that the script can read what stands on the status line until an
// engine check ends.
//
//   app_e2e_engine PREFIX MIRROR_URL_OF_THE_DATABASE [HOLD_FILE] [--infected FILE...]
//   app_e2e_engine --local-only PREFIX [--no-signatures] [--infected FILE...]
//
// Each FILE after "--infected" is written with the bytes the test signature detects.
// With --local-only the engine answers "-V" as the real one does here (no
// definitions version: only the local signature file) and freshclam asks the
// official mirror, as a fresh per-user engine would; --no-signatures leaves
// its definitions folder empty.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

using namespace korvane;

namespace {

int localOnly(int argc, char** argv) {
  if (argc < 3) return 2;
  test::TestEngine engine(argv[2]);
  int next = 3;
  if (next < argc && std::string(argv[next]) == "--no-signatures") {
    std::remove((engine.databaseFolder() + "/korvane-test.ndb").c_str());
    ++next;
  }
  const passwd* user = getpwuid(getuid());
  test::writeFile(engine.freshclamConfig(), "DatabaseDirectory " + engine.databaseFolder() + "\nDatabaseOwner " +
                                                std::string(user ? user->pw_name : "root") +
                                                "\nDatabaseMirror database.clamav.net\n");
  if (next < argc && std::string(argv[next]) == "--infected") {
    for (int i = next + 1; i < argc; ++i) test::TestEngine::writeInfectedFile(argv[i]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--local-only") return localOnly(argc, argv);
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
