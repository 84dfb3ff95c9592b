#pragma once
// Reads the engine's standard output as bytes and cuts it into records.
//
// The engine prints every file name exactly as it is, so a name may hold line
// breaks, colons or the text " FOUND". The records are:
//   "Scanning P" "\n" "P: R"   (clamscan -v: P is printed twice)
//   "P: R"                     (results without an announcement: "Empty file",
//                               "Symbolic link", "Excluded", and clamdscan)
// and every P starts with "/" because every item handed to the engine is
// absolute. Anything else (the summary, notes) is a loose line.
//
// How a record's end is found, so that a crafted name can neither hide a
// detection nor make another file look infected:
// - a line that does not start with "/" or "Scanning /" never starts a record;
// - "Scanning P\nP: R" ends where the second copy of P ends: the shortest P
//   for which the text really is P, a line break, P, ": " and a result on the
//   last line - unless a folder named P followed by a line break exists, which
//   is the only way a longer name could begin with that text;
// - an unannounced "P: R" is continued by the next line when a name in P's
//   folder continues across that line break (the file system is asked);
// - a record that finds no end within a bound (longer than any two paths) is
//   resolved by its longest consistent reading, or its first line is given up
//   as a loose line and the rest is read again.
// The file system only says which readings are possible, not which one the
// engine meant: a crafted tree (an empty folder named after an infected file
// and a line break, and names that spell a longer reading) can make a longer
// reading win. So every detection a record could have ended with, but did not
// because a longer name seemed possible, is put to the engine again on its
// own (verify), and reported when the engine finds that file infected. The
// other way round, a detection spelled inside a longer name: clamscan prints
// each name twice, so the record's first line comes round again within a
// path's length; such a detection, and every unannounced one, is also put to
// the engine before it is reported. Announced detections are therefore
// reported a few kilobytes of output late.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/process/LineBuffer.h"

namespace korvane::core {

class KVScanOutputParser {
 public:
  struct Events {
    std::function<void(std::string_view line)> progress;   // a "Scanning" line: one file reached
    std::function<void(std::string_view text)> log;        // a record or loose line for the scan log
    std::function<void(std::string_view line)> detection;  // "P: NAME FOUND", P exact bytes
    std::function<void()> databaseOutOfDate;                 // a note that the definitions are old
    // Scans exactly path and answers its detection line ("P: NAME FOUND"), or
    // nothing when it is clean. Without it, the reading the file system allows stands.
    std::function<std::optional<std::string>(std::string_view path)> verify;
  };

  explicit KVScanOutputParser(Events events);
  ~KVScanOutputParser();
  KVScanOutputParser(const KVScanOutputParser&) = delete;
  KVScanOutputParser& operator=(const KVScanOutputParser&) = delete;

  void feed(std::string_view chunk);
  void finish();  // end of the stream: everything still held is resolved

  // The unterminated tail of the last chunk.
  const std::string& partialOutput() const { return lines_.pending(); }

  static constexpr std::size_t kRecordLimit = 3 * 4096 + 1024;
  // Output read after an announced detection before it is reported: longer
  // than any path, so a name that spells the record has been printed again.
  static constexpr std::size_t kRepeatWindow = 4096 + 64;

 private:
  void onLine(std::string_view line);
  void begin(std::string_view line);
  void appendToRecord(std::string_view line);
  bool tryClosePaired();
  bool standaloneComplete() const;
  void closeStandalone();
  // announcedAs: the first line of the "Scanning" announcement, for clamscan's records.
  void emitRecord(std::string_view line, std::string_view result, std::optional<std::string_view> announcedAs);
  void watchWaiting(std::string_view line);
  void settleWaiting();
  std::optional<std::string> confirm(std::string_view line, std::size_t pathLength);
  void report(std::string_view line);
  void loose(std::string_view line);
  void giveUp();
  void clearRecord();
  void passOver(std::string_view line, std::size_t pathLength);
  void settlePassedOver(std::string_view chosen);
  std::vector<std::string> recordLines() const;
  bool nameContinuesAcrossLineBreak(std::string_view text, std::string_view next);
  bool isFolder(std::string_view path);

  Events events_;
  process::LineBuffer lines_;
  std::string record_;                  // the open record's lines joined with "\n"
  std::vector<std::size_t> lineStarts_; // where each of its lines begins
  bool paired_ = false;
  std::size_t bestLines_ = 0;           // longest consistent reading of a paired record so far
  std::size_t bestLength_ = 0;
  // Detections the open record passed over for a longer reading: (line, path length).
  std::vector<std::pair<std::string, std::size_t>> passedOver_;
  std::unordered_set<std::string> reported_;  // detections already handed on
  struct Waiting {
    std::string line;
    std::size_t pathLength;
    std::string firstLine;
    std::size_t bytesSince;
    bool repeated;
  };
  std::unordered_map<std::string, std::optional<std::string>> confirmed_;  // the engine's answers
  std::deque<Waiting> waiting_;  // announced detections not yet reported
  int rereading_ = 0;            // lines given back by giveUp are not new output
  // The folder of the last record, open, so that asking whether a name there
  // goes on past a line break costs one lookup in it (records come folder by folder).
  std::string probedFolder_;
  int probedFolderFd_ = -1;
  std::string probeName_;
};

}  // namespace korvane::core
