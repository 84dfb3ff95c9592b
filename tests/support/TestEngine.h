#pragma once
// An engine prefix for tests: bin/ and sbin/ hold small wrappers that run
// Debian's ClamAV programs with this prefix's definitions and configuration,
// and share/clamav holds a signature file the fixture writes, matching a
// harmless test pattern.
#include <optional>
#include <string>
#include <sys/types.h>

namespace korvane::test {

class TestEngine {
 public:
  static constexpr const char* kSignatureName = "Korvane.Test.Pattern.UNOFFICIAL";

  // Lays out the prefix under folder (created when missing).
  explicit TestEngine(std::string folder);
  ~TestEngine();  // stops a clamd this fixture started
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  const std::string& prefix() const { return prefix_; }
  std::string databaseFolder() const { return prefix_ + "/share/clamav"; }
  std::string clamdConfig() const { return prefix_ + "/etc/clamd.conf"; }
  std::string freshclamConfig() const { return prefix_ + "/etc/freshclam.conf"; }
  std::string socketPath() const { return prefix_ + "/run/clamd.sock"; }
  std::string pidFile() const { return prefix_ + "/run/clamd.pid"; }

  // Bytes that the test signature detects, with harmless text around them.
  static std::string infectedContent();

  // Writes a file holding infectedContent().
  static void writeInfectedFile(const std::string& path);

  // Starts clamd from this prefix and waits until its socket answers PING
  // (at most timeoutSeconds); returns its pid. stopClamd() ends it by that pid.
  std::optional<pid_t> startClamd(int timeoutSeconds = 60);
  void stopClamd();
  std::optional<pid_t> clamdPid() const;

  // Replaces a wrapper (bin/clamscan, sbin/clamd, ...) with a script of the test's.
  void replaceProgram(const std::string& relativePath, const std::string& script);

  // clamscan answers "-V" with versionLine (a definitions version needs the
  // official daily database, which cannot exist offline) and otherwise scans
  // with this prefix's database. With heldWhile, "-V" answers only once that
  // file is gone (two minutes at most), so a test can see what a program
  // shows until its engine check ends.
  void answerVersionWith(const std::string& versionLine, const std::string& heldWhile = {});
  static constexpr const char* kVersionLine = "ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026";

  // freshclam fetches only the custom database at url (a loopback server's)
  // into this prefix, owned by the running user.
  void fetchDefinitionsFrom(const std::string& url);

  // The system program a wrapper runs ("clamscan" -> /usr/bin/clamscan).
  static std::string systemProgram(const std::string& name);

 private:
  std::string prefix_;
  std::optional<pid_t> clamdPid_;
};

// Sends "PING" on a UNIX socket and reports whether "PONG" came back within a second.
bool clamdAnswersPing(const std::string& socketPath);

}  // namespace korvane::test
