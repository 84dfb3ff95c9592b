/*
 * Splits each version into number and word tokens and compares them pair by pair; the first
 * difference decides. If one version runs out first, the other's remaining tokens decide through
 * tail. Numbers stay text throughout, so their length cannot overflow anything.
 */
#include "core/selfupdate/VersionComparison.h"

#include <cctype>
#include <string>
#include <vector>

namespace korvane::selfupdate {
namespace {

struct Token {
  bool number;
  std::string text;  // digits without leading zeros, or the word in lower case
};

std::vector<Token> tokens(std::string_view version) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < version.size()) {
    const auto c = static_cast<unsigned char>(version[i]);
    if (std::isdigit(c)) {
      std::size_t end = i;
      while (end < version.size() && std::isdigit(static_cast<unsigned char>(version[end]))) ++end;
      std::string digits(version.substr(i, end - i));
      // Keeps at least one digit: "007" becomes "7" and "000" becomes "0".
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
      out.push_back({true, digits});
      i = end;
    } else if (std::isalpha(c)) {
      std::string word;
      for (; i < version.size() && std::isalpha(static_cast<unsigned char>(version[i])); ++i)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(version[i])));
      out.push_back({false, word});
    } else {
      // As a result "1.0-beta" and "1.0beta" give the same tokens.
      ++i;  // separators only separate
    }
  }
  return out;
}

int compareNumbers(const std::string& a, const std::string& b) {
  // Without leading zeros the longer number is the larger, so "10" beats "9"; equal lengths
  // compare correctly as text.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

// What the longer version's remaining tokens mean: a pre-release word makes it
// older, a non-zero number newer, zeros alone nothing.
int tail(const std::vector<Token>& longer, std::size_t from) {
  for (std::size_t i = from; i < longer.size(); ++i) {
    if (!longer[i].number) return -1;
    if (longer[i].text != "0") return 1;
  }
  return 0;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  const auto left = tokens(a), right = tokens(b);
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Token& l = left[i];
    const Token& r = right[i];
    if (l.number != r.number) return l.number ? 1 : -1;  // "1.0.1" after "1.0b"
    const int order = l.number ? compareNumbers(l.text, r.text) : l.text.compare(r.text);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (left.size() > common) return tail(left, common);
  // The result of tail speaks for b here, so its sign is turned: "1.0" against "1.0b2" gives 1.
  if (right.size() > common) return -tail(right, common);
  return 0;
}

}  // namespace korvane::selfupdate
