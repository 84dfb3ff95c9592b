/*
 * Loads a property list by reading a regular file whole into memory and then choosing the binary
 * or XML reader from its first bytes. The size limit is enforced while reading, before either
 * parser sees the bytes. Failures travel up as a ReadError whose kind tells a missing file from an
 * unreadable or malformed one.
 */
#include "platform/plist/PlistFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plist/PlistBinary.h"
#include "platform/plist/PlistXml.h"

namespace korvane::plist {

ReadResult readPlist(std::string_view bytes) {
  if (bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic) return readBinary(bytes);
  // Tested after the full magic, so only other versions such as "bplist15" end here; input shorter
  // than six bytes goes to the XML reader.
  if (bytes.substr(0, 6) == "bplist") return ReadResult::malformed("unsupported binary property list version");
  return readXml(bytes);
}

std::optional<ReadError> readWholeFile(const std::string& path, std::string& out, struct stat* opened) {
  out.clear();
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    return ReadError{error == ENOENT ? ReadError::Kind::Missing : ReadError::Kind::Unreadable,
                     "cannot open " + path + ": " + std::strerror(error)};
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    close(fd);
    return ReadError{
        ReadError::Kind::Unreadable,
        "cannot read " + path + ": " + (S_ISREG(info.st_mode) ? std::strerror(error) : "not a regular file")};
  }
  const auto tooLarge = [&] {
    close(fd);
    out.clear();
    return ReadError{ReadError::Kind::Malformed,
                     path + " is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB"};
  };
  // Checked before reserve, so that a huge claimed size is never allocated.
  if (static_cast<unsigned long long>(info.st_size) > kMaxFileBytes) return tooLarge();
  out.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // The file may have grown since fstat, so the limit is checked again before each append:
      // exactly 67108864 bytes still pass, one more fails.
      if (out.size() + static_cast<std::size_t>(n) > kMaxFileBytes) return tooLarge();
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      close(fd);
      return ReadError{ReadError::Kind::Unreadable, "cannot read " + path + ": " + std::strerror(error)};
    }
  }
  close(fd);
  // These are the values from before the first read, so st_size can differ from out.size() if the
  // file changed meanwhile.
  if (opened != nullptr) *opened = info;
  return std::nullopt;
}

ReadResult readPlistFile(const std::string& path) {
  std::string bytes;
  if (auto error = readWholeFile(path, bytes)) return *error;
  auto result = readPlist(bytes);
  // The parsers know only bytes, so the path is added here and the kind is kept for the caller.
  if (!result) return ReadError{result.error().kind, path + ": " + result.error().message};
  return result;
}

}  // namespace korvane::plist
