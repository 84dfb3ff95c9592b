/*
 * Builds the regular expressions and arguments that keep paths out of a scan. User entries go
 * through enginePattern(), which adds no anchor, while pathPattern() makes anchored expressions
 * for single paths. appendEngineArguments() takes a finished expression and escapes nothing.
 */
#include "platform/base/ExclusionPattern.h"

namespace korvane::exclusion {

std::string literalPattern(std::string_view typed) {
  std::string out;
  // Each character becomes at most two, so out does not have to grow.
  out.reserve(typed.size() * 2);
  for (const char c : typed) {
    switch (c) {
      case '~': break;
      case '\\': out += "\\\\"; break;
      case '[':
      case '^':
      case '$':
      case '.':
      case '|':
      case '?':
      case '*':
      case '+':
      case '(':
      case ')':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> enginePattern(std::string_view typed, bool regularExpression) {
  std::string expression = regularExpression ? std::string(typed) : literalPattern(typed);
  if (expression.empty()) return std::nullopt;
  return expression;
}

void appendEngineArguments(std::vector<std::string>& arguments, std::string_view expression) {
  // Both options are needed: the first is matched against files, the second against folders.
  arguments.push_back("--exclude=" + std::string(expression));
  arguments.push_back("--exclude-dir=" + std::string(expression));
}

std::string pathPattern(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string out = "^";
  out.reserve(path.size() * 2 + 8);
  for (const char c : path) {
    switch (c) {
      case '\\':
      case '.':
      case '[':
      case ']':
      case '(':
      case ')':
      case '{':
      case '}':
      case '^':
      case '$':
      case '|':
      case '?':
      case '*':
      case '+':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  // The root gets no ending: "^/(/|$)" would match "/" alone or a path starting with "//", but not
  // "/home".
  if (out != "^/") out += "(/|$)";
  return out;
}

}  // namespace korvane::exclusion
