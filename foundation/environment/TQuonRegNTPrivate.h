// Internals of the settings store that tests reach: where the files are, and a way to start
// afresh as if the process had just begun.
#pragma once

#include <optional>
#include <string>

namespace foundation::detail {

/// The version text in the settings locations.
inline constexpr const char* kQuonVersionText = "1.0Beta3.174";

/// The user's settings file: <XDG config home>/Zentrik/Quon/<version>/Settings.ini.
std::string userSettingsPath();
/// The machine's settings file: <first XDG config dir>/Zentrik/Quon/<version>/Settings.ini.
std::string machineSettingsPath();
/// The installation file: <first XDG config dir>/Zentrik/Quon/<version>/Setup/InstallPath.ini.
std::string installPathFile();

/// Group names inside the files.
inline constexpr const char* kSettingsGroup = "Settings";
inline constexpr const char* kBinarySettingsGroup = "Settings.binary";
inline constexpr const char* kInstallGroup = "InstallPath";

/// The text value of `name` as GETENV finds it, without the side effects of a first use: when
/// the store has not been initialised yet, the user's file and then the machine's file are read,
/// and nothing is created, written or cached (the search path is left alone too). Meant for the
/// switches that the allocator and the arenas read at their first use, which may come before the
/// application starts the store, in any program that links the library. Names that GETENV
/// computes (HOME, TMPDIR, PATH, COMSPEC) are not served here: they answer null before the store
/// has started.
std::optional<std::string> peekSetting(const char* name);

/// Drops the maps and the home-validated flag, whatever the number of TQuonRegNT objects; texts
/// handed out before become invalid. For tests.
void resetSettingsStore();

} // namespace foundation::detail
