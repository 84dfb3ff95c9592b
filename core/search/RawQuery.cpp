/*
 * Parses a saved query into a tree of nodes and tests files against that tree. In the Parser,
 * parseOr calls parseAnd, which calls parseUnary, so "&&" binds tighter than "||" and "!" tighter
 * than both; all share the cursor at_. A syntax error is thrown as ParseError from any depth and
 * becomes an empty result in RawQuery::parse. Attribute names, value kinds and $time values are
 * settled during the parse, so evaluate only has to walk the tree and compare.
 */
#include "core/search/RawQuery.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "core/search/QueryTime.h"
#include "core/search/TextPattern.h"

namespace korvane::search {

enum class Attribute { Name, Size, Modified, Created };
enum class ValueKind { Text, Number, Date };
enum class Comparison { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };

// kind decides which other fields count. And and Or have two or more children, Not has exactly
// one. Compare uses attribute, comparison and either text or number; Range uses attribute, number
// and high; Constant uses number alone, 1 for true and 0 for false.
struct RawQuery::Node {
  enum class Kind { And, Or, Not, Compare, Range, Constant };
  Kind kind = Kind::Compare;
  std::vector<std::unique_ptr<Node>> children;
  Attribute attribute = Attribute::Name;
  Comparison comparison = Comparison::Equal;
  TextPattern text;
  double number = 0;  // the compared number or moment; the low end of a range
  double high = 0;    // the high end of a range
};

namespace {

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Value {
  ValueKind kind = ValueKind::Number;
  TextPattern text;
  double number = 0;
};

// The kind of value an attribute may be compared with. parseValue enforces it, so evaluate can
// pick text or number by the attribute alone.
ValueKind kindOf(Attribute attribute) {
  switch (attribute) {
    case Attribute::Name: return ValueKind::Text;
    case Attribute::Size: return ValueKind::Number;
    case Attribute::Modified:
    case Attribute::Created: return ValueKind::Date;
  }
  return ValueKind::Text;
}

// Names must match exactly, letter case included. Two names can lead to the same attribute, and an
// unknown one makes the whole query fail.
std::optional<Attribute> attributeNamed(std::string_view name) {
  if (name == "kMDItemFSName" || name == "kMDItemDisplayName") return Attribute::Name;
  if (name == "kMDItemFSSize") return Attribute::Size;
  if (name == "kMDItemContentModificationDate" || name == "kMDItemFSContentChangeDate") return Attribute::Modified;
  if (name == "kMDItemFSCreationDate" || name == "kMDItemContentCreationDate") return Attribute::Created;
  return std::nullopt;
}

// Holds only a view of the query, so the text must outlive the parser. A method that succeeds
// leaves at_ just past what it read, and a failure reports at_ as a byte offset.
class Parser {
 public:
  Parser(std::string_view text, double now) : text_(text), time_(now) {}

  std::unique_ptr<RawQuery::Node> parseAll() {
    auto root = parseOr();
    skipSpace();
    // Without this check, "true true" would pass as "true" and the rest would be silently ignored.
    if (at_ != text_.size()) fail("unexpected text");
    return root;
  }

 private:
  using NodePtr = std::unique_ptr<RawQuery::Node>;

  [[noreturn]] void fail(const std::string& what) const {
    throw ParseError(what + " at offset " + std::to_string(at_));
  }
  void skipSpace() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Moves past token only on a match; otherwise at most white space is consumed, so callers can
  // try one token after another.
  bool take(std::string_view token) {
    skipSpace();
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  void expect(std::string_view token) {
    if (!take(token)) fail("expected \"" + std::string(token) + "\"");
  }

  // A run of the same operator becomes one node with many operands, so a long
  // query is a wide tree rather than one as deep as the query is long.
  static NodePtr join(RawQuery::Node::Kind kind, NodePtr left, NodePtr right) {
    // For "a || b || c" the first call makes Or(a, b) and the second appends c to it. Operands
    // keep the order of the text.
    if (left->kind == kind) {
      left->children.push_back(std::move(right));
      return left;
    }
    auto node = std::make_unique<RawQuery::Node>();
    node->kind = kind;
    node->children.push_back(std::move(left));
    node->children.push_back(std::move(right));
    return node;
  }

  NodePtr parseOr() {
    auto left = parseAnd();
    while (take("||")) left = join(RawQuery::Node::Kind::Or, std::move(left), parseAnd());
    return left;
  }

  NodePtr parseAnd() {
    auto left = parseUnary();
    while (take("&&")) left = join(RawQuery::Node::Kind::And, std::move(left), parseUnary());
    return left;
  }

  NodePtr parseUnary() {
    // Each "!" and "(" nests the parse (and the evaluation) one level deeper.
    if (++depth_ > kMaxNesting) fail("query nested too deeply");
    // Lowers the depth on every way out, so only nesting counts, not the number of operands. A
    // comparison inside 199 parentheses reaches depth 200 and passes; one more pair fails.
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    skipSpace();
    // A "!=" at this place is not read as a negation; it falls through to identifier, which
    // reports the missing name.
    if (text_.substr(at_, 2) != "!=" && take("!")) {
      auto node = std::make_unique<RawQuery::Node>();
      node->kind = RawQuery::Node::Kind::Not;
      node->children.push_back(parseUnary());
      return node;
    }
    if (take("(")) {
      auto inner = parseOr();
      expect(")");
      return inner;
    }
    const std::string name = identifier();
    if (name == "InRange") return parseRange();
    if (name == "true" || name == "false") {  // the Finder writes "(true) && (...)"
      auto node = std::make_unique<RawQuery::Node>();
      node->kind = RawQuery::Node::Kind::Constant;
      node->number = name == "true" ? 1 : 0;
      return node;
    }
    return parseComparison(name);
  }

  std::string identifier() {
    skipSpace();
    const std::size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    if (start == at_) fail("expected an attribute name");
    return std::string(text_.substr(start, at_ - start));
  }

  Attribute attribute(const std::string& name) {
    const auto found = attributeNamed(name);
    if (!found) fail("unsupported attribute " + name);
    return *found;
  }

  NodePtr parseComparison(const std::string& name) {
    auto node = std::make_unique<RawQuery::Node>();
    node->kind = RawQuery::Node::Kind::Compare;
    node->attribute = attribute(name);
    node->comparison = comparison();
    const Value value = parseValue(kindOf(node->attribute));
    node->text = value.text;
    node->number = value.number;
    return node;
  }

  NodePtr parseRange() {
    expect("(");
    auto node = std::make_unique<RawQuery::Node>();
    node->kind = RawQuery::Node::Kind::Range;
    node->attribute = attribute(identifier());
    // The two ends are stored as numbers, so a text attribute has nothing to be checked against.
    if (kindOf(node->attribute) == ValueKind::Text) fail("InRange needs a number or date attribute");
    expect(",");
    node->number = parseValue(kindOf(node->attribute)).number;
    expect(",");
    node->high = parseValue(kindOf(node->attribute)).number;
    expect(")");
    return node;
  }

  Comparison comparison() {
    // Two-character operators are tried before their one-character beginnings. If "<" came ahead
    // of "<=", then "<= 5" would leave "= 5" to be read as the value. A single "=" means the same
    // as "==".
    if (take("==")) return Comparison::Equal;
    if (take("!=")) return Comparison::NotEqual;
    if (take("<=")) return Comparison::LessOrEqual;
    if (take(">=")) return Comparison::GreaterOrEqual;
    if (take("<")) return Comparison::Less;
    if (take(">")) return Comparison::Greater;
    if (take("=")) return Comparison::Equal;
    fail("expected a comparison");
  }

  Value parseValue(ValueKind wanted) {
    skipSpace();
    if (at_ >= text_.size()) fail("expected a value");
    Value value;
    const char first = text_[at_];
    if (first == '"' || first == '\'') {
      value.kind = ValueKind::Text;
      value.text = quotedText(first);
    } else if (first == '$') {
      value.kind = ValueKind::Date;
      value.number = timeValue();
    } else {
      value.kind = ValueKind::Number;
      value.number = numberValue();
    }
    // The first character alone has fixed the kind, so a size compared with "10" in quotes fails,
    // and so does a date compared with a plain number.
    if (value.kind != wanted) fail("value of the wrong kind for its attribute");
    return value;
  }

  // Expects at_ on the opening quote. Bytes gather in literal and are decoded a run at a time, so
  // a UTF-8 character of several bytes is decoded whole. A bare "*" or "?" ends the run and
  // becomes a wildcard, while a backslash makes the next byte literal: a\*b* gives the literals a,
  // * and b, then AnyRun.
  TextPattern quotedText(char quote) {
    ++at_;
    std::string literal;  // UTF-8 bytes of one run of literal characters
    std::vector<TextPattern::Unit> units;
    auto flush = [&] {
      for (char32_t c : TextPattern::decode(literal))
        units.push_back(TextPattern::Unit{TextPattern::Unit::Kind::Literal, c});
      literal.clear();
    };
    for (;;) {
      if (at_ >= text_.size()) fail("unterminated text");
      const char c = text_[at_++];
      if (c == quote) break;
      if (c == '\\') {
        if (at_ >= text_.size()) fail("unterminated text");
        literal.push_back(text_[at_++]);
      } else if (c == '*' || c == '?') {
        flush();
        units.push_back(
            TextPattern::Unit{c == '*' ? TextPattern::Unit::Kind::AnyRun : TextPattern::Unit::Kind::AnyOne, 0});
      } else {
        literal.push_back(c);
      }
    }
    flush();
    TextPattern::Modifiers modifiers;
    // Modifier letters must follow the closing quote directly: "abc"cd sets ignoreCase and
    // ignoreDiacritics. After a space, a letter is left to the caller.
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
      switch (text_[at_++]) {
        case 'c': modifiers.ignoreCase = true; break;
        case 'd': modifiers.ignoreDiacritics = true; break;
        case 'w': modifiers.wordBased = true; break;
        // Steps back so that the error gives the offset of the unknown letter and not of the one
        // after it.
        default: --at_; fail("unsupported text modifier");
      }
    }
    return TextPattern(units, modifiers);
  }

  double timeValue() {
    const std::string_view prefix = "$time.";
    if (text_.substr(at_, prefix.size()) != prefix) fail("unsupported $ value");
    at_ += prefix.size();
    const std::size_t start = at_;
    while (at_ < text_.size() && (std::islower(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    const std::string_view function = text_.substr(start, at_ - start);
    // Stays empty when no parenthesis follows, which the offset functions take as 0. Otherwise it
    // runs to the first ")", so an argument cannot contain one.
    std::string_view argument;
    if (at_ < text_.size() && text_[at_] == '(') {
      const auto close = text_.find(')', at_);
      if (close == std::string_view::npos) fail("unterminated $time argument");
      argument = text_.substr(at_ + 1, close - at_ - 1);
      while (!argument.empty() && argument.front() == ' ') argument.remove_prefix(1);
      while (!argument.empty() && argument.back() == ' ') argument.remove_suffix(1);
      at_ = close + 1;
    }
    // The moment is fixed during the parse: with a now of 1000000, "$time.now(-3600)" becomes
    // 996400, and every file is compared with that number.
    const auto moment = time_.evaluate(function, argument);
    if (!moment) fail("unsupported $time." + std::string(function));
    return *moment;
  }

  double numberValue() {
    const std::size_t start = at_;
    if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
    while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                                  text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
    }
    std::string_view digits = text_.substr(start, at_ - start);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The loop above gathers characters loosely, so from_chars must use them all: "1.2.3" stops
    // after "1.2" and fails.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) fail("expected a value");
    return value;
  }

  static constexpr int kMaxNesting = 200;

  std::string_view text_;
  QueryTime time_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

template <class T>
bool compareOrdered(const T& left, const T& right, Comparison comparison) {
  switch (comparison) {
    // Equality is exact for doubles too: a file modified at 100.25 does not equal the moment 100.
    case Comparison::Equal: return left == right;
    case Comparison::NotEqual: return left != right;
    case Comparison::Less: return left < right;
    case Comparison::Greater: return left > right;
    case Comparison::LessOrEqual: return left <= right;
    case Comparison::GreaterOrEqual: return left >= right;
  }
  return false;
}

std::optional<double> numberOf(Attribute attribute, const FileFacts& file) {
  switch (attribute) {
    case Attribute::Size:
      if (!file.size) return std::nullopt;
      // A double holds whole numbers exactly up to 2^53, so only sizes beyond that can be rounded.
      return static_cast<double>(*file.size);
    case Attribute::Modified: return file.modified;
    case Attribute::Created: return file.created;
    case Attribute::Name: break;
  }
  return std::nullopt;
}

// And and Or stop at the first child that settles the answer. The parser's nesting limit also
// bounds the recursion here.
bool evaluate(const RawQuery::Node& node, const FileFacts& file) {
  using Kind = RawQuery::Node::Kind;
  switch (node.kind) {
    case Kind::And:
      for (const auto& child : node.children) {
        if (!evaluate(*child, file)) return false;
      }
      return true;
    case Kind::Or:
      for (const auto& child : node.children) {
        if (evaluate(*child, file)) return true;
      }
      return false;
    // Turns a failed comparison into a match even when the value was absent: a folder has no size,
    // so "kMDItemFSSize <= 0" misses it, but "!(kMDItemFSSize > 0)" matches it.
    case Kind::Not: return !evaluate(*node.children[0], file);
    case Kind::Range: {
      const auto value = numberOf(node.attribute, file);
      // Both ends belong to the range: InRange(kMDItemFSSize, 10, 20) takes sizes 10 and 20.
      // Bounds given in reverse match nothing, nor does a folder's absent size.
      return value && *value >= node.number && *value <= node.high;
    }
    case Kind::Constant: return node.number != 0;
    case Kind::Compare: break;
  }
  if (node.attribute == Attribute::Name) {
    if (node.comparison == Comparison::Equal) return node.text.matches(file.name);
    if (node.comparison == Comparison::NotEqual) return !node.text.matches(file.name);
    // The int from compare is set against 0, so only its sign matters, not its size.
    return compareOrdered(node.text.compare(file.name), 0, node.comparison);
  }
  // A file without the attribute (a folder's size) matches no comparison of it.
  const auto value = numberOf(node.attribute, file);
  return value && compareOrdered(*value, node.number, node.comparison);
}

}  // namespace

// error may be null and is written only when the parse fails. Exceptions other than ParseError,
// such as running out of memory, pass through to the caller.
std::optional<RawQuery> RawQuery::parse(std::string_view text, double nowUnixSeconds, std::string* error) {
  try {
    Parser parser(text, nowUnixSeconds);
    return RawQuery(std::shared_ptr<const Node>(parser.parseAll()));
  } catch (const ParseError& failure) {
    if (error) *error = failure.what();
    return std::nullopt;
  }
}

// Leaves the tree unchanged, so a query parsed once can be asked about many files.
bool RawQuery::matches(const FileFacts& file) const { return evaluate(*root_, file); }

}  // namespace korvane::search
