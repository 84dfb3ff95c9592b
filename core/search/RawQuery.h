#pragma once
// A saved search's raw query, parsed and evaluated here (there is no indexing
// service to hand it to). The forms understood: comparisons (==, =, !=, <, >,
// <=, >=) of kMDItemFSName and kMDItemDisplayName with quoted texts (wildcards
// "*" and "?", modifiers c, d, w), of kMDItemFSSize with numbers, and of
// kMDItemContentModificationDate (alias kMDItemFSContentChangeDate) and
// kMDItemFSCreationDate (alias kMDItemContentCreationDate) with $time values;
// InRange(attribute, low, high); true and false; joined by &&, || and !, with
// parentheses.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/search/FileFacts.h"

namespace korvane::search {

class RawQuery {
 public:
  struct Node;

  // Parses text, resolving $time values against nowUnixSeconds. On failure
  // answers none and puts the reason in error.
  static std::optional<RawQuery> parse(std::string_view text, double nowUnixSeconds, std::string* error = nullptr);

  bool matches(const FileFacts& file) const;

 private:
  explicit RawQuery(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
  std::shared_ptr<const Node> root_;
};

}  // namespace korvane::search
