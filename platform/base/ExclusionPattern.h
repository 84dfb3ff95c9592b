#pragma once
// One rule for the user's exclusions, shared by the core's exclusion builder
// and the schedule runner: which entries reach the engine, and as what. The
// engine's exclusion options take regular expressions; a pattern the user
// typed as plain text is made literal first.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::exclusion {

// The folders a scan of "/" stays out of: other volumes, devices and network
// mounts, then the kernel's folders and the usual mount points of Linux. The
// core skips all of them; the schedule runner the first two of the first
// three, then the Linux ones.
inline constexpr std::array<const char*, 3> kPlatformRootFolders = {"/Volumes", "/dev", "/net"};
inline constexpr std::array<const char*, 5> kLinuxRootFolders = {"/proc", "/sys", "/run", "/media", "/mnt"};

// Removes every "~", doubles every backslash, then puts a backslash before each
// of [ ^ $ . | ? * + ( ). "]", "{" and "}" stay as they are; no anchor is added.
std::string literalPattern(std::string_view typed);

// The expression the engine gets for an enabled exclusion: a regular
// expression unchanged, plain text made literal. None when that is empty (an
// empty pattern, as a new row of the exclusion list has, or one of nothing but
// "~"): clamscan refuses an empty "--exclude=" and then scans nothing at all.
std::optional<std::string> enginePattern(std::string_view typed, bool regularExpression);

// Appends "--exclude=" and "--exclude-dir=", each followed by expression.
void appendEngineArguments(std::vector<std::string>& arguments, std::string_view expression);

// The expression for one path the programs exclude themselves (the
// quarantine folder, the root's pseudo-file systems, a mail store, a file the
// user excluded from the infected list): that path and everything below it,
// nothing else. Every character the engine's and ICU's expressions give a
// meaning gets a backslash, and the expression is anchored at the start and
// ends on a whole component, "^/home/me/Q(/|$)": "/home/me/Qt" and
// "/home/me/Q.doc" are not excluded with "/home/me/Q". A trailing "/" is
// dropped (the root stays "/").
std::string pathPattern(std::string_view path);

}  // namespace korvane::exclusion
