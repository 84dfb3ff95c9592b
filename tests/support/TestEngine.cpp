/*
 * Builds a working ClamAV prefix in a test folder and controls its daemon. The constructor writes
 * a one-signature database, the configurations, and shell wrappers that tie the system programs to
 * them; later calls change behaviour by rewriting those files. startClamd runs the clamd wrapper
 * and relies on PING over the socket to know that it serves. The daemon's pid comes from its pid
 * file, and stopClamd, also called by the destructor, uses it to end the process.
 */
#include "tests/support/TestEngine.h"

#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvane::test {
namespace {

// Writes two lowercase digits a byte, high half first: 'K' is 0x4b and becomes "4b". The unsigned
// char keeps bytes above 127 from giving a negative index.
std::string hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Goes into both the signature and infectedContent, which must hold the same bytes for a
// detection.
const char* kPattern = "KORVANE-HARMLESS-TEST-PATTERN";

std::string userName() {
  if (const passwd* record = getpwuid(getuid())) return record->pw_name;
  return "root";
}

std::string wrapper(const std::string& program, const std::string& option) {
  // exec replaces the shell, so the program keeps the pid the wrapper was started with. "$@"
  // passes the caller's arguments on unsplit, after the fixed option.
  return "#!/bin/sh\nexec " + program + " " + option + " \"$@\"\n";
}

}  // namespace

std::string TestEngine::systemProgram(const std::string& name) {
  // The first executable match wins. The absolute path keeps a wrapper from depending on PATH; a
  // program found nowhere makes the TestEngine constructor throw.
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/"}) {
    const std::string candidate = std::string(dir) + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("ClamAV program not installed: " + name);
}

TestEngine::TestEngine(std::string folder) : prefix_(std::move(folder)) {
  // The folders come first because writeFile does not create parents and throws when it cannot
  // open a file.
  for (const char* sub : {"/bin", "/sbin", "/etc", "/share/clamav", "/run"}) makeFolder(prefix_ + sub);
  // An extended signature line: name, target type 0 (any file), offset * (anywhere), then the
  // bytes in hex. ClamAV adds .UNOFFICIAL to the name when it reports a match, which is why
  // kSignatureName ends that way.
  writeFile(databaseFolder() + "/korvane-test.ndb", std::string("Korvane.Test.Pattern:0:*:") + hex(kPattern) + "\n");
  // One configuration line a source line.
  // clang-format off
  writeFile(clamdConfig(),
            "LocalSocket " + socketPath() + "\n"
            "DatabaseDirectory " + databaseFolder() + "\n"
            "PidFile " + pidFile() + "\n"
            "LogFile " + prefix_ + "/run/clamd.log\n"
            "Foreground no\n");
  writeFile(freshclamConfig(),
            "DatabaseDirectory " + databaseFolder() + "\n"
            "UpdateLogFile " + databaseFolder() + "/freshclam.log\n"
            "DatabaseOwner " + userName() + "\n"
            "DNSDatabaseInfo no\n"
            "DatabaseMirror 127.0.0.1\n");
  // clang-format on
  writeFile(prefix_ + "/bin/clamscan", wrapper(systemProgram("clamscan"), "--database=" + databaseFolder()), 0755);
  writeFile(prefix_ + "/bin/clamdscan", wrapper(systemProgram("clamdscan"), "--config-file=" + clamdConfig()), 0755);
  writeFile(prefix_ + "/bin/freshclam", wrapper(systemProgram("freshclam"), "--config-file=" + freshclamConfig()),
            0755);
  writeFile(prefix_ + "/sbin/clamd", wrapper(systemProgram("clamd"), "--config-file=" + clamdConfig()), 0755);
}

TestEngine::~TestEngine() { stopClamd(); }

std::string TestEngine::infectedContent() { return std::string("harmless test file: ") + kPattern + "\n"; }

void TestEngine::writeInfectedFile(const std::string& path) { writeFile(path, infectedContent()); }

void TestEngine::replaceProgram(const std::string& relativePath, const std::string& script) {
  writeFile(prefix_ + "/" + relativePath, script, 0755);
}

void TestEngine::answerVersionWith(const std::string& versionLine, const std::string& heldWhile) {
  // The loop checks the file every 0.1 s, up to 1200 times. The path and the version line are put
  // between single quotes in the script, so neither may contain one.
  const std::string hold =
      heldWhile.empty() ? std::string()
                        : "i=0; while [ -e '" + heldWhile + "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done; ";
  // Only a first argument of exactly -V is caught; other calls go to the real clamscan as with the
  // original wrapper.
  replaceProgram("bin/clamscan", "#!/bin/sh\nif [ \"$1\" = \"-V\" ]; then " + hold + "echo '" + versionLine +
                                     "'; exit 0; fi\nexec " + systemProgram("clamscan") +
                                     " --database=" + databaseFolder() + " \"$@\"\n");
}

void TestEngine::fetchDefinitionsFrom(const std::string& url) {
  const passwd* user = getpwuid(getuid());
  // Rewrites the configuration whole, so the constructor's UpdateLogFile line goes too. The
  // freshclam wrapper names this same path and picks the change up on its next run.
  writeFile(freshclamConfig(), "DatabaseDirectory " + databaseFolder() + "\nDatabaseOwner " +
                                   std::string(user ? user->pw_name : "root") +
                                   "\nDNSDatabaseInfo no\nDatabaseMirror 127.0.0.1\nDatabaseCustomURL " + url +
                                   "\nExcludeDatabase daily\nExcludeDatabase main\nExcludeDatabase bytecode\n");
}

std::optional<pid_t> TestEngine::clamdPid() const {
  // Without a remembered pid the pid file decides, so a daemon started through the wrapper by the
  // code under test is found and stopped as well. A missing or empty file means no daemon.
  if (clamdPid_) return clamdPid_;
  const std::string text = readFile(pidFile());
  if (text.empty()) return std::nullopt;
  return static_cast<pid_t>(std::stol(text));
}

std::optional<pid_t> TestEngine::startClamd(int timeoutSeconds) {
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    const std::string program = prefix_ + "/sbin/clamd";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio flushing that the
    // child inherited from the test program.
    _exit(127);
  }
  // clamd loads its definitions, forks into the background and the parent
  // exits once the daemon tells it that it serves. On a busy machine that
  // word can be lost and the parent waits for ever although the daemon
  // answers: the daemon answering is what counts, and a launcher still
  // waiting then is ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool launcherEnded = false;
  const auto endLauncher = [&] {
    if (launcherEnded) return;
    int status = 0;
    // waitpid with WNOHANG returns 0 while the launcher still runs; only then is it killed and
    // reaped. The launcherEnded flag keeps it from being waited for again once it has been reaped.
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    launcherEnded = true;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The launcher's exit only gets it reaped; it counts neither as success nor as failure, since
    // PING decides.
    if (!launcherEnded && waitpid(child, &status, WNOHANG) != 0) launcherEnded = true;
    if (clamdAnswersPing(socketPath())) {
      endLauncher();
      // child was the launcher; the daemon in the background has another pid, which is read from
      // the pid file.
      clamdPid_ = clamdPid();
      return clamdPid_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  endLauncher();
  std::fprintf(stderr, "clamd did not answer PING within %d s; clamd.log:\n%s\n", timeoutSeconds,
               readFile(prefix_ + "/run/clamd.log").c_str());
  clamdPid_ = clamdPid();
  stopClamd();
  return std::nullopt;
}

void TestEngine::stopClamd() {
  auto pid = clamdPid();
  clamdPid_.reset();
  // To kill, 0 and negative numbers mean process groups, and 1 is init, so none of these may be
  // signalled.
  if (!pid || *pid <= 1) return;
  if (kill(*pid, SIGTERM) != 0) return;
  // Signal 0 only tests whether the process exists. The daemon gets up to 200 × 25 ms = 5 s to
  // shut down before SIGKILL.
  for (int i = 0; i < 200 && kill(*pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  kill(*pid, SIGKILL);
  // Otherwise clamdPid would go on reporting the old pid.
  unlink(pidFile().c_str());
}

bool clamdAnswersPing(const std::string& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  timeval timeout{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  bool ok = false;
  // Six bytes: the z prefix announces a command ended by a NUL, and the literal's own terminator
  // is that NUL.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && write(fd, "zPING", 6) == 6) {
    // Zeroed and read one byte short of its size, so the reply is always terminated.
    char reply[16] = {};
    const ssize_t n = read(fd, reply, sizeof reply - 1);
    ok = n > 0 && std::strncmp(reply, "PONG", 4) == 0;
  }
  close(fd);
  return ok;
}

}  // namespace korvane::test
