// korvane-engine-setup: sets up the suite's own ClamAV engine folder for this
// user, without root.
#include "core/engine/setup/KVEngineSetup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void usage(std::FILE* to) {
  std::fputs(
      "usage: korvane-engine-setup [--prefix DIR] [--search-path DIR[:DIR...]] [--system-database DIR]\n"
      "  --prefix DIR           the engine folder (default: $XDG_DATA_HOME/korvane/engine)\n"
      "  --search-path DIRS     where ClamAV's programs are looked for (default: PATH, /usr/bin, /usr/sbin)\n"
      "  --system-database DIR  definitions copied when missing (default: /var/lib/clamav)\n",
      to);
}

// Empty parts are dropped: "/a::/b" gives /a and /b, and ":" gives no folder at all.
std::vector<std::string> splitFolders(const std::string& list) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  // After a trailing colon start equals the size; find then returns npos and the break ends the
  // loop.
  while (start <= list.size()) {
    const auto end = list.find(':', start);
    const std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) folders.push_back(folder);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return folders;
}

}  // namespace

int main(int argc, char** argv) {
  korvane::core::KVEngineSetup::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes both --name=value and --name value; the second form moves i past the value. When arg
    // is another option it returns false and changes nothing, so calls can be chained with ||. A
    // name without a value ends the program with 2, the code for wrong usage, which run does not
    // return.
    auto value = [&](const char* name, std::string& into) {
      const std::string withEquals = std::string(name) + "=";
      if (arg.rfind(withEquals, 0) == 0) {
        into = arg.substr(withEquals.size());
        return true;
      }
      if (arg != name) return false;
      if (i + 1 >= argc) {
        std::fprintf(stderr, "korvane-engine-setup: %s needs a value\n", name);
        std::exit(2);
      }
      into = argv[++i];
      return true;
    };
    std::string searchPath;
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (value("--prefix", options.prefix) || value("--system-database", options.systemDatabase)) continue;
    if (value("--search-path", searchPath)) {
      options.searchFolders = splitFolders(searchPath);
      // An empty list would make run search the default folders; a folder that is not there keeps
      // a search path without entries from finding a program.
      if (options.searchFolders.empty()) options.searchFolders.push_back("/nonexistent");
      continue;
    }
    std::fprintf(stderr, "korvane-engine-setup: unknown argument: %s\n", arg.c_str());
    usage(stderr);
    return 2;
  }
  const auto result = korvane::core::KVEngineSetup(options).run();
  // Codes 1 and 3 send their message to the error stream, so standard output carries only a
  // success.
  std::fprintf(result.exitCode == 0 ? stdout : stderr, "%s\n", result.message.c_str());
  return result.exitCode;
}
