/*
 * Asks a clamd about single files and checks the verdict: a real daemon for infected, clean,
 * missing and irregular files, then a socket that stays silent and one that does not exist. The
 * last two must end as Failed, through the time limit, the stop flag or the missing socket, and
 * never as Clean.
 */
#include "core/scan/ClamdFileCheck.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using korvane::core::checkFileWithClamd;
using korvane::core::ClamdVerdict;
using korvane::test::TempDir;
using korvane::test::TestEngine;

namespace {

// A socket that accepts connections and never answers.
int silentListener(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts a path that is too long for sun_path and still ends it with a null byte.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing calls accept: the kernel completes up to the backlog's number of connections by
  // itself, so a client connects and then waits for a reply.
  EXPECT_EQ(listen(fd, 8), 0);
  // The caller owns the descriptor and closes it.
  return fd;
}

}  // namespace

TEST(ClamdFileCheck, TheDaemonScansTheOpenFile) {
  TempDir dir;
  TestEngine engine(dir / "engine");
  ASSERT_TRUE(engine.startClamd().has_value());
  const std::atomic<bool> stop{false};
  // The folder's name ends in a line break and the file's name ends like a clean reply, so a
  // verdict read from the name would be wrong.
  const std::string infected = dir / "a\n/b: OK";
  korvane::test::makeFolder(dir / "a\n");
  TestEngine::writeInfectedFile(infected);
  korvane::test::writeFile(dir / "clean", "clean");
  const ClamdVerdict found = checkFileWithClamd(engine.socketPath(), infected, stop, std::chrono::seconds(30));
  EXPECT_EQ(found.kind, ClamdVerdict::Kind::Infected) << found.reason;
  EXPECT_EQ(found.infection, TestEngine::kSignatureName);
  EXPECT_EQ(checkFileWithClamd(engine.socketPath(), dir / "clean", stop, std::chrono::seconds(30)).kind,
            ClamdVerdict::Kind::Clean);
  // Nothing there, or no regular file there: nothing to report, and never waited on.
  EXPECT_EQ(checkFileWithClamd(engine.socketPath(), dir / "missing", stop, std::chrono::seconds(30)).kind,
            ClamdVerdict::Kind::Clean);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(checkFileWithClamd(engine.socketPath(), dir / "fifo", stop, std::chrono::seconds(30)).kind,
            ClamdVerdict::Kind::Clean);
  engine.stopClamd();
}

TEST(ClamdFileCheck, ADaemonThatDoesNotAnswerIsGivenUpOn) {
  TempDir dir;
  korvane::test::writeFile(dir / "file", "clean");
  const int listener = silentListener(dir / "silent.sock");
  std::atomic<bool> stop{false};
  EXPECT_EQ(checkFileWithClamd(dir / "silent.sock", dir / "file", stop, std::chrono::milliseconds(300)).kind,
            ClamdVerdict::Kind::Failed);
  // With the flag set and a limit of one hour, only the flag can end this call soon.
  stop = true;
  EXPECT_EQ(checkFileWithClamd(dir / "silent.sock", dir / "file", stop, std::chrono::hours(1)).kind,
            ClamdVerdict::Kind::Failed);
  EXPECT_EQ(checkFileWithClamd(dir / "no.sock", dir / "file", stop, std::chrono::hours(1)).kind,
            ClamdVerdict::Kind::Failed);
  close(listener);
}
