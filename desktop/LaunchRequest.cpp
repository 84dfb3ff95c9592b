/*
 * Sorts command-line arguments into our own URLs and file paths. takeOperands comes first and
 * moves what follows "--" out of argv; the fromArguments overloads then end in the one that takes
 * both operands and a working folder. That one passes each argument to add, which alone decides
 * its kind. Nothing here checks that a file exists.
 */
#include "desktop/LaunchRequest.h"

#include "platform/fs/UriEncoding.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace korvane::desktop {
namespace {

// scheme must be given in lower case, as only the argument is folded: "FILE:/a" matches "file",
// "files:/a" does not. The size test comes before argument[length] is read.
bool hasScheme(const std::string& argument, const char* scheme) {
  std::size_t length = std::char_traits<char>::length(scheme);
  if (argument.size() <= length || argument[length] != ':') return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = argument[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// "scheme://..." of any scheme.
bool isOtherUrl(const std::string& argument) {
  auto colon = argument.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = argument[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void LaunchRequest::add(const std::string& argument, const std::string& workingFolder) {
  if (argument.empty()) return;
  if (hasScheme(argument, "korvane")) {
    urls.push_back(argument);
  } else if (hasScheme(argument, "file")) {
    if (auto path = fs::pathOfFileUri(argument)) files.push_back(*path);
  } else if (isOtherUrl(argument)) {
    return;  // not ours to open
  } else if (argument.front() == '/') {
    files.push_back(argument);
  } else {
    files.push_back(workingFolder == "/" ? "/" + argument : workingFolder + "/" + argument);
  }
}

// For "prog -x -- -style" this returns "-style" and leaves argc at 2. Without a "--" argv is
// untouched and the result is empty.
std::vector<std::string> LaunchRequest::takeOperands(int& argc, char** argv) {
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") != 0) continue;
    for (int k = i + 1; k < argc; ++k) operands.emplace_back(argv[k]);
    argv[i] = nullptr;
    argc = i;
    break;
  }
  return operands;
}

LaunchRequest LaunchRequest::fromArguments(int argc, char** argv, const std::vector<std::string>& operands,
                                           const std::string& workingFolder) {
  LaunchRequest request;
  bool separatorSeen = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // A second "--" is taken as a file of that name.
    if (argument == "--" && !separatorSeen) {
      separatorSeen = true;
      continue;
    }
    request.add(argument, workingFolder);
  }
  for (const auto& operand : operands) request.add(operand, workingFolder);
  return request;
}

LaunchRequest LaunchRequest::fromArguments(int argc, char** argv, const std::string& workingFolder) {
  return fromArguments(argc, argv, {}, workingFolder);
}

LaunchRequest LaunchRequest::fromArguments(int argc, char** argv, const std::vector<std::string>& operands) {
  char buffer[PATH_MAX];
  // If the working folder cannot be read, relative names are taken from the root: "a" becomes
  // "/a".
  return fromArguments(argc, argv, operands, getcwd(buffer, sizeof buffer) ? buffer : "/");
}

}  // namespace korvane::desktop
