/*
 * Decides whether a path passes a filter, with the costly preparation done once when the filter is
 * made. The factory functions fill a Compiled that copies of the filter share, and accepts works
 * from it. A pattern uses a matcher kept for the calling thread and must match the whole path. A
 * containment test goes from cheap to costly: exact bytes, then an ASCII comparison, and full
 * folding only for paths with other bytes.
 */
#include "core/exclusions/PathFilter.h"

#include "core/exclusions/FoldedText.h"

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unicode/regex.h>
#include <unicode/utext.h>
#include <unordered_map>

namespace korvane::core {
namespace {

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// less than 0x80.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the haystack is lowered, so the needle must arrive in lower case: "mail" is found in
// "/Home/Mail" at offset 6, while "Mail" would never be found.
bool containsAsciiIgnoringCase(std::string_view haystack, std::string_view lowerNeedle) {
  if (lowerNeedle.size() > haystack.size()) return false;
  const auto found = std::search(haystack.begin(), haystack.end(), lowerNeedle.begin(), lowerNeedle.end(),
                                 [](char a, char b) { return asciiLower(a) == b; });
  return found != haystack.end();
}

}  // namespace

struct PathFilter::Compiled {
  // Pattern filters: the expression, compiled once (a pattern is thread-safe,
  // a matcher is not), and one matcher for each thread that asks, so that a
  // slow match on one thread never holds up the others.
  std::unique_ptr<icu::RegexPattern> regex;
  // Guards the map only; matching itself runs after the lock is released.
  mutable std::mutex matchersMutex;
  // Declared after regex so that the matchers are destroyed first, because an ICU matcher refers
  // to its pattern. A later thread that gets a reused id can take over the old matcher, since
  // accepts resets it before each match.
  mutable std::unordered_map<std::thread::id, std::unique_ptr<icu::RegexMatcher>> matchers;
  mutable std::atomic<bool> timeOutSaid{false};

  // This thread's matcher; null when ICU cannot make one.
  icu::RegexMatcher* matcherForThisThread() const;

  // Containment filters: the folded needle, and its ASCII form when it has one.
  icu::UnicodeString foldedNeedle;
  bool needleIsAscii = false;
  std::string asciiNeedle;
};

icu::RegexMatcher* PathFilter::Compiled::matcherForThisThread() const {
  std::lock_guard lock(matchersMutex);
  // The first call from a thread inserts an empty slot. If ICU fails, the slot stays null and the
  // next call tries again.
  std::unique_ptr<icu::RegexMatcher>& matcher = matchers[std::this_thread::get_id()];
  if (!matcher) {
    UErrorCode status = U_ZERO_ERROR;
    matcher.reset(regex->matcher(status));
    if (U_FAILURE(status)) matcher.reset();
    if (matcher) matcher->setTimeLimit(kMatchTimeLimit, status);
  }
  return matcher.get();
}

PathFilter::PathFilter(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

PathFilter PathFilter::pattern(std::string expression) {
  PathFilter filter(Kind::Pattern, std::move(expression));
  auto compiled = std::make_shared<Compiled>();
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> regex(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(filter.text_), 0, parseError, status));
  // On a failed compile regex stays null, which is what isValid and accepts look at.
  if (U_SUCCESS(status) && regex) compiled->regex = std::move(regex);
  filter.compiled_ = std::move(compiled);
  return filter;
}

PathFilter PathFilter::containment(std::string text) {
  PathFilter filter(Kind::Containment, std::move(text));
  auto compiled = std::make_shared<Compiled>();
  compiled->foldedNeedle = foldedText(filter.text_);
  std::string folded;
  compiled->foldedNeedle.toUTF8String(folded);
  // Decided on the folded text, not on the typed one: "É" folds to "e" and so can use the ASCII
  // comparison.
  compiled->needleIsAscii = isAscii(folded) && compiled->foldedNeedle.indexOf(static_cast<char16_t>(0xFFFD)) < 0;
  if (compiled->needleIsAscii) compiled->asciiNeedle = folded;
  filter.compiled_ = std::move(compiled);
  return filter;
}

bool PathFilter::isValid() const { return kind_ == Kind::Containment || compiled_->regex != nullptr; }

bool PathFilter::accepts(std::string_view path) const {
  const Compiled& c = *compiled_;
  if (kind_ == Kind::Pattern) {
    if (!c.regex) return false;
    icu::RegexMatcher* matcher = c.matcherForThisThread();
    if (matcher == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText subject = UTEXT_INITIALIZER;
    utext_openUTF8(&subject, path.data(), static_cast<int64_t>(path.size()), &status);
    bool matched = false;
    if (U_SUCCESS(status)) {
      matcher->reset(&subject);
      matched = matcher->matches(status) && U_SUCCESS(status);
      matcher->reset(icu::UnicodeString());  // drop the reference to subject before it goes
    }
    utext_close(&subject);
    // exchange lets one thread alone write the line, once for a filter and its copies, however
    // many paths time out.
    if (status == U_REGEX_TIME_OUT && !c.timeOutSaid.exchange(true)) {
      systemlog::write(text::format("The pattern %@ took too long on %@; such paths count as not matching",
                                    {text_, std::string(path)}));
    }
    return matched;
  }

  // Without this test an empty text would be found at offset 0 of each path and accept them all.
  if (text_.empty()) return false;
  if (path.find(text_) != std::string_view::npos) return true;
  // An ASCII path cannot contain a needle that is still non-ASCII after folding, so the answer is
  // no without any folding of the path.
  if (isAscii(path)) return c.needleIsAscii && containsAsciiIgnoringCase(path, c.asciiNeedle);
  if (c.foldedNeedle.isEmpty()) return false;
  return foldedText(path).indexOf(c.foldedNeedle) >= 0;
}

}  // namespace korvane::core
