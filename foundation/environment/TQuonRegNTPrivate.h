// Internals of the settings store that tests reach: where the files are, and a way to start
// afresh as if the process had just begun.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

/// Where an installation keeps its files below its location: the directories for
/// architecture-dependent files (plug-ins) and for shared data (bitmaps, scripts, help), each
/// relative to the location or absolute, as CMake's GNUInstallDirs gives them.
struct InstallationLayout {
    std::string libDirectory;
    std::string dataDirectory;
};

/// The layout this library was built to be installed with.
InstallationLayout builtLayout();

/// The default settings of the user part for an installation at `location` laid out as
/// `layout`, for the user `user` whose home directory is `home` (empty when unknown: then no HOME
/// default and no plug-in folder in it). In the order the store lists them.
std::vector<std::pair<std::string, std::string>> settingsDefaults(const std::string& location,
                                                                  const InstallationLayout& layout,
                                                                  const std::string& home,
                                                                  const std::string& user);

/// Whether the location `stored` names `installation` or a folder inside it, compared as paths
/// (component by component, after removing "." and ".." and repeated or trailing slashes, and
/// following symbolic links where the folders exist): "/a/app2" is not inside "/a/app".
bool isInsideInstallation(const std::string& stored, const std::string& installation);

/// The text value of `name` as GETENV finds it, without the side effects of a first use: when
/// the store has not been initialised yet, the user's file and then the machine's file are read,
/// and nothing is created, written or cached (the search path is left alone too). Meant for the
/// switches that the allocator and the arenas read at their first use, which may come before the
/// application starts the store, in any program that links the library. Names that GETENV
/// computes (HOME, TMPDIR, PATH, COMSPEC) and the installation's defaults are not served here:
/// they answer null before the store has started.
std::optional<std::string> peekSetting(const char* name);

/// Drops the maps and the home-validated flag, whatever the number of TQuonRegNT objects, as if
/// the process had just begun; texts handed out before stay valid. For tests.
void resetSettingsStore();

} // namespace foundation::detail
