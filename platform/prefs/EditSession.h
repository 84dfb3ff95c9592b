#pragma once
// Edits held apart from a DefaultsController's own pending values, as a
// preferences window holds them until Save or Cancel. The program's other
// saves (the controller's save(), a commit of a few keys) never write them,
// and cancel() drops every one of them.
//
//   auto session = std::make_shared<EditSession>(controller);
//   session->setValue("LogScans", Value(false));   // the window shows it at once
//   if (auto error = session->save()) ...           // only the session's keys
//   session->cancel();                              // or: drop the edits
//
// Reads see the session's edits first, then whatever the controller reads.
// Safe to use from several threads; one session per window is the intent.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/prefs/DefaultsController.h"

namespace korvane::prefs {

class EditSession {
 public:
  explicit EditSession(std::shared_ptr<DefaultsController> controller);

  std::optional<Value> value(const std::string& key) const;
  // None removes the key at save().
  void setValue(const std::string& key, std::optional<Value> value);
  void removeValue(const std::string& key) { setValue(key, std::nullopt); }

  bool hasChanges() const;
  std::vector<std::string> changedKeys() const;

  // Writes the session's edits, and nothing else, to the program's own
  // domain; a written edit also replaces the controller's pending value of
  // its key. Edits that did not reach the file (all of them when the file
  // could not be written, or only a value it cannot hold) stay in the
  // session, so the window still shows them; cancel() drops them.
  CommitError save();
  // Drops every edit: reads show the saved values again.
  void cancel();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korvane::prefs
