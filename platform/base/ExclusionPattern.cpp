#include "platform/base/ExclusionPattern.h"

namespace korvane::exclusion {

std::string literalPattern(std::string_view typed) {
  std::string out;
  out.reserve(typed.size() * 2);
  for (const char c : typed) {
    switch (c) {
      case '~':
        break;
      case '\\':
        out += "\\\\";
        break;
      case '[': case '^': case '$': case '.': case '|':
      case '?': case '*': case '+': case '(': case ')':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace korvane::exclusion
