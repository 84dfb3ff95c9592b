#pragma once
// A test applied to a full path: either the whole path matches an ICU regular
// expression, or the path contains a text when case and diacritics are
// ignored ("é" and "É" both match "e"). Paths are bytes; text that is not
// valid UTF-8 still matches on its valid parts and on its exact bytes.
#include <memory>
#include <string>
#include <string_view>

namespace korvane::core {

class PathFilter {
 public:
  enum class Kind { Pattern, Containment };

  // ICU's time limit on one match, in its steps (each roughly a millisecond).
  // An expression such as "(.*a){12}x" would otherwise take many seconds on
  // a short path; a match that runs out of time counts as no match.
  static constexpr int kMatchTimeLimit = 100;

  // An expression that does not compile makes a filter that accepts nothing.
  static PathFilter pattern(std::string expression);
  static PathFilter containment(std::string text);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  bool isValid() const;  // false only for a pattern that did not compile

  // Safe to call from several threads at once.
  bool accepts(std::string_view path) const;

  bool operator==(const PathFilter& other) const { return kind_ == other.kind_ && text_ == other.text_; }

 private:
  struct Compiled;
  PathFilter(Kind kind, std::string text);

  Kind kind_;
  std::string text_;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace korvane::core
