#pragma once
// The exclusions of a clamscan command line ("--exclude=RE", "--exclude-dir=RE")
// applied the way clamscan applies them, for a walk of our own: each is a
// POSIX extended regular expression searched for anywhere in the full path,
// on bytes (whatever the locale); an expression ending in "/" is matched
// against the path with a "/" added. "--exclude" rules files, "--exclude-dir"
// folders.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::clamd {

class ClamscanExclusions {
 public:
  ClamscanExclusions();
  ~ClamscanExclusions();
  ClamscanExclusions(ClamscanExclusions&&) noexcept;
  ClamscanExclusions& operator=(ClamscanExclusions&&) noexcept;

  // Takes the exclusion options among arguments and leaves the rest alone.
  // An expression clamscan would refuse is an error that names it.
  static std::optional<ClamscanExclusions> fromArguments(const std::vector<std::string>& arguments, std::string& error);

  bool excludesFile(const std::string& path) const;
  bool excludesFolder(const std::string& path) const;
  bool empty() const;

 private:
  struct Rules;
  std::unique_ptr<Rules> rules_;
};

}  // namespace korvane::clamd
