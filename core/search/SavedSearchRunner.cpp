/*
 * Answers a saved query by walking the disk. run parses the query, turns each scope into a folder
 * and hands the folders one after another to a single Walker, which reads the facts of each entry,
 * tests them and descends into folders. The Walker remembers paths across scopes, so overlapping
 * ones give no repeats. Cancellation or a bad scope gives up the whole answer instead of returning
 * part of it.
 */
#include "core/search/SavedSearchRunner.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <set>

#include "core/search/FileFacts.h"
#include "core/search/RawQuery.h"
#include "platform/base/Paths.h"

namespace korvane::search {
namespace {

// Kernel and device file systems under the root: nothing a search is about.
constexpr std::array<const char*, 4> kPseudoFolders = {"/proc", "/sys", "/dev", "/run"};

std::string child(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Reads all names and closes the folder before the caller descends, so a deep tree does not hold
// one open directory per level. A folder that cannot be opened counts as empty. The order is by
// byte value, so "B" comes before "a".
std::vector<std::string> sortedEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;  // also "." and ".."
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class Walker {
 public:
  Walker(const RawQuery& query, std::vector<std::string>& results, const std::function<bool()>& cancelled)
      : query_(query), results_(results), cancelled_(cancelled) {}

  bool wasCancelled() const { return wasCancelled_; }

  void walk(const std::string& folder) {
    for (const std::string& name : sortedEntries(folder)) {
      if (wasCancelled_ || (cancelled_ && cancelled_())) {
        wasCancelled_ = true;
        return;
      }
      const std::string path = child(folder, name);
      // The whole path is compared, so a folder such as /home/dev is still searched.
      if (std::find(kPseudoFolders.begin(), kPseudoFolders.end(), path) != kPseudoFolders.end()) continue;
      const auto facts = FileFacts::read(path);
      if (!facts) continue;
      // A scope's own folder is not recorded in entered_, so with scopes /a and /a/b the entries
      // of /a/b are visited twice; seen_ keeps them from being listed again.
      if (query_.matches(*facts) && seen_.insert(path).second) results_.push_back(path);
      if (facts->isFolder && entered_.insert(path).second) walk(path);
    }
  }

 private:
  const RawQuery& query_;
  std::vector<std::string>& results_;
  std::set<std::string> seen_;
  std::set<std::string> entered_;  // overlapping scopes are walked once
  const std::function<bool()>& cancelled_;
  bool wasCancelled_ = false;
};

}  // namespace

SavedSearchRunner::SavedSearchRunner(double nowUnixSeconds) : now_(nowUnixSeconds) {}

std::optional<std::string> SavedSearchRunner::scopeFolder(const std::string& scope) {
  if (scope == "kMDQueryScopeHome" || scope == "kMDQueryScopeHomeIndexed") return paths::homeFolder();
  if (scope == "kMDQueryScopeComputer" || scope == "kMDQueryScopeComputerIndexed") return std::string("/");
  if (scope.empty()) return std::nullopt;
  // Trailing slashes are removed because paths are compared as text and child adds its own slash:
  // "/a/" becomes "/a", while "/" stays.
  std::string folder = paths::expandTilde(scope);
  if (folder.front() != '/') return std::nullopt;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::optional<std::vector<std::string>> SavedSearchRunner::run(const SavedSearch& search, std::string* error,
                                                               const std::function<bool()>& cancelled) const {
  const auto query = RawQuery::parse(search.rawQuery, now_, error);
  if (!query) return std::nullopt;
  std::vector<std::string> folders;
  for (const auto& scope : search.scopes) {
    const auto folder = scopeFolder(scope);
    if (!folder) {
      if (error) *error = "unsupported search scope " + scope;
      return std::nullopt;
    }
    folders.push_back(*folder);
  }
  std::vector<std::string> results;
  Walker walker(*query, results, cancelled);
  for (const auto& folder : folders) walker.walk(folder);
  if (walker.wasCancelled()) {
    if (error) *error = "cancelled";
    return std::nullopt;
  }
  return results;
}

}  // namespace korvane::search
