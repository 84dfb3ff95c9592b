#pragma once
// Opening and looking at a file by a path longer than the kernel takes in
// one call (PATH_MAX): the path is followed a piece at a time, each piece
// opened relative to the folder before it. Shorter paths take the one call.
// Folders on the way are followed as open() would follow them.
#include <string>
#include <sys/stat.h>

namespace korvane::fs {

// Like open(path, flags); -1 with errno set on failure.
int openLongPath(const std::string& path, int flags);
// Like lstat(path, info).
int lstatLongPath(const std::string& path, struct stat* info);

// The longest path the kernel takes in one call (without its NUL byte).
constexpr std::size_t kLongestKernelPath = 4095;

}  // namespace korvane::fs
