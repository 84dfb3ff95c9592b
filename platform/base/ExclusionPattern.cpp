/*
 * Turns what the user typed into an expression and then into the engine's option strings:
 * enginePattern calls literalPattern for plain text, and its result is what appendEngineArguments
 * expects.
 */
#include "platform/base/ExclusionPattern.h"

namespace korvane::exclusion {

std::string literalPattern(std::string_view typed) {
  std::string out;
  // A character becomes two at most, so out never has to grow.
  out.reserve(typed.size() * 2);
  for (const char c : typed) {
    switch (c) {
      // Dropped, not escaped: "~a.b" becomes "a\.b".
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
  // Option and expression share one element, so blanks in the expression need no quoting here.
  arguments.push_back("--exclude=" + std::string(expression));
  arguments.push_back("--exclude-dir=" + std::string(expression));
}

}  // namespace korvane::exclusion
