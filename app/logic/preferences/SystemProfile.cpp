/*
 * Gathers facts about the program and its system into a list of feed parameters, built afresh on
 * each call of collect. Values come from the os-release file, uname, sysconf and the locale
 * variables. The kernel, processor and memory entries are left out when the system does not report
 * them, whereas the distribution and language fall back to a fixed text.
 */
#include "app/logic/preferences/SystemProfile.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvane::app::system_profile {
namespace {

std::string unquoted(std::string value) {
  // Only a matching pair is removed; the size test keeps a lone quote from counting as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened yields no characters, so the caller sees an empty string and can
  // try another path.
  text << in.rdbuf();
  return text.str();
}

std::string language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (value == nullptr || *value == '\0') continue;
    std::string tag = value;
    // "de_DE.UTF-8@euro" gives "de_DE".
    tag = tag.substr(0, tag.find_first_of(".@"));
    return tag;
  }
  return "C";
}

}  // namespace

std::string distributionName(const std::string& osRelease) {
  std::string name;
  std::istringstream lines(osRelease);
  for (std::string line; std::getline(lines, line);) {
    // PRETTY_NAME ends the search at once, while NAME is only remembered because a PRETTY_NAME may
    // still follow. The 12 and 5 are the lengths of the prefixes cut off.
    if (line.rfind("PRETTY_NAME=", 0) == 0) return unquoted(line.substr(12));
    if (line.rfind("NAME=", 0) == 0) name = unquoted(line.substr(5));
  }
  return name.empty() ? "Linux" : name;
}

std::vector<FeedParameter> collect(const std::string& applicationVersion) {
  std::vector<FeedParameter> profile;
  profile.push_back({"appVersion", applicationVersion, "Application Version", applicationVersion});
  std::string osRelease = readFile("/etc/os-release");
  if (osRelease.empty()) osRelease = readFile("/usr/lib/os-release");
  const std::string distribution = distributionName(osRelease);
  profile.push_back({"osName", distribution, "Operating System", distribution});
  utsname system{};
  if (uname(&system) == 0) {
    profile.push_back({"osVersion", system.release, "Kernel Version", system.release});
    profile.push_back({"cpuType", system.machine, "CPU Type", system.machine});
  }
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (processors > 0) {
    const std::string count = std::to_string(processors);
    profile.push_back({"ncpu", count, "Number of CPUs", count});
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    // Both factors are widened before multiplying, so the product does not overflow where long has
    // 32 bits. The shift then divides by 1048576, rounding down: 4194304 pages of 4096 bytes give
    // 16384.
    const std::string megabytes = std::to_string(
        static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) >> 20);
    profile.push_back({"ramMB", megabytes, "Memory (MB)", megabytes});
  }
  const std::string lang = language();
  profile.push_back({"lang", lang, "Preferred Language", lang});
  return profile;
}

}  // namespace korvane::app::system_profile
