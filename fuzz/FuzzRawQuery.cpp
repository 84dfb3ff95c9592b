// A saved search's raw query, parsed and then asked about a few files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/search/RawQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  // A constant rather than a value read at run time, so the same input gives the same result on
  // each run.
  const auto query = korvane::search::RawQuery::parse(text, 1797762600.0, &error);
  if (!query) return 0;
  using korvane::search::FileFacts;
  const FileFacts files[] = {
      {"report.pdf", 1024, 1797700000.0, 1797600000.0, false},
      {"Caf\xc3\xa9 \xff\xfe.txt", 0, 0.0, 0.0, false},
      {"folder", std::nullopt, -1e300, 1e300, true},
      {"", 18446744073709551615ULL, 1797762600.0, 1797762600.0, false},
  };
  // The answer is discarded because no expected match is known; the loop only exercises matches()
  // on edge cases such as invalid UTF-8 and an empty name.
  for (const FileFacts& file : files) (void)query->matches(file);
  return 0;
}
