#pragma once
#include <cstddef>
#include <string_view>

namespace korvane::core {

// Length in characters of UTF-8 text: the bytes that do not continue a sequence.
inline std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace korvane::core
