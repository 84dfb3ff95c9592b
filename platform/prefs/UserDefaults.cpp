#include "platform/prefs/UserDefaults.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace korvane::prefs {

struct UserDefaults::State {
  State(std::string domain, std::shared_ptr<DomainStore> s) : ownDomain(std::move(domain)), store(std::move(s)) {}
  const std::string ownDomain;
  const std::shared_ptr<DomainStore> store;
  mutable std::mutex mutex;
  // One synchronize at a time: a later one must not commit before an earlier
  // one whose older values would then overwrite it on disk.
  std::mutex synchronizing;
  std::vector<std::string> suites;
  Dictionary registered;
  std::map<std::string, std::optional<Value>> changes;  // not yet synchronized
};

UserDefaults::UserDefaults(std::string ownDomain, std::shared_ptr<DomainStore> store)
    : state_(std::make_shared<State>(std::move(ownDomain), std::move(store))) {}

const std::string& UserDefaults::ownDomain() const { return state_->ownDomain; }
std::shared_ptr<DomainStore> UserDefaults::store() const { return state_->store; }

void UserDefaults::addSuite(const std::string& domain) {
  std::lock_guard lock(state_->mutex);
  if (domain == state_->ownDomain) return;
  if (std::find(state_->suites.begin(), state_->suites.end(), domain) == state_->suites.end())
    state_->suites.push_back(domain);
}

void UserDefaults::registerDefaults(const Dictionary& values) {
  std::lock_guard lock(state_->mutex);
  for (const auto& [key, value] : values) state_->registered.insert_or_assign(key, value);
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
  {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->changes.find(key);
    if (it != state_->changes.end() && it->second) return it->second;
    if (it == state_->changes.end()) {
      // The store has a lock of its own; the list of suites cannot change the answer here.
      if (auto own = state_->store->read(state_->ownDomain, key)) return own;
    }
  }
  return objectOutsideOwnDomain(key);
}

std::optional<Value> UserDefaults::objectOutsideOwnDomain(const std::string& key) const {
  std::vector<std::string> suites;
  {
    std::lock_guard lock(state_->mutex);
    suites = state_->suites;
  }
  for (const auto& suite : suites)
    if (auto value = state_->store->read(suite, key)) return value;
  std::lock_guard lock(state_->mutex);
  const auto it = state_->registered.find(key);
  if (it == state_->registered.end()) return std::nullopt;
  return it->second;
}

void UserDefaults::set(const std::string& key, std::optional<Value> value) {
  std::lock_guard lock(state_->mutex);
  state_->changes.insert_or_assign(key, std::move(value));
}

bool UserDefaults::hasUnsynchronizedChanges() const {
  std::lock_guard lock(state_->mutex);
  return !state_->changes.empty();
}

namespace {

// The changes that the store's file does not hold after a failed commit (the
// store refuses a value it cannot hold on its own and writes the rest).
std::vector<Change> notInStore(DomainStore& store, const std::string& domain, const std::vector<Change>& changes) {
  std::vector<Change> unsaved;
  for (const Change& change : changes)
    if (store.read(domain, change.first) != change.second) unsaved.push_back(change);
  return unsaved;
}

}  // namespace

CommitError UserDefaults::synchronize() {
  std::lock_guard order(state_->synchronizing);
  std::vector<Change> changes;
  {
    std::lock_guard lock(state_->mutex);
    changes.assign(state_->changes.begin(), state_->changes.end());
  }
  if (changes.empty()) return std::nullopt;
  // Committed without our lock, so other threads keep reading meanwhile.
  const CommitError error = state_->store->commit(state_->ownDomain, changes);
  if (error) {
    const auto unsaved = notInStore(*state_->store, state_->ownDomain, changes);
    std::erase_if(changes, [&](const Change& change) {
      return std::find(unsaved.begin(), unsaved.end(), change) != unsaved.end();
    });
  }
  std::lock_guard lock(state_->mutex);
  for (const auto& [key, value] : changes) {
    const auto it = state_->changes.find(key);
    // A change made during the commit stays for the next one.
    if (it != state_->changes.end() && it->second == value) state_->changes.erase(it);
  }
  return error;
}

UserDefaults::Outcome UserDefaults::write(std::vector<Change> changes) {
  std::lock_guard order(state_->synchronizing);
  if (changes.empty()) return {};
  Outcome outcome;
  outcome.error = state_->store->commit(state_->ownDomain, changes);
  if (outcome.error) outcome.unsaved = notInStore(*state_->store, state_->ownDomain, changes);
  std::lock_guard lock(state_->mutex);
  for (const auto& change : changes)
    if (std::find(outcome.unsaved.begin(), outcome.unsaved.end(), change) == outcome.unsaved.end())
      state_->changes.erase(change.first);
  return outcome;
}

}  // namespace korvane::prefs
