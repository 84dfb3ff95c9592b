#pragma once
// The file actions on an infected list, one piece for the main application
// and the monitor (their differences are an InfectedListPolicy): quarantine,
// move to the Trash, put back, exclude from future scans, the mail question,
// and the detection's own record and tag. Main thread only.
//
// Rows are indices into the list, given in selection order. Every action
// works on the exact bytes of the record's paths, and only on the very item
// that was found there (its device, inode and kind, taken at the detection
// and after each move; see ItemLocation for the folders on the way): another
// item under that name is refused with a line saying so. Put Back restores
// only into the very folder the item was found in. A chained move
// (quarantined, then trashed) keeps the found path, and a row already in the
// Trash is not moved there again. A failure beeps and, where
// the policy wants console messages, explains itself; the record is then left
// as it was.
//
// The questions and every change of the list stay on the main thread; only
// the file-system side of a move goes to runFileWork (a FileWorkQueue in the
// programs). When a move ends, its record is found again by the path it was
// moved from, since rows may have moved or gone meanwhile. While a path's
// move is under way, a second quarantine, Trash or put back of it is skipped.
//
//   InfectedActionsEnvironment environment;
//   environment.policy = InfectedListPolicy::mainApplication();
//   environment.alerts = &alerts;       // the program's KVAlertPresenter
//   environment.feedback = &feedback;   // beep + console line
//   useController(environment, utils);  // mail test, quarantine folder, Trash test, preferences
//   environment.savePrefs = [&] { return prefs.savePrefsWithoutWindow(); };
//   FileWorkQueue fileWork(&loop);      // declared before the actions
//   environment.runFileWork = fileWork.runner();
//   InfectedFileActions actions(list, std::move(environment));
//   if (auto row = actions.recordDetection(path, name); row && utils.quarantineFiles()
//       && !utils.checkIfPathLooksLikeEmail(path)) actions.quarantineFileAtIndex(*row);
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/controller/KVAlertPresenter.h"
#include "core/infected/FileWorkQueue.h"
#include "core/infected/InfectedActionFeedback.h"
#include "core/infected/InfectedList.h"
#include "core/infected/InfectedListPolicy.h"
#include "core/infected/ItemMover.h"
#include "platform/fs/Trash.h"
#include "platform/plist/PlistValue.h"
#include "platform/prefs/DomainStore.h"

namespace korvane::core {

class KVUtils;

struct InfectedActionsEnvironment {
  InfectedListPolicy policy = InfectedListPolicy::mainApplication();
  KVAlertPresenter* alerts = nullptr;                              // none: the mail question counts as answered "NO"
  InfectedActionFeedback* feedback = nullptr;                      // none: failures are silent
  std::function<bool(const std::string& path)> looksLikeMail;      // none: nothing is mail
  std::function<std::optional<std::string>()> quarantineLocation;  // asked at each quarantine; none: no folder
  std::function<std::tm()> localTime;                              // none: the clock, local time
  std::function<fs::TrashResult(const std::string& path)> moveToTrash;  // none: fs::Trash
  std::function<bool(const std::string& path)> isInTrash;               // none: fs::Trash
  std::function<std::optional<plist::Value>(const std::string& key)> readPreference;
  std::function<void(std::optional<plist::Value> value, const std::string& key)> setPreference;  // none: removed
  // The program's save; answers why it failed, if it did.
  std::function<prefs::CommitError()> savePrefs;
  // Runs the file-system side of a move and then, on the main thread, its answer.
  FileWorkRunner runFileWork;        // none: inline, on the caller's thread
  std::function<void()> movesEnded;  // every move asked for has ended: the menus' facts may have changed
};

// Fills in what the core controller answers: the mail test, the quarantine
// folder of the last scan, the Trash test and the preferences.
void useController(InfectedActionsEnvironment& environment, KVUtils& utils);

class InfectedFileActions {
 public:
  InfectedFileActions(InfectedList& list, InfectedActionsEnvironment environment);

  InfectedList& list() { return list_; }
  const InfectedListPolicy& policy() const { return environment_.policy; }

  // A detection: adds its record unless its path is listed, and tags the
  // file where the policy says so (every time, before any move, so the tag
  // goes along into the quarantine folder). Answers the new row.
  std::optional<std::size_t> recordDetection(const std::string& path, const std::string& infectionName);

  // -1 when path is not mail; otherwise asks, and answers 0 for "NO", 1 for "YES".
  // "NO" is the default button, "YES" the other one (result -1), so Escape answers "NO".
  int checkIfLooksLikeMailAndPromptForFile(const std::string& path);
  static constexpr int kMailQuestionYes = -1;

  // False when the record was not moved (declined, not in place, already
  // moving, or a failure known before returning); true when it was moved or
  // its move is still under way.
  bool quarantineFileAtIndex(std::size_t row);
  void quarantineFile(const std::vector<std::size_t>& rows);
  void deleteFile(const std::vector<std::size_t>& rows);
  void putBack(const std::vector<std::size_t>& rows);
  void excludeFilesFromFutureScans(const std::vector<std::size_t>& rows);

  // The item at path is being moved (quarantine, Trash or put back).
  bool isMoving(const std::string& path) const { return moving_.count(path) > 0; }
  bool movesPending() const { return !moving_.empty(); }

  // The console lines of a failed put back, exactly as the user reads them.
  static std::string occupiedMessage(const std::string& current, const std::string& original);
  static std::string preventedMessage(const std::string& current, const std::string& original);

 private:
  struct QuarantineMove;
  struct TrashMove {
    fs::TrashResult trashed;
    std::optional<ItemIdentity> trashedItem;  // the item in the Trash
    std::optional<ItemIdentity> foundFolder;  // the folder it left, when it left where it was found
  };
  static QuarantineMove moveIntoQuarantine(const std::string& source, const std::string& folder,
                                           const std::string& stamp, const std::string& detection,
                                           const std::optional<ItemIdentity>& expected);
  bool finishQuarantine(const std::string& source, const std::string& folder, const QuarantineMove& result);
  void finishTrash(const std::string& path, const TrashMove& result);
  void finishPutBack(const std::string& current, const std::string& original, const MoveOutcome& moved,
                     bool folderChanged);

  // row when it still holds path, else the first row that does.
  std::optional<std::size_t> rowHolding(std::size_t row, const std::string& path) const;
  // Marks path as moving until work's answer has run on the main thread.
  void startFileWork(const std::string& path, FileWork work);
  void fail(const std::string& explanation);
  // A move that ended after its record left the list: where the item went.
  void movedWithoutRecord(const std::string& explanation);
  std::tm now() const;
  bool isInTrash(const std::string& path) const;

  InfectedList& list_;
  InfectedActionsEnvironment environment_;
  std::unordered_set<std::string> moving_;
};

}  // namespace korvane::core
