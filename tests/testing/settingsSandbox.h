// The settings store pointed at a scratch tree for one test: its places (XDG_CONFIG_HOME,
// XDG_CONFIG_DIRS), the user's home (HOME), a PATH of the system's directories only and a pretended
// program path all lie inside the tree, and the store starts afresh and is dropped again, so that
// no test reads or writes the user's own settings or finds the installation through the real
// program.
#pragma once

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/platform/userEnvironment.h"
#include "tests/testing/scopedVariable.h"

#include <filesystem>
#include <string>

namespace foundation::testing {

/// Points the settings store at `root` while in scope: XDG_CONFIG_HOME is ROOT/config,
/// XDG_CONFIG_DIRS is `configDirs` (ROOT/xdg when empty), HOME is ROOT/home (not created), PATH
/// is "/usr/bin:/bin", and the program is pretended to be ROOT/`program`, whose directory is
/// created. The store is reset when the sandbox starts and when it ends; dialog handlers stay the
/// test's own.
class SettingsSandbox {
public:
    explicit SettingsSandbox(const std::filesystem::path& root, const std::string& configDirs = {},
                             const std::string& program = "install/quon/bin/quon")
        : fConfigHome("XDG_CONFIG_HOME", (root / "config").c_str()),
          fConfigDirs("XDG_CONFIG_DIRS",
                      configDirs.empty() ? (root / "xdg").c_str() : configDirs.c_str()),
          fHome("HOME", (root / "home").c_str()), fPath("PATH", "/usr/bin:/bin"),
          fProgram((root / program).string()) {
        std::filesystem::create_directories(std::filesystem::path(fProgram).parent_path());
        foundation::platform::setProgramPathOverride(fProgram.c_str());
        foundation::detail::resetSettingsStore();
    }
    ~SettingsSandbox() {
        foundation::detail::resetSettingsStore();
        foundation::platform::setProgramPathOverride(nullptr);
    }
    SettingsSandbox(const SettingsSandbox&) = delete;
    SettingsSandbox& operator=(const SettingsSandbox&) = delete;

    /// The pretended program's full path.
    const std::string& program() const { return fProgram; }

private:
    ScopedVariable fConfigHome, fConfigDirs, fHome, fPath;
    std::string fProgram;
};

} // namespace foundation::testing
