/*
 * Decides which files and folders a walk leaves out, using the regular expressions from a clamscan
 * command line. fromArguments() compiles them into two lists held by Rules, and both queries run
 * through Rules::matches(), where the first hit decides. Compiling and matching each hold a
 * BytesLocale, so both see the same single-byte characters.
 */
#include "platform/clamd/ClamscanExclusions.h"

#include <clocale>
#include <locale.h>
#include <regex.h>

namespace korvane::clamd {
namespace {

// Expressions are compiled and matched in the C locale: a file name need not
// be valid UTF-8, and clamscan's matcher reads bytes.
class BytesLocale {
 public:
  // uselocale() changes the calling thread alone, so other threads keep their locale. The "C"
  // locale object is made once and shared by all later uses.
  BytesLocale() {
    static const locale_t kC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    previous_ = uselocale(kC);
  }
  ~BytesLocale() { uselocale(previous_); }
  BytesLocale(const BytesLocale&) = delete;
  BytesLocale& operator=(const BytesLocale&) = delete;

 private:
  locale_t previous_;
};

struct Expression {
  regex_t compiled{};
  bool endsWithSlash = false;
};

}  // namespace

// Owns the compiled expressions. Expression has no destructor, so the copies a vector makes free
// nothing and each compiled expression is released once, here; copying a whole Rules would release
// them twice.
struct ClamscanExclusions::Rules {
  std::vector<Expression> files;
  std::vector<Expression> folders;
  ~Rules() {
    for (auto* list : {&files, &folders})
      for (auto& expression : *list) regfree(&expression.compiled);
  }

  static bool matches(const std::vector<Expression>& list, const std::string& path) {
    if (list.empty()) return false;
    BytesLocale bytes;
    for (const auto& expression : list) {
      // clamscan adds the slash to a copy of at most 511 bytes.
      const std::string subject = expression.endsWithSlash ? (path + "/").substr(0, 511) : path;
      if (regexec(&expression.compiled, subject.c_str(), 0, nullptr, 0) == 0) return true;
    }
    return false;
  }
};

ClamscanExclusions::ClamscanExclusions() : rules_(std::make_unique<Rules>()) {}
ClamscanExclusions::~ClamscanExclusions() = default;
// A moved-from object has a null rules_ and must not be queried, only assigned to or destroyed.
ClamscanExclusions::ClamscanExclusions(ClamscanExclusions&&) noexcept = default;
ClamscanExclusions& ClamscanExclusions::operator=(ClamscanExclusions&&) noexcept = default;

std::optional<ClamscanExclusions> ClamscanExclusions::fromArguments(const std::vector<std::string>& arguments,
                                                                    std::string& error) {
  ClamscanExclusions exclusions;
  BytesLocale bytes;
  for (const std::string& argument : arguments) {
    std::vector<Expression>* list = nullptr;
    std::string text;
    if (argument.starts_with("--exclude=")) {
      list = &exclusions.rules_->files;
      text = argument.substr(10);
    } else if (argument.starts_with("--exclude-dir=")) {
      list = &exclusions.rules_->folders;
      text = argument.substr(14);
    } else {
      continue;
    }
    Expression expression;
    // Empty text is refused before regcomp() runs. On either refusal the expressions compiled so
    // far are freed with the local exclusions.
    if (text.empty() || regcomp(&expression.compiled, text.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
      error = "the exclusion \"" + text + "\" is no regular expression the engine accepts";
      return std::nullopt;
    }
    expression.endsWithSlash = text.back() == '/';
    list->push_back(expression);
  }
  return exclusions;
}

bool ClamscanExclusions::excludesFile(const std::string& path) const { return Rules::matches(rules_->files, path); }

bool ClamscanExclusions::excludesFolder(const std::string& path) const { return Rules::matches(rules_->folders, path); }

bool ClamscanExclusions::empty() const { return rules_->files.empty() && rules_->folders.empty(); }

}  // namespace korvane::clamd
