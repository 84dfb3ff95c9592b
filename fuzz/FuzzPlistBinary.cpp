// The binary property-list reader (bplist00): files written by other tools.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/plist/PlistBinary.h"
#include "platform/plist/PlistXml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const korvane::plist::ReadResult read = korvane::plist::readBinary(document);
  if (!read) return 0;
  // The next commit turns such a file into XML: that must read back.
  const korvane::plist::XmlWriteResult written = korvane::plist::writeXml(read.value());
  if (!written.error && !korvane::plist::readXml(written.document)) std::abort();
  return 0;
}
