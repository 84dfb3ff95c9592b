#pragma once
// Reads the engine's standard output as bytes, line by line.
//
// The engine prints every file name exactly as it is, so a name may hold line
// breaks, colons or the text " FOUND", and a line may be part of a name
// rather than a record of the engine's. Progress ("Scanning" lines), the scan
// log and the note on old definitions take the lines as the engine printed
// them. Detections follow one rule:
//
// A line that ends in " FOUND" can only be a detection of the path that runs
// from the start of that line, or of an earlier line, to its last ": ". It is
// taken as read when no name with a line break can reach it: no line in the
// name's reach before it (itself included) begins a path whose folder holds a
// name going on across that line break (LineBreakNames; a folder that may
// have changed after the line was printed, or cannot be read, counts as
// holding one). Then the only path it can name is the one on its own line,
// and it is reported at once if that is a regular file (or one of the scan's
// items, which the engine follows when it is a link). Otherwise every path the line could name that is a
// regular file is handed to confirm: the engine, asked about those files alone,
// decides. The only exception is a file the engine itself says it moved or
// removed right after the line (allowed only when the scan asked it to), which
// stands on that report once the file is gone.
//
// So a name cannot put a detection on another file (it either reads as that
// file's own record, which no name with a line break can reach, or the engine
// is asked), and no detection of the engine's can be passed over (every path
// its line could name is either reported or asked about). The cost is one
// lookup per line, and a folder's names are read once (again only after it
// changed).
#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/scan/LineBreakNames.h"
#include "platform/process/LineBuffer.h"

namespace korvane::core {

class KVScanOutputParser {
 public:
  // A path a detection line may name, and the detection it then is ("P: NAME FOUND").
  struct Candidate {
    std::string path;
    std::string line;
  };

  struct Events {
    std::function<void(std::string_view line)> progress;   // a "Scanning" line: one file reached
    std::function<void(std::string_view text)> log;        // a line for the scan log
    std::function<void(std::string_view line)> detection;  // "P: NAME FOUND", P exact bytes
    std::function<void()> databaseOutOfDate;               // a note that the definitions are old
    // Detections the output leaves open, for the engine to settle file by file.
    std::function<void(std::vector<Candidate> candidates)> confirm;
  };

  struct Options {
    std::vector<std::string> items;        // what the engine was handed
    bool engineRemovesDetections = false;  // "--move" or "--remove" among its options
    // When the engine started: a folder changed since may have held other names.
    std::optional<timespec> engineStarted;
  };

  explicit KVScanOutputParser(Events events);
  KVScanOutputParser(Events events, Options options);
  KVScanOutputParser(const KVScanOutputParser&) = delete;
  KVScanOutputParser& operator=(const KVScanOutputParser&) = delete;

  // printedAfter: a moment before which none of chunk was printed (the last
  // time the pipe was found empty), when known.
  void feed(std::string_view chunk, std::optional<timespec> printedAfter = std::nullopt);
  void finish();  // end of the stream

  // The unterminated tail of the last chunk.
  const std::string& partialOutput() const { return lines_.pending(); }

  // How far back a name with line breaks can begin (twice the longest path,
  // as clamscan prints each name twice).
  static constexpr std::size_t kNameReach = 2 * 4096;
  static constexpr std::size_t kLongestPath = 4095;

  // "P: NAME.UNOFFICIAL FOUND" as "P: NAME FOUND".
  static std::string withoutUnofficial(std::string_view line);

 private:
  struct Line {
    std::size_t start;  // offset in the stream
    bool beginsPath;    // starts with "/"
    bool opens;         // a name may go on across its line break
  };
  void onLine(std::string_view line);
  void onFound(std::string_view line, std::size_t start, bool covered);
  bool isScannedFile(const std::string& path) const;
  void report(std::string_view line);
  void expectRemoval(const std::string& path, std::string_view line);
  void watchRemovals(std::string_view line);
  void trimWindow();

  Events events_;
  std::unordered_set<std::string> items_;
  bool engineRemovesDetections_;
  process::LineBuffer lines_;
  LineBreakNames names_;

  std::size_t offset_ = 0;                  // stream bytes handled so far
  std::optional<std::size_t> lastOpening_;  // start of the last line a name may go on from
  std::string window_;                      // the stream's last bytes, from windowStart_
  std::size_t windowStart_ = 0;
  std::deque<Line> recent_;  // the lines within the name's reach
  std::unordered_set<std::string> reported_;
  std::unordered_set<std::string> asked_;  // paths already handed to confirm
  struct Removal {
    std::string path;
    std::string line;
    std::string after;  // the output since its detection line
  };
  std::vector<Removal> removals_;
};

}  // namespace korvane::core
