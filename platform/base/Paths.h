#pragma once
// Where the suite keeps its files on a freedesktop system.
#include <optional>
#include <string>

namespace korvane::paths {

// The user's home folder: $HOME when it holds an absolute path (without
// trailing "/"), else the user database's record, else "/" (said once in the
// system log).
std::string homeFolder();

// XDG base folders: the variable when it holds an absolute path, else the
// XDG default under the home folder.
std::string configHome();                 // ~/.config
std::string stateHome();                  // ~/.local/state
std::string dataHome();                   // ~/.local/share
std::optional<std::string> runtimeDir();  // $XDG_RUNTIME_DIR, when set and absolute

std::string preferencesFolder();    // configHome()/korvane
std::string logsFolder();           // stateHome()/korvane
std::string perUserEnginePrefix();  // dataHome()/korvane/engine

// A folder only this user can read, for files handed to child programs:
// runtimeDir()/korvane, else a 0700 folder under $TMPDIR (or /tmp) named by the
// user id and checked to be ours. Created on first use; empty on failure.
std::string privateTempFolder();

// A leading "~" (alone or followed by "/") becomes the home folder (or the
// given one).
std::string expandTilde(const std::string& path);
std::string expandTilde(const std::string& path, const std::string& home);
// The home folder at the start of a path becomes "~".
std::string abbreviateWithTilde(const std::string& path);

// The folder holding an absolute path: everything before its last "/", and
// "/" for a path directly below the root (or one without any "/").
std::string parentFolder(const std::string& path);

// Something exists at path (links followed).
bool exists(const std::string& path);
// A folder exists at path (links followed).
bool isFolder(const std::string& path);

// Creates a folder and its parents with the given mode; true when it exists.
bool makeFolders(const std::string& path, unsigned mode = 0700);

}  // namespace korvane::paths
