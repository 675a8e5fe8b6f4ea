// What the settings store needs to know about the running program and its user: the program's
// own path, the user name, where per-user and per-machine configuration lives (the XDG base
// directories), the system temporary directory, the process environment, and whether a folder
// exists and can be written. The program path has a seam so that tests can pretend to be
// installed anywhere.
#pragma once

#include <string>

namespace foundation::platform {

/// The running program's own file (from /proc/self/exe), or the path set by
/// `setProgramPathOverride`; empty when it cannot be found.
std::string programPath();

/// Makes `programPath` answer `path` (null restores the real answer). For tests.
void setProgramPathOverride(const char* path);

/// The login name of the effective user (the password database, else $USER or $LOGNAME);
/// "user" when none is known.
std::string userName();

/// The user's own home directory: $HOME when it is an absolute path, otherwise the password
/// database's home when that is absolute; without trailing slashes (the root keeps its one);
/// empty when neither is known.
std::string userHomeDirectory();

/// The user's configuration base: $XDG_CONFIG_HOME when it is an absolute path, otherwise
/// userHomeDirectory() followed by "/.config" ("/.config" when no home is known).
std::string userConfigDirectory();

/// The machine's configuration base: the first absolute entry of $XDG_CONFIG_DIRS, otherwise
/// /etc/xdg.
std::string machineConfigDirectory();

/// The system temporary directory: $TMPDIR when it is an absolute path, otherwise /tmp; without
/// a trailing slash unless it is the root.
std::string systemTemporaryDirectory();

/// A variable of the process environment, or null.
const char* processVariable(const char* name);

/// Sets a variable of the process environment; answers whether it was set.
bool setProcessVariable(const char* name, const char* value);

/// The separator of search-path lists such as PATH.
inline constexpr char kPathListSeparator = ':';

/// What a path names.
enum class PathKind { missing, directory, other };
PathKind pathKind(const std::string& path);

/// Creates the directory `path` (its parent must exist); answers whether it exists afterwards.
bool createDirectory(const std::string& path);

/// Whether a new file can be created in `directory`: one is made and removed again.
bool canCreateFileIn(const std::string& directory);

} // namespace foundation::platform
