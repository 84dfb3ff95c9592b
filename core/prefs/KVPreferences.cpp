/*
 * Gives a program typed access to its preferences through a DefaultsController layered over
 * UserDefaults. The constructor sets up the defaults and search list and turns immediate
 * application off, so changes wait in the controller until syncPrefs or syncCorePrefs saves them
 * or revertPrefs drops them. The typed readers go through readPreferenceForKey and replace a
 * missing or unsuitable value with a fallback, while setters act only in the main application.
 */
#include "core/prefs/KVPreferences.h"

#include "core/exclusions/ExclusionRecord.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/prefs/KVRegisteredDefaults.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/plist/PathValue.h"

namespace korvane::core {

// The parameter is moved from first, so defaults_ is built from the member programIdentifier_;
// this relies on the members being declared in this order.
KVPreferences::KVPreferences(std::string programIdentifier, std::shared_ptr<prefs::DomainStore> store)
    : programIdentifier_(std::move(programIdentifier)),
      defaults_(std::make_shared<prefs::UserDefaults>(programIdentifier_, std::move(store))),
      preferences_(std::make_shared<prefs::DefaultsController>(defaults_)) {
  defaults_->registerDefaults(registeredDefaults());
  preferences_->setInitialValues(initialPreferenceValues());
  // The main application's own domain is already identifiers::kApp, so only other programs need it
  // added to their search.
  if (!isMainApplication()) defaults_->addSuite(identifiers::kApp);
  preferences_->setAppliesImmediately(false);
}

bool KVPreferences::isMainApplication() const { return programIdentifier_ == identifiers::kApp; }

std::optional<plist::Value> KVPreferences::readPreferenceForKey(const std::string& key) const {
  return preferences_->value(key);
}

void KVPreferences::setPreference(std::optional<plist::Value> value, const std::string& key) {
  // In another program the value is dropped without an error, so a caller there cannot tell from
  // this call that nothing was set.
  if (isMainApplication()) preferences_->setValue(key, std::move(value));
}

void KVPreferences::deletePreferenceForKey(const std::string& key) {
  if (isMainApplication()) preferences_->setValue(key, std::nullopt);
}

prefs::CommitError KVPreferences::syncPrefs() {
  // The same as switching immediate application on and at once off again.
  auto error = preferences_->save();
  if (error) systemlog::write(text::format("Cannot save the preferences: %@", {*error}));
  return error;
}

prefs::CommitError KVPreferences::syncCorePrefs() {
  auto error = preferences_->saveKeys(coreKeys());
  if (error) systemlog::write(text::format("Cannot save the preferences: %@", {*error}));
  return error;
}

const std::vector<std::string>& KVPreferences::coreKeys() {
  // A key missing from this list stays pending after syncCorePrefs, so a new preference that the
  // core saves by itself has to be added here.
  static const std::vector<std::string> kKeys = {keys::kIsAppStore, keys::kPathToClamav, keys::kPathToUpdateLog,
                                                 keys::kNeedsExit1FreshclamFlag, keys::kLastSuccessfulDefsUpdate};
  return kKeys;
}

void KVPreferences::revertPrefs() { preferences_->revert(); }

std::shared_ptr<prefs::EditSession> KVPreferences::beginEditSession() const {
  return std::make_shared<prefs::EditSession>(preferences_);
}

bool KVPreferences::boolForKey(const std::string& key) const {
  const auto value = readPreferenceForKey(key);
  return value && value->boolValue();
}

std::int64_t KVPreferences::integerForKey(const std::string& key) const {
  const auto value = readPreferenceForKey(key);
  return value ? value->integerValue() : 0;
}

plist::Array KVPreferences::arrayForKey(const std::string& key) const {
  const auto value = readPreferenceForKey(key);
  const plist::Array* array = value ? value->array() : nullptr;
  // array points into the local value, so the contents are copied out before that value goes.
  return array ? *array : plist::Array{};
}

std::optional<std::string> KVPreferences::stringForKey(const std::string& key) const {
  const auto value = readPreferenceForKey(key);
  const std::string* text = value ? value->string() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<std::string> KVPreferences::pathForKey(const std::string& key) const {
  // stringForKey would give none for a path stored as data, so path keys are to be read here.
  return plist::pathFromValue(readPreferenceForKey(key));
}

std::optional<std::string> KVPreferences::quarantineFolder() const {
  const auto value = readPreferenceForKey(keys::kQuarantineFolder);
  // An absent value becomes a null pointer, the form quarantineFolderFrom takes, so that a value
  // obtained elsewhere can be read by the same rule.
  return quarantineFolderFrom(value ? &*value : nullptr);
}

std::optional<std::string> KVPreferences::quarantineFolderFrom(const plist::Value* value) {
  const auto stored = quarantineFolderFromPreference(value);
  if (!stored) return std::nullopt;
  return paths::expandTilde(*stored);
}

std::int64_t KVPreferences::rotateScanlogWhenSizeReaches() const {
  const auto value = readPreferenceForKey(keys::kRotateScanlogWhenSizeReaches);
  return rotateScanlogSizeFrom(value ? &*value : nullptr);
}

std::int64_t KVPreferences::rotateScanlogSizeFrom(const plist::Value* value) {
  // The kind is tested before integerValue is asked, so text is not converted: the number 2048
  // gives 2048, the text "2048" gives 5120.
  if (value == nullptr || !value->isNumber()) return kDefaultRotateScanlogSize;
  const std::int64_t size = value->integerValue();
  return size > 0 ? size : kDefaultRotateScanlogSize;
}

}  // namespace korvane::core
