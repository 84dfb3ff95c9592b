/*
 * Computes the SHA-256 of a file's bytes with OpenSSL and writes it as lowercase hex, reading
 * 65536 bytes at a time so that memory use does not grow with the file; the by-name form opens the
 * file and hands its descriptor to the other.
 */
#include "core/infected/FileDigest.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <memory>

namespace korvane::core {

std::optional<std::string> sha256OfFile(int fd) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any byte came, so the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got)) != 1) return std::nullopt;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

std::optional<std::string> sha256OfFileAt(int folder, const std::string& name) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO.
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto digest = sha256OfFile(fd);
  ::close(fd);
  return digest;
}

}  // namespace korvane::core
