#pragma once
// Finding programs the way a login shell would, without ever looking in the
// current folder: only absolute entries of $PATH count.
#include <string>
#include <vector>

namespace korvane::programs {

// The absolute folders of $PATH in order ("/usr/local/bin:/usr/bin:/bin" when unset).
std::vector<std::string> searchFolders();

// The first regular, executable file called name in folders; empty when none.
std::string find(const std::string& name, const std::vector<std::string>& folders = searchFolders());

}  // namespace korvane::programs
