/*
 * Feeds invented engine output to EngineAnswers, line by line, and checks which items it counts as
 * unanswered or refused. No engine runs. A file needs a record of its own, while a folder depends
 * on how the whole run ended.
 */
#include "core/scan/EngineAnswers.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace korvane;
using korvane::core::EngineAnswers;
using Kind = process::ExitStatus::Kind;

namespace {

// An engine that ended by itself with status 1, the status clamscan and clamdscan use when
// something was found.
const process::ExitStatus kEnded{Kind::Exited, 1};

// The two lists run in parallel: folders[i] tells whether items[i] is a folder. Output lines go in
// first, then error lines, and finish comes last because the exit status decides about folders.
core::ScanAnswers read(const std::vector<std::string>& items, const std::vector<bool>& folders,
                       const std::vector<std::string>& out, const std::vector<std::string>& err = {},
                       process::ExitStatus status = kEnded) {
  EngineAnswers answers(items, folders);
  for (const auto& line : out) answers.stdoutLine(line);
  for (const auto& line : err) answers.stderrLine(line);
  return answers.finish(status);
}

}  // namespace

TEST(EngineAnswers, EachFileIsAnsweredOnlyByItsOwnRecord) {
  struct Row {
    const char* what;
    std::vector<std::string> out;
    std::vector<std::string> unanswered;
  } rows[] = {
      {"clean and found", {"/w/a: OK", "/w/b: Some.Sig FOUND"}, {}},
      {"a lost reply", {"/w/a: OK", "/w/b: no reply from clamd"}, {"/w/b"}},
      {"nothing at all", {}, {"/w/a", "/w/b"}},
      {"another file's record", {"/w/a.bak: OK", "/w/bb: OK"}, {"/w/a", "/w/b"}},
      {"a name holding the record's text", {"/w/a: OK: OK"}, {"/w/a", "/w/b"}},
  };
  // A record must match the whole path. "/w/a.bak: OK" only begins like "/w/a", and "/w/a: OK: OK"
  // is the record of a file named "/w/a: OK", so both items stay unanswered.
  for (const Row& row : rows) {
    const auto answers = read({"/w/a", "/w/b"}, {false, false}, row.out);
    EXPECT_EQ(answers.unanswered, row.unanswered) << row.what;
  }
}

TEST(EngineAnswers, NamesWithColonsAndLineBreaksAreMatchedWhole) {
  const std::vector<std::string> items = {"/w/x: y", "/w/line\nbreak", "/w/two\nline\nbreaks"};
  // The lines "/w/two", "line" and "breaks: OK" together form one record. The first item has a
  // colon in its name, so cutting at the first colon would give "/w/x".
  const auto answers = read(items, {false, false, false},
                            {"/w/x: y: Sig FOUND", "/w/line", "break: OK", "/w/two", "line", "breaks: OK"});
  EXPECT_TRUE(answers.unanswered.empty());
  // With a first or middle line missing, the remaining pieces answer nothing.
  EXPECT_EQ(read(items, {false, false, false}, {"break: OK", "/w/two", "breaks: OK"}).unanswered, items);
}

TEST(EngineAnswers, AnErrorRecordIsARefusalWithTheEnginesReason) {
  const auto answers = read({"/w/a", "/w/b"}, {false, false}, {"/w/a: Access denied. ERROR", "/w/b: OK"});
  EXPECT_TRUE(answers.unanswered.empty());
  ASSERT_EQ(answers.refused.size(), 1u);
  // The reason keeps its full stop and loses the closing ERROR. A refused file is not also listed
  // as unanswered.
  EXPECT_EQ(answers.refused[0], (std::pair<std::string, std::string>{"/w/a", "Access denied."}));
}

TEST(EngineAnswers, AFolderIsAnsweredByAScanThatEndedByItselfAndAlwaysReachedTheDaemon) {
  const std::vector<std::string> items = {"/w/folder", "/w/file"};
  const std::vector<bool> folders = {true, false};
  EXPECT_TRUE(read(items, folders, {"/w/folder/x: Sig FOUND", "/w/file: OK"}).unanswered.empty());
  // The file's own record still counts after the connection error, but the folder may hold files
  // that never reached the daemon.
  const auto unreachable = read(items, folders, {"/w/file: OK"},
                                {"ERROR: Could not connect to clamd on LocalSocket /s: Connection refused"});
  EXPECT_EQ(unreachable.unanswered, (std::vector<std::string>{"/w/folder"}));
  EXPECT_TRUE(unreachable.daemonUnreachable);
  EXPECT_EQ(read(items, folders, {"/w/file: OK"}, {}, {Kind::Signaled, SIGKILL}).unanswered,
            (std::vector<std::string>{"/w/folder"}));
  process::ExitStatus stopped{Kind::Exited, 0};
  // Even exit status 0 does not answer for the folder once a stop was requested.
  stopped.stopRequested = true;
  EXPECT_EQ(read(items, folders, {"/w/file: OK"}, {}, stopped).unanswered, (std::vector<std::string>{"/w/folder"}));
}
