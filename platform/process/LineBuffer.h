#pragma once
// Splits a child's output into lines across chunk boundaries: the unterminated
// tail of one chunk is kept and joined to the next, so a line cut in two by the
// pipe is still seen whole.
#include <functional>
#include <string>
#include <string_view>

namespace korvane::process {

class LineBuffer {
 public:
  using LineHandler = std::function<void(std::string_view line)>;  // without its "\n"

  // Hands every line that chunk completes to onLine, in order.
  void append(std::string_view chunk, const LineHandler& onLine);
  // Hands over the unterminated last line, if any (at the end of the stream).
  void finish(const LineHandler& onLine);

  const std::string& pending() const { return tail_; }

 private:
  std::string tail_;
};

}  // namespace korvane::process
