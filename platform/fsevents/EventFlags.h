#pragma once
// File events as the monitor reads them: one path with flags that have the
// values of the FSEvents item flags, so the rules written against those flags
// hold as they stand.
#include <cstdint>
#include <string>

namespace korvane::fsevents {

namespace flags {
inline constexpr std::uint32_t kMustScanSubDirs = 0x1;  // events below this folder were lost: rescan its tree
inline constexpr std::uint32_t kKernelDropped = 0x4;    // with kMustScanSubDirs: the kernel's queue overflowed
inline constexpr std::uint32_t kRootChanged = 0x20;     // a watched folder itself was removed or moved away
inline constexpr std::uint32_t kUnmount = 0x80;         // with kRootChanged: its file system was unmounted
inline constexpr std::uint32_t kItemCreated = 0x100;
inline constexpr std::uint32_t kItemRemoved = 0x200;
inline constexpr std::uint32_t kItemRenamed = 0x800;  // moved in, moved away, or renamed (both paths)
inline constexpr std::uint32_t kItemModified = 0x1000;
inline constexpr std::uint32_t kItemIsFile = 0x10000;
inline constexpr std::uint32_t kItemIsDir = 0x20000;
// Not in FSEvents: whether the file's writer had closed it after its last write
// (IN_CLOSE_WRITE) or was still writing (IN_MODIFY since), the later counting.
inline constexpr std::uint32_t kItemBeingWritten = 0x10000000;
inline constexpr std::uint32_t kItemClosedAfterWriting = 0x20000000;
}  // namespace flags

struct Event {
  std::uint64_t id = 0;  // grows with every event this process delivers
  std::string path;      // bytes, absolute, without a trailing "/"
  std::uint32_t flags = 0;
};

}  // namespace korvane::fsevents
