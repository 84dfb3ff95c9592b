/*
 * Feeds text to a LineBuffer in awkward pieces and compares the lines it hands out with those
 * expected.
 */
#include "platform/process/LineBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::process {
namespace {

// One buffer takes all the chunks in turn, and finish() then hands out a last line that had no
// newline.
std::vector<std::string> linesOf(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  LineBuffer buffer;
  auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  for (const auto& chunk : chunks) buffer.append(chunk, keep);
  buffer.finish(keep);
  return lines;
}

TEST(LineBuffer, JoinsLinesAcrossChunkBoundaries) {
  using Lines = std::vector<std::string>;
  struct Case {
    Lines chunks, lines;
  };
  // In the second case "b" waits for "c" and comes out as "bc", while "d" survives the empty chunk
  // to become "de".
  const Case cases[] = {
      {{"ClamAV 1.4", ".6\n"}, {"ClamAV 1.4.6"}},
      {{"a\nb", "c\nd", "", "e\n"}, {"a", "bc", "de"}},
      {{"C", "l", "a", "m\n"}, {"Clam"}},
      {{"one\n\ntwo\n"}, {"one", "", "two"}},
      {{"no end"}, {"no end"}},
      {{"x\n", "\n"}, {"x", ""}},
      {{std::string("\xff\xfe\n", 3)}, {std::string("\xff\xfe", 2)}},
  };
  for (const auto& item : cases) EXPECT_EQ(linesOf(item.chunks), item.lines);
}

}  // namespace
}  // namespace korvane::process
