#pragma once
// The engine's exclusion options take regular expressions; a pattern the user
// typed as plain text is made literal first.
#include <string>
#include <string_view>

namespace korvane::exclusion {

// Removes every "~", doubles every backslash, then puts a backslash before each
// of [ ^ $ . | ? * + ( ). "]", "{" and "}" stay as they are; no anchor is added.
std::string literalPattern(std::string_view typed);

}  // namespace korvane::exclusion
