// Percent-decoding of paths and file URIs: no decoded path may hold a NUL
// byte, and every path without one survives encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fs/UriEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace korvane::fs;
  if (const auto decoded = percentDecode(text); decoded && decoded->find('\0') != std::string::npos) std::abort();
  if (const auto path = pathOfFileUri(text); path && path->find('\0') != std::string::npos) std::abort();
  if (text.find('\0') == std::string_view::npos) {
    if (percentDecode(percentEncodePath(text)) != std::string(text)) std::abort();
    if (pathOfFileUri(fileUri(std::string("/") + std::string(text))) != "/" + std::string(text)) std::abort();
  }
  return 0;
}
