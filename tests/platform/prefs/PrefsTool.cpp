// A small program the store's tests run as separate processes (and as an
// unprivileged user):
//   prefs_tool set FOLDER DOMAIN KEY TEXT      commit one key
//   prefs_tool hammer FOLDER DOMAIN PREFIX N   commit PREFIX0..PREFIX<N-1> one by one
//   prefs_tool get FOLDER DOMAIN KEY           print the key's text
// Exit status 0 on success; 1 with the error on standard error.
#include <cstdio>
#include <string>

#include "platform/prefs/UserDefaults.h"

using namespace korvane;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: prefs_tool set|hammer|get FOLDER DOMAIN ...\n");
    return 2;
  }
  const std::string command = argv[1];
  auto store = prefs::DomainStore::atFolder(argv[2]);
  const std::string domain = argv[3];
  if (command == "set" && argc == 6) {
    if (auto error = store->commit(domain, {{argv[4], plist::Value(std::string(argv[5]))}})) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return 1;
    }
    return 0;
  }
  if (command == "hammer" && argc == 6) {
    prefs::UserDefaults defaults(domain, store);
    const std::string prefix = argv[4];
    const int count = std::stoi(argv[5]);
    for (int i = 0; i < count; ++i) {
      defaults.set(prefix + std::to_string(i), plist::Value(std::int64_t{i}));
      if (auto error = defaults.synchronize()) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
      }
    }
    return 0;
  }
  if (command == "get" && argc == 5) {
    const auto value = store->read(domain, argv[4]);
    if (!value || !value->string()) return 1;
    std::printf("%s\n", value->string()->c_str());
    return 0;
  }
  std::fprintf(stderr, "prefs_tool: bad arguments\n");
  return 2;
}
