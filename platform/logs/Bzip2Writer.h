#pragma once
// Compresses everything readable from one file descriptor into another as one
// bzip2 stream, through libbz2.
#include <cstdint>
#include <optional>
#include <string>

namespace korvane::logs {

struct Bzip2Outcome {
  std::uint64_t bytesRead = 0;       // of the input, up to its end as it was reached
  std::optional<std::string> error;  // a read or write error (errno's text), or libbz2's
};

// Reads input from its current offset to its end; output must be empty.
Bzip2Outcome compressToBzip2(int inputFd, int outputFd, int blockSize100k);

}  // namespace korvane::logs
