#pragma once
// The preferences store of a program that owns a KVUtils: the registered
// defaults, a DefaultsController (field `preferences`) with immediate
// application off over the program's own domain, and for any program other
// than the main application the shared domain in its search list.
//
//   main application: pending, then AppIdentifier, then registered defaults
//   monitor:          pending, then SentryIdentifier, then AppIdentifier, then
//                     registered defaults
//
// Only the main application writes through setPreference and
// deletePreferenceForKey; elsewhere they do nothing. Safe to use from several
// threads (the engine checker's thread commits one flag).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"
#include "platform/prefs/EditSession.h"
#include "platform/prefs/UserDefaults.h"

namespace korvane::core {

class KVPreferences {
 public:
  // Registration: defaults registered, initial values set, the shared suite
  // added where the program is not the main application, immediate application off.
  explicit KVPreferences(std::string programIdentifier,
                         std::shared_ptr<prefs::DomainStore> store = prefs::DomainStore::shared());

  const std::string& programIdentifier() const { return programIdentifier_; }
  bool isMainApplication() const;
  // Writes through preferences()->setValue bypass the main-application rule
  // and reach the program's own domain at the next syncPrefs().
  const std::shared_ptr<prefs::DefaultsController>& preferences() const { return preferences_; }

  std::optional<plist::Value> readPreferenceForKey(const std::string& key) const;
  // A missing value removes the key. Main application only.
  void setPreference(std::optional<plist::Value> value, const std::string& key);
  // Main application only: the key is removed at the next syncPrefs().
  void deletePreferenceForKey(const std::string& key);
  // Commits every pending value to the program's own domain. A failure is
  // written to the system log and returned; callers may ignore it. Values
  // that did not reach the file stay pending until revertPrefs().
  prefs::CommitError syncPrefs();
  // Commits only the pending values of the keys the core itself writes
  // (coreKeys()); everything else stays pending. The core's own saves (the
  // engine path, the exit-1 flag) use it, so they never write edits that
  // someone else has not yet decided to keep.
  prefs::CommitError syncCorePrefs();
  static const std::vector<std::string>& coreKeys();
  // Drops every pending value, those of a failed commit too.
  void revertPrefs();

  // A new edit session for the preferences window: edits of its own, saved
  // (session->save()) or cancelled (session->cancel()) apart from the store's
  // pending values, and never written by syncPrefs() or the core's saves.
  // Reads through it see its edits first, then readPreferenceForKey().
  // Saving writes into the program's own domain, so only the main
  // application opens one.
  std::shared_ptr<prefs::EditSession> beginEditSession() const;

  // Readings where a missing key, or one of another kind, counts as false, 0,
  // empty or none.
  bool boolForKey(const std::string& key) const;
  std::int64_t integerForKey(const std::string& key) const;
  plist::Array arrayForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  // A path key ("PathToClamav", "PathToUpdateLog"): text, or data holding the
  // bytes of a path that is not UTF-8 (plist::pathValue); as stored, "~" not
  // expanded. Write it with plist::pathValue.
  std::optional<std::string> pathForKey(const std::string& key) const;

  // "QuarantineFolder" with "~" expanded: a text path or a record's "path";
  // none for any other value.
  std::optional<std::string> quarantineFolder() const;
  static std::optional<std::string> quarantineFolderFrom(const plist::Value* value);

  // "rotateScanlogWhenSizeReaches" in kilobytes: a number above 0, else 5120
  // (absent, text even of digits, zero, negative).
  static constexpr std::int64_t kDefaultRotateScanlogSize = 5120;
  std::int64_t rotateScanlogWhenSizeReaches() const;
  static std::int64_t rotateScanlogSizeFrom(const plist::Value* value);

 private:
  const std::string programIdentifier_;
  std::shared_ptr<prefs::UserDefaults> defaults_;
  std::shared_ptr<prefs::DefaultsController> preferences_;
};

}  // namespace korvane::core
