// Helpers shared by the tests of paths, directory walking and file-system entities: scratch
// trees with hostile names, process variables set for one scope, failures injected into the
// file-system service, and a reporter that records the messages it is given.
#pragma once

#include <foundation/file/TfileSystemEntity.h>
#include <foundation/string/Tstring.h>

#include "foundation/platform/fileSystem.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foundation::testing {

/// A Tstring holding exactly the bytes of `text` (NUL bytes included).
inline Tstring bytes(const std::string& text) {
    return Tstring(text.data(), text.size());
}

/// The bytes of a Tstring.
inline std::string text(const Tstring& string) {
    return std::string(*string, string.size());
}

/// Makes the file-system service fail as `rule` says while in scope: `rule` answers an error
/// number for an operation on a path, or 0 to let it run.
class InjectedFaults {
public:
    using Rule = std::function<int(foundation::platform::FileOperation, const std::string&)>;
    explicit InjectedFaults(Rule rule) {
        rules() = std::move(rule);
        fPrevious = foundation::platform::setFileFaultHook(&call);
    }
    ~InjectedFaults() {
        foundation::platform::setFileFaultHook(fPrevious);
        rules() = nullptr;
    }
    InjectedFaults(const InjectedFaults&) = delete;
    InjectedFaults& operator=(const InjectedFaults&) = delete;

private:
    static Rule& rules() {
        static Rule rule;
        return rule;
    }
    static int call(foundation::platform::FileOperation operation, const std::string& path) {
        return rules() ? rules()(operation, path) : 0;
    }
    foundation::platform::FileFaultHook fPrevious = nullptr;
};

/// A reporter that keeps every alert.
class RecordingReporter : public TfileErrorReporter {
public:
    void alert(const Tstring& message) override { fAlerts.push_back(text(message)); }
    std::vector<std::string> fAlerts;
};

/// A scratch directory whose path is resolved (the temporary directory may be reached through a
/// link), as full paths are.
class ScratchTree {
public:
    explicit ScratchTree(const std::string& label)
        : fTemp(label), fRoot(std::filesystem::canonical(fTemp.path()).string()) {}
    const std::string& root() const { return fRoot; }
    /// The path of `relative` inside the tree.
    std::string path(const std::string& relative) const { return fRoot + "/" + relative; }
    /// Creates a file holding `contents` (directories on the way included).
    std::string file(const std::string& relative, const std::string& contents = "x") const {
        std::filesystem::path p(path(relative));
        std::filesystem::create_directories(p.parent_path());
        TempDirectory::write(p.string(), contents);
        return p.string();
    }
    std::string directory(const std::string& relative) const {
        std::filesystem::create_directories(path(relative));
        return path(relative);
    }
    std::string link(const std::string& relative, const std::string& target) const {
        std::filesystem::create_symlink(target, path(relative));
        return path(relative);
    }

private:
    TempDirectory fTemp;
    std::string fRoot;
};

} // namespace foundation::testing
