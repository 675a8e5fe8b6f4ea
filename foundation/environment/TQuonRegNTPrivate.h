// Internals of the settings store that tests reach: where the files are, and a way to start
// afresh as if the process had just begun.
#pragma once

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

/// Drops the maps and the home-validated flag, whatever the number of TQuonRegNT objects; texts
/// handed out before become invalid. For tests.
void resetSettingsStore();

} // namespace foundation::detail
