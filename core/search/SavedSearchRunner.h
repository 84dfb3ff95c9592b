#pragma once
// Runs a saved search: evaluates its raw query over every file and folder
// below its scopes, the way an indexing service would answer it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/search/SavedSearch.h"

namespace korvane::search {

class SavedSearchRunner {
 public:
  // nowUnixSeconds: the moment $time values are taken from.
  explicit SavedSearchRunner(double nowUnixSeconds);

  // The matching paths, folder by folder in name order, each path once; none
  // when the query cannot be evaluated or a scope is not understood (reason in
  // error). Hidden entries (names beginning with ".") are neither matched nor
  // entered, as indexing services leave them out; symbolic links are matched
  // but not followed; the computer scope leaves out /proc, /sys, /dev and /run.
  // cancelled is asked before each entry; once it answers true the walk ends
  // and the answer is none (reason "cancelled").
  std::optional<std::vector<std::string>> run(const SavedSearch& search, std::string* error = nullptr,
                                              const std::function<bool()>& cancelled = {}) const;

  // "kMDQueryScopeHome" and "kMDQueryScopeComputer" (also their "Indexed"
  // forms) and absolute or "~" paths; none for any other scope.
  static std::optional<std::string> scopeFolder(const std::string& scope);

 private:
  double now_;
};

}  // namespace korvane::search
