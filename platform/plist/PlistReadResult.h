#pragma once
// What reading a property list gives: the value, or why there is none.
#include <string>
#include <utility>
#include <variant>

#include "platform/plist/PlistValue.h"

namespace korvane::plist {

struct ReadError {
  enum class Kind {
    Missing,     // no such file
    Unreadable,  // the file exists but could not be read (permissions, I/O)
    Malformed,   // the bytes are not a property list we can read
  };
  Kind kind = Kind::Malformed;
  std::string message;
};

class ReadResult {
 public:
  ReadResult(Value value) : outcome_(std::move(value)) {}
  ReadResult(ReadError error) : outcome_(std::move(error)) {}
  static ReadResult malformed(std::string message) { return ReadError{ReadError::Kind::Malformed, std::move(message)}; }

  bool ok() const { return std::holds_alternative<Value>(outcome_); }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const Value& value() const& { return std::get<Value>(outcome_); }
  Value&& value() && { return std::get<Value>(std::move(outcome_)); }
  // Only when !ok().
  const ReadError& error() const { return std::get<ReadError>(outcome_); }

 private:
  std::variant<Value, ReadError> outcome_;
};

}  // namespace korvane::plist
