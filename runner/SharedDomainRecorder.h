#pragma once
#include <memory>

#include "platform/prefs/UserDefaults.h"
#include "runner/ResultRecorder.h"

namespace korvane::runner {

// Writes through a defaults handle opened on the shared domain, then
// synchronizes; a commit that fails is said in the system log.
class SharedDomainRecorder : public ResultRecorder {
 public:
  explicit SharedDomainRecorder(std::shared_ptr<prefs::DomainStore> store = prefs::DomainStore::shared());
  void record(const ResultValues& values) override;

 private:
  std::shared_ptr<prefs::DomainStore> store_;
};

}  // namespace korvane::runner
