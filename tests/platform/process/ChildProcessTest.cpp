/*
 * Starts real programs from /bin and small shell scripts, and checks what ChildProcess reports
 * about their output, their end and the signals sent to them. A test either starts a child and
 * then waits, often through collect(), which gathers both streams and the status, or calls
 * runToEnd(), which does both in one step. Children that must still be alive when a test acts on
 * them run a 30-second sleep, so the test has to end them itself or leave that to the destructor.
 * Process states are read from /proc, which ties these tests to Linux.
 */
#include "platform/process/ChildProcess.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvane::process {
namespace {

using test::TempDir;
using test::writeFile;

// Mode 0755 and the "#!/bin/sh" line let the returned path be started directly. The name is used
// as it is, so it may hold spaces or begin with a dash.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  writeFile(path, "#!/bin/sh\n" + body, 0755);
  return path;
}

// The state letter of /proc/<pid>/stat ("S" sleeping, "T" stopped, ...).
char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself contain ')' or spaces, so the search
  // runs from the end. In "123 (sleep) T 1" the last ')' is at index 10 and the state letter at
  // 12. A process that is gone leaves the text empty and gives '?', which ends a loop waiting for
  // 'T' to pass.
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

struct Collected {
  std::string output, error;
  int outputEnds = 0, errorEnds = 0;
  bool allOnCallingThread = true;
  ExitStatus status;
};

// Must follow a successful start. The callbacks write into c while waitForExit runs, and the
// status is stored once it returns.
Collected collect(ChildProcess& child) {
  Collected c;
  const auto me = std::this_thread::get_id();
  auto note = [&](std::string& into, int& ends, std::string_view chunk) {
    // The flag is cleared and never set again, so a single chunk delivered on another thread is
    // enough to fail the check.
    if (std::this_thread::get_id() != me) c.allOnCallingThread = false;
    // An empty chunk marks the end of a stream; counting them shows a missing or repeated marker,
    // and appending one changes nothing.
    if (chunk.empty()) ++ends;
    into.append(chunk);
  };
  c.status = child.waitForExit([&](std::string_view chunk) { note(c.output, c.outputEnds, chunk); },
                               [&](std::string_view chunk) { note(c.error, c.errorEnds, chunk); });
  return c;
}

TEST(ChildProcess, EchoOutputArrivesOnTheWaitingThreadWithOneEndMarkerPerStream) {
  ChildProcess child;
  ASSERT_EQ(child.start("/bin/echo", {"hello", "two words", "-n"}), std::nullopt);
  EXPECT_GT(child.pid(), 0);
  const Collected c = collect(child);
  EXPECT_EQ(c.output, "hello two words -n\n");  // arguments are passed as they are, never through a shell
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.outputEnds, 1);
  EXPECT_EQ(c.errorEnds, 1);
  EXPECT_TRUE(c.allOnCallingThread);
  EXPECT_TRUE(c.status.exited());
  EXPECT_EQ(c.status.code, 0);
  // After the wait has reaped the child, the id reads 0 again, so a test that needs it later must
  // copy it first.
  EXPECT_EQ(child.pid(), 0);
  EXPECT_FALSE(child.isRunning());
}

TEST(ChildProcess, ExitCodesAndSignalDeathsAreTellable) {
  TempDir dir;
  struct Case {
    std::string body;
    ExitStatus::Kind kind;
    int code;
  };
  // $$ is the id of the script's own shell, so the signal hits the direct child. A shell reports a
  // SIGKILL death as 128 + 9 = 137, which is why a plain exit 137 is tried beside the real signal.
  const Case cases[] = {
      {"exit 3\n", ExitStatus::Kind::Exited, 3},
      {"exit 137\n", ExitStatus::Kind::Exited, 137},  // looks like a SIGKILL to a shell, but is an exit
      {"kill -KILL $$\n", ExitStatus::Kind::Signaled, SIGKILL},
      {"kill -USR1 $$\n", ExitStatus::Kind::Signaled, SIGUSR1},
  };
  for (const auto& item : cases) {
    auto result = runToEnd(script(dir, "case.sh", item.body), {});
    ASSERT_TRUE(result) << item.body;
    EXPECT_EQ(result->status.kind, item.kind) << item.body;
    EXPECT_EQ(result->status.code, item.code) << item.body;
  }
}

TEST(ChildProcess, StartFailuresAreErrorsNotStatuses) {
  TempDir dir;
  writeFile(dir / "not-executable", "#!/bin/sh\necho no\n", 0644);
  writeFile(dir / "bad-interpreter", "#!/nonexistent/interpreter\n", 0755);
  // The last two are a folder and a bare name: "echo" must fail although /bin/echo exists, because
  // PATH is not searched.
  for (const std::string& program :
       {dir / "missing", dir / "not-executable", dir / "bad-interpreter", dir.path(), std::string("echo")}) {
    ChildProcess child;
    const auto failure = child.start(program, {});
    ASSERT_TRUE(failure) << program;
    EXPECT_NE(failure->find(program), std::string::npos) << *failure;
    EXPECT_FALSE(child.isRunning());
    EXPECT_FALSE(runToEnd(program, {}));
  }
}

TEST(ChildProcess, AProgramNamedLikeAnOptionIsStillAProgram) {
  TempDir dir;
  // A script's path reaches its interpreter as an argument; "-x..." must not read as an option.
  for (const std::string name : {"-x odd", "-", "--version", "-c echo owned"}) {
    // The script prints each argument followed by '|', so "-V|a b|" proves that -V reached the
    // script and was not taken by the shell as its own option.
    script(dir, name, "printf '%s|' \"$@\"\n");
    SpawnOptions options;
    options.workingDirectory = dir.path();  // a relative program is found from there
    auto result = runToEnd(name, {"-V", "a b"}, options);
    ASSERT_TRUE(result) << name;
    EXPECT_EQ(result->status.code, 0) << name << ": " << result->error;
    EXPECT_EQ(result->output, "-V|a b|") << name;
  }
}

TEST(ChildProcess, SuspendResumeAndTerminateFromAnotherThread) {
  ChildProcess child;
  ASSERT_EQ(child.start("/bin/sleep", {"30"}), std::nullopt);
  // Copied before the controller starts, since pid() falls back to 0 once the child is reaped.
  const pid_t pid = child.pid();
  std::thread controller([&] {
    EXPECT_TRUE(child.suspend());
    // A stop takes effect some time after the signal is sent, so the state is polled, for at most
    // 3000 × 10 ms = 30 s.
    for (int i = 0; i < 3000 && processState(pid) != 'T'; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(processState(pid), 'T');
    EXPECT_TRUE(child.resume());
    for (int i = 0; i < 3000 && processState(pid) == 'T'; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(processState(pid), 'T');
    EXPECT_TRUE(child.terminate());
  });
  const Collected c = collect(child);  // a stop is not an exit: the wait goes on until the SIGTERM
  // The thread uses child and pid by reference and must be joined before they go out of scope.
  controller.join();
  EXPECT_TRUE(c.status.signaled());
  EXPECT_EQ(c.status.code, SIGTERM);
  // Reaped: its id may belong to someone else now, so nothing is sent.
  EXPECT_FALSE(child.terminate());
  EXPECT_FALSE(child.suspend());
  EXPECT_FALSE(child.resume());
  // A second wait has no child left to reap and returns the status kept from the first.
  EXPECT_EQ(child.waitForExit().code, SIGTERM);
}

TEST(ChildProcess, AnEnlargedPipeHoldsTheOutputAndTheWaitEndsOnceEnoughIsThere) {
  constexpr std::size_t kWritten = 300000;  // far more than a default pipe holds
  std::size_t systemLimit = 1024 * 1024;
  if (std::FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
    unsigned long value = 0;
    if (std::fscanf(limit, "%lu", &value) == 1) systemLimit = value;
    std::fclose(limit);
  }
  // The kernel refuses an unprivileged process a pipe above this limit, and a smaller pipe would
  // block the child before all 300000 bytes were written.
  if (systemLimit < kWritten) GTEST_SKIP() << "pipes are limited to " << systemLimit << " bytes here";

  ChildProcess child;
  SpawnOptions options;
  options.outputPipeBytes = 1024 * 1024;
  // exec replaces the shell with sleep under the same id, so the child stays alive after writing
  // and terminate() reaches it directly.
  ASSERT_EQ(child.start("/bin/sh", {"-c", "head -c 300000 /dev/zero; exec sleep 30"}, options), std::nullopt);
  EXPECT_GE(child.outputPipeCapacity(), std::min<std::size_t>(systemLimit, 1024 * 1024));
  // The child is not held at a full pipe: all of it lands while nobody reads,
  // and the wait ends then, long before the child does.
  EXPECT_FALSE(child.waitForEndOrOutput(std::chrono::hours(1), kWritten));
  EXPECT_TRUE(child.isRunning());
  EXPECT_TRUE(child.terminate());
  std::size_t read = 0;
  child.waitForExit([&](std::string_view chunk) { read += chunk.size(); });
  // The earlier wait only watched the pipe and took nothing out of it, so every byte is still
  // delivered here.
  EXPECT_EQ(read, kWritten);

  ChildProcess ended;
  ASSERT_EQ(ended.start("/bin/true", {}), std::nullopt);
  // True although not one byte was written: the end of the child also finishes this wait.
  EXPECT_TRUE(ended.waitForEndOrOutput(std::chrono::hours(1), 1));
  EXPECT_EQ(ended.waitForExit().code, 0);
}

TEST(ChildProcess, WaitingForTheEndReturnsWhenTheChildEndsAndLeavesItToBeReaped) {
  ChildProcess running;
  ASSERT_EQ(running.start("/bin/sleep", {"30"}), std::nullopt);
  EXPECT_FALSE(running.waitForEnd(std::chrono::milliseconds(20)));
  EXPECT_TRUE(running.isRunning());
  EXPECT_TRUE(running.terminate());
  // A limit far beyond the test's own: the wait ends with the child, not the limit.
  EXPECT_TRUE(running.waitForEnd(std::chrono::hours(1)));
  EXPECT_EQ(running.waitForExit().code, SIGTERM);

  ChildProcess ended;
  ASSERT_EQ(ended.start("/bin/false", {}), std::nullopt);
  EXPECT_TRUE(ended.waitForEnd(std::chrono::hours(1)));
  // The child has ended but is not yet reaped, so asking again with no time to wait still gives
  // true.
  EXPECT_TRUE(ended.waitForEnd(std::chrono::milliseconds(0)));
  EXPECT_EQ(ended.waitForExit().code, 1);
}

TEST(ChildProcess, TerminatingAStoppedChildEndsIt) {
  ChildProcess child;
  ASSERT_EQ(child.start("/bin/sleep", {"30"}), std::nullopt);
  EXPECT_TRUE(child.suspend());
  EXPECT_TRUE(child.terminate());
  // A SIGTERM sent to a stopped process stays pending until it is continued; without this call the
  // wait would not end.
  EXPECT_TRUE(child.resume());
  const ExitStatus status = child.waitForExit();
  EXPECT_TRUE(status.signaled());
  EXPECT_EQ(status.code, SIGTERM);
}

TEST(ChildProcess, LargeOutputOnBothStreamsAtOnceIsReadWhole) {
  TempDir dir;
  // Both streams far beyond a pipe's buffer, written interleaved: a reader that
  // waited on one stream alone would deadlock with the child.
  const auto program = script(dir, "flood.sh",
                              "i=0\nwhile [ $i -lt 40 ]; do\n"
                              "  head -c 65536 /dev/zero | tr '\\0' o\n"
                              "  head -c 65536 /dev/zero | tr '\\0' e >&2\n"
                              "  i=$((i+1))\ndone\n");
  ChildProcess child;
  ASSERT_EQ(child.start(program, {}), std::nullopt);
  const Collected c = collect(child);
  EXPECT_EQ(c.output.size(), 40u * 65536u);
  EXPECT_EQ(c.error.size(), 40u * 65536u);
  // The streams carry different letters, so a chunk handed to the wrong callback shows up here.
  // Each one carries 40 × 65536 = 2621440 bytes.
  EXPECT_EQ(c.output.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(c.error.find_first_not_of('e'), std::string::npos);
  EXPECT_EQ(c.status.code, 0);
}

TEST(ChildProcess, BytesThatAreNotUtf8ArePassedUnchanged) {
  TempDir dir;
  // The NUL is added as a single char, because inside the literal it would cut the string short.
  const std::string odd = std::string("caf\xe9 \xff\xfe\x80 ") + '\0' + " end\n";  // the NUL byte too
  writeFile(dir / "odd.bin", odd);
  auto result = runToEnd("/bin/cat", {dir / "odd.bin"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, odd);
}

TEST(ChildProcess, OnlyTheStandardStreamsReachTheChild) {
  ChildProcess other;  // its pipe ends are open in this process while the next child starts
  ASSERT_EQ(other.start("/bin/sleep", {"30"}), std::nullopt);
  auto listing = runToEnd("/bin/ls", {"/proc/self/fd"});
  ASSERT_TRUE(listing);
  std::istringstream lines(listing->output);
  std::string fd;
  while (std::getline(lines, fd)) EXPECT_LE(std::stoi(fd), 3) << listing->output;  // 3: ls's own listing
  EXPECT_TRUE(other.terminate());
  other.waitForExit();
}

TEST(ChildProcess, AGrandchildHoldingThePipesDoesNotDelayTheExit) {
  TempDir dir;
  // The background sleep inherits both pipes and keeps them open for 30 s, so waiting for end of
  // file would break the 20 s bound below. Its id is printed so that the test can kill it.
  const auto program = script(dir, "detach.sh", "/bin/sleep 30 &\necho $!\necho late >&2\n");
  ChildProcess child;
  ASSERT_EQ(child.start(program, {}), std::nullopt);
  const auto began = std::chrono::steady_clock::now();
  const Collected c = collect(child);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_EQ(c.error, "late\n");
  EXPECT_EQ(c.outputEnds, 1);
  const pid_t grandchild = static_cast<pid_t>(std::stol(c.output));
  // Guards the kill below: 0 or a negative number would address whole groups of processes, and 1
  // is init.
  ASSERT_GT(grandchild, 1);
  kill(grandchild, SIGKILL);
}

TEST(ChildProcess, EnvironmentWorkingFolderAndStreamChoices) {
  TempDir dir;
  const auto program = script(dir, "env.sh",
                              "echo \"$KORVANE_TEST_VALUE|$(pwd)\"\necho hidden >&2\nread x || echo no-input\n");
  SpawnOptions options;
  options.environment = {"KORVANE_TEST_VALUE=a b", "PATH=/usr/bin:/bin"};
  options.workingDirectory = dir.path();
  options.error = Stream::Null;
  // The script's read fails at once, printing "no-input", because standard input is at its end and
  // does not wait for a terminal.
  auto result = runToEnd(program, {}, options);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "a b|" + dir.path() + "\nno-input\n");
  EXPECT_EQ(result->error, "");
}

TEST(ChildProcess, DestroyingARunningChildEndsAndReapsIt) {
  pid_t pid = 0;
  {
    ChildProcess child;
    ASSERT_EQ(child.start("/bin/sleep", {"30"}), std::nullopt);
    pid = child.pid();
    // Leaves the child stopped, so the destructor has to end a process on which a SIGTERM alone
    // would stay pending.
    child.suspend();
  }
  // Signal 0 only asks whether the id exists. A zombie would still answer 0, so failure shows that
  // the child was reaped too.
  EXPECT_NE(kill(pid, 0), 0);  // gone, not a zombie of ours
}

}  // namespace
}  // namespace korvane::process
