/*
 * Adapts KVUtils to the SentryCore interface, with the inline methods passing their calls straight
 * to one KVUtils object that this class owns. The monitor's logic works through the interface,
 * while the code that builds the core can reach the same object through utils(). Flags such as
 * scanning and updating are kept in KVUtils with no copy here, so both routes see the same values.
 */
#pragma once
// SentryCore over the program's KVUtils.
#include <memory>

#include "core/controller/KVUtils.h"
#include "monitor/logic/SentryCore.h"

namespace korvane::monitor {

class KVUtilsSentryCore final : public SentryCore {
 public:
  // utils must not be null, because it is dereferenced here. By then the parameter has been moved
  // from, so the reference is bound through owned_.
  explicit KVUtilsSentryCore(std::unique_ptr<core::KVUtils> utils) : owned_(std::move(utils)), utils_(*owned_) {}
  core::KVUtils& utils() { return utils_; }

  void setup() override { utils_.setup(); }
  std::optional<core::KVDefinitions> definitions() const override { return utils_.definitions(); }
  std::optional<core::FreshclamOutcome> lastUpdateOutcome() const override { return utils_.lastUpdateOutcome(); }
  void checkEngine() override { utils_.checkEngine(); }
  void updateDefs() override { utils_.updateDefs(); }
  void startClamd() override { utils_.startClamd(); }
  void quitClamd() override { utils_.quitClamd(); }
  bool isClamdRunning() override { return utils_.isClamdRunning(); }
  void restartClamd() override { utils_.restartClamd(); }
  std::optional<std::string> ownClamdSocket() const override { return utils_.ownClamdSocket(); }
  bool scanning() const override { return utils_.scanning(); }
  void setScanning(bool scanning) override { utils_.setScanning(scanning); }
  bool updating() const override { return utils_.updating(); }
  void setUpdating(bool updating) override { utils_.setUpdating(updating); }
  void prepareScanExclusions() override;
  std::vector<core::PathFilter> counterExcludes() const override { return utils_.counterExcludes(); }
  void scanFiles(const std::vector<std::string>& paths) override { utils_.scanFiles(paths); }
  // The second argument, true, is what separates this from scanFiles() above, which leaves it at
  // its default.
  void scanFilesWithClamscan(const std::vector<std::string>& paths) override { utils_.scanFiles(paths, true); }
  void stopScan() override { utils_.stop(); }
  std::optional<std::string> quarantineFolder() override;
  std::string scanLogPath() const override { return utils_.pathToScanLog(); }
  std::string updateLogPath() override { return utils_.updateLogPath(); }
  bool looksLikeMail(const std::string& path) const override { return utils_.checkIfPathLooksLikeEmail(path); }
  bool isFileInTrash(const std::string& path) const override { return utils_.isFileInTrash(path); }
  std::optional<plist::Value> preference(const std::string& key) const override {
    return utils_.readPreferenceForKey(key);
  }
  void storeOwnPreference(const std::string& key, plist::Value value) override;
  void removeOwnPreferences(const std::vector<std::string>& keys) override;
  void storeSharedRecord(const std::string& key, plist::Value value) override;
  void notify(const std::string& message) override;

 private:
  // Must stay declared before utils_: members are initialised in declaration order, and utils_ is
  // bound to what owned_ points to.
  std::unique_ptr<core::KVUtils> owned_;
  core::KVUtils& utils_;
};

}  // namespace korvane::monitor
