#pragma once
// The Quarantine window's rules, one piece for the main application and the
// monitor: the held items of the quarantine folder named by the stored
// preferences, and Restore, Restore To…, Delete, Delete All, Check Again,
// Reveal and Copy on the rows given (in selection order). Main thread only;
// the file system and the engine are reached through runWork, whose answers
// come back on the main thread.
//
// Restoring an item still taken for infected first shows its detection and
// asks; Escape keeps it held. A place that is taken or gone asks where to
// restore instead. Delete asks first, and Escape keeps everything.
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/controller/KVAlertPresenter.h"
#include "core/infected/FileWorkQueue.h"
#include "core/infected/QuarantineVault.h"
#include "core/quarantine/QuarantineView.h"

namespace korvane::core {

struct QuarantineEnvironment {
  std::function<std::optional<std::string>()> folder;   // the quarantine folder; none: not set
  std::function<std::optional<std::string>()> scanner;  // the engine's clamscan; none: no engine
  KVAlertPresenter* alerts = nullptr;                   // none: every question answered with its safe answer
  FileWorkRunner runWork;                               // none: inline
  std::function<void()> changed;                        // held items came or went through this window
};

class QuarantineController {
 public:
  struct Enabled {
    bool restore = false, restoreTo = false, remove = false, removeAll = false, checkAgain = false, reveal = false,
         copy = false;
  };

  QuarantineController(QuarantineView& view, QuarantineEnvironment environment);

  // Lists the folder again (when it changed, or the window opens); the rows
  // are shown once the listing is back from runWork.
  void refresh();
  const std::vector<QuarantineRow>& rows() const { return rows_; }
  std::optional<std::string> folder() const;

  void restore(const std::vector<std::size_t>& rows);
  void restoreTo(const std::vector<std::size_t>& rows);
  void remove(const std::vector<std::size_t>& rows);
  void removeAll();
  void checkAgain(const std::vector<std::size_t>& rows);
  void reveal(const std::vector<std::size_t>& rows);
  void copy(const std::vector<std::size_t>& rows);

  Enabled enabled(const std::vector<std::size_t>& rows) const;

 private:
  void listed(const std::vector<HeldItem>& items);
  std::vector<QuarantineRow> rowsAt(const std::vector<std::size_t>& rows) const;
  QuarantineRow* rowNamed(const std::string& name);
  bool confirmRestoringDetected(const std::vector<QuarantineRow>& rows);
  // Restores one item; into a folder asked for when intoFolder is set or its place cannot take it.
  void restoreOne(const QuarantineRow& row, bool askWhere);
  void finishRestore(const QuarantineRow& row, const RestoreOutcome& outcome, bool asked);
  void checked(const std::string& name, const struct HeldItemVerdict& verdict);
  int ask(const KVAlert& alert);
  void run(std::function<std::function<void()>()> work);
  void changed();

  QuarantineView& view_;
  QuarantineEnvironment environment_;
  std::vector<QuarantineRow> rows_;
  std::set<std::string> busy_;  // names whose restore, delete or check is under way
};

}  // namespace korvane::core
