// The XML property-list reader: preferences, job files and saved searches
// come from files anyone may have edited. What it reads must also be written
// back as XML that it can read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/plist/PlistXml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const korvane::plist::ReadResult read = korvane::plist::readXml(document);
  if (!read) return 0;
  const korvane::plist::XmlWriteResult written = korvane::plist::writeXml(read.value());
  if (!written.error && !korvane::plist::readXml(written.document)) std::abort();
  return 0;
}
