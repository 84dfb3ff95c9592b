/*
 * Compresses one descriptor into another as a single bzip2 stream, holding one chunk of input and
 * one of output at a time. compressToBzip2() reads chunks and pushes them through Compressor,
 * which writes out what bzlib produces; a last push finishes the stream. The first error ends the
 * work and is returned in the outcome, and both descriptors stay open for the caller.
 */
#include "platform/logs/Bzip2Writer.h"

#include <bzlib.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace korvane::logs {
namespace {

constexpr std::size_t kChunk = 1 << 20;

bool writeAll(int fd, const char* data, std::size_t size, std::optional<std::string>& error) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    // write() may take just part of the data, so the loop goes on from where it stopped; a result
    // of 0 counts as an I/O error, or the loop might never end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class Compressor {
 public:
  explicit Compressor(int blockSize100k) {
    // bzlib accepts block sizes 1 to 9, so others are clamped: 0 becomes 1 and 12 becomes 9.
    ok_ = BZ2_bzCompressInit(&stream_, blockSize100k < 1 ? 1 : blockSize100k > 9 ? 9 : blockSize100k, 0, 0) == BZ_OK;
  }
  ~Compressor() {
    if (ok_) BZ2_bzCompressEnd(&stream_);
  }
  // bzlib's internal state points back to stream_, so the object must stay where it was
  // initialised.
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  bool ok() const { return ok_; }

  // Feeds input (action BZ_RUN) or finishes the stream (BZ_FINISH), writing
  // every compressed block that comes out.
  bool push(const char* data, std::size_t size, int action, int outputFd, std::optional<std::string>& error) {
    stream_.next_in = const_cast<char*>(data);
    stream_.avail_in = static_cast<unsigned>(size);
    while (true) {
      stream_.next_out = out_.data();
      stream_.avail_out = static_cast<unsigned>(out_.size());
      const int code = BZ2_bzCompress(&stream_, action);
      if (code != BZ_RUN_OK && code != BZ_FINISH_OK && code != BZ_STREAM_END) {
        error = "bzip2 compression failed (" + std::to_string(code) + ")";
        return false;
      }
      const std::size_t produced = out_.size() - stream_.avail_out;
      if (produced > 0 && !writeAll(outputFd, out_.data(), produced, error)) return false;
      // With BZ_RUN the call is done once the input is taken in; bzlib may keep data back for a
      // later call. BZ_FINISH has to go on until BZ_STREAM_END, or the end of the stream would be
      // missing.
      if (action == BZ_RUN && stream_.avail_in == 0) return true;
      if (code == BZ_STREAM_END) return true;
    }
  }

 private:
  bz_stream stream_{};
  bool ok_ = false;
  std::vector<char> out_ = std::vector<char>(kChunk);
};

}  // namespace

Bzip2Outcome compressToBzip2(int inputFd, int outputFd, int blockSize100k) {
  Bzip2Outcome outcome;
  Compressor compressor(blockSize100k);
  if (!compressor.ok()) {
    outcome.error = "bzip2 could not start (out of memory)";
    return outcome;
  }
  std::vector<char> in(kChunk);
  while (true) {
    const ssize_t n = read(inputFd, in.data(), in.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      outcome.error = std::strerror(errno);
      return outcome;
    }
    if (n == 0) break;
    outcome.bytesRead += static_cast<std::uint64_t>(n);
    if (!compressor.push(in.data(), static_cast<std::size_t>(n), BZ_RUN, outputFd, outcome.error)) return outcome;
  }
  // Also runs for empty input, which gives a valid empty bzip2 stream. The result can be ignored
  // because a failure is already in outcome.error.
  compressor.push(nullptr, 0, BZ_FINISH, outputFd, outcome.error);
  return outcome;
}

}  // namespace korvane::logs
