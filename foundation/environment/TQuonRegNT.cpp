// The settings store over two key files (user and machine) with two in-memory maps in front.
// Texts handed out by getSetting are never freed while the store lives, even when the setting
// changes, because callers (TenvironmentVariable among them) keep the pointers.
#include <foundation/environment/TQuonRegNT.h>

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/platform/keyFile.h"
#include "foundation/platform/messageBox.h"
#include "foundation/platform/standardError.h"
#include "foundation/platform/userEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform = foundation::platform;
using foundation::detail::kBinarySettingsGroup;
using foundation::detail::kSettingsGroup;

namespace {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

struct Entry {
    std::unique_ptr<std::string> text;
    bool handedOut = false;
};

using SettingsMap = std::unordered_map<std::string, Entry, StringHash, std::equal_to<>>;

struct Store {
    SettingsMap user{10};
    SettingsMap machine{10};
    // Texts replaced after getSetting handed them out.
    std::vector<std::unique_ptr<std::string>> retired;
    // Warnings already shown, so a damaged file is reported once, not at every miss.
    std::set<std::string> warned;
};

std::unique_ptr<Store> theStore;
bool theHomeValidated = false;

constexpr const char* kExitQuestion =
    "Warning: Quon can not run without a write-able HOME directory, exit Program?";

std::string settingsBase(const std::string& configDirectory) {
    return configDirectory + "/Zentrik/Quon/" + foundation::detail::kQuonVersionText;
}

// The text up to the last '/', or empty when there is none.
std::string cutLast(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const char* put(SettingsMap& map, const std::string& name, std::string_view value) {
    Entry& entry = map[name];
    if (entry.text && entry.handedOut) {
        theStore->retired.push_back(std::move(entry.text));
        entry.handedOut = false;
    }
    if (entry.text)
        entry.text->assign(value);
    else
        entry.text = std::make_unique<std::string>(value);
    return entry.text->c_str();
}

// ASCII only: the locale must not decide whether "tmpdir" names TMPDIR.
bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

const char* handOut(Entry& entry) {
    entry.handedOut = true;
    return entry.text->c_str();
}

void warn(const std::string& text) {
    if (!theStore || theStore->warned.insert(text).second) {
        std::FILE* out = platform::errorStream();
        std::fprintf(out, "Warning: settings file %s\n", text.c_str());
        std::fflush(out);
    }
}

void warnAll(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        warn(w);
}

std::string pathOf(bool machine) {
    return machine ? foundation::detail::machineSettingsPath()
                   : foundation::detail::userSettingsPath();
}

// Reads one settings file; a missing file is an empty one.
platform::KeyFileStatus readSettings(bool machine, platform::KeyFile& file) {
    std::vector<std::string> warnings;
    std::string error;
    platform::KeyFileStatus status =
        platform::readKeyFile(pathOf(machine), file, &warnings, &error);
    warnAll(warnings);
    if (status == platform::KeyFileStatus::error)
        warn(error);
    return status;
}

// Saves `values` into one part's file under `group`, removing the same names from the other
// group (a name holds one value, text or binary). Reports and answers false on failure.
bool saveSettings(bool machine, const char* group,
                  const std::vector<std::pair<std::string, std::string>>& values) {
    const char* other =
        std::string_view(group) == kSettingsGroup ? kBinarySettingsGroup : kSettingsGroup;
    std::vector<std::string> warnings;
    std::string error;
    const std::string path = pathOf(machine);
    bool saved = platform::updateKeyFile(
        path,
        [&](platform::KeyFile& file) {
            if (file.empty())
                file.addHeaderComment(
                    "Quon settings. Text values under [Settings], binary values in base64 under "
                    "[Settings.binary]; escapes \\\\ \\n \\r \\t \\s \\= \\xHH.");
            for (const auto& [name, value] : values) {
                file.set(group, name, value);
                file.remove(other, name);
            }
            return true;
        },
        machine ? 0644 : 0600, machine ? 0755 : 0700, &warnings, &error);
    warnAll(warnings);
    if (!saved) {
        std::FILE* out = platform::errorStream();
        std::fprintf(out, "Error: settings not saved: %s\n", error.c_str());
        std::fflush(out);
    }
    return saved;
}

// The value of `name` from the maps, else from the user's file, else from the machine's file
// (cached in the map of the file it came from); null when no part has it as text.
const char* lookupStored(const char* name) {
    if (auto it = theStore->user.find(std::string_view(name)); it != theStore->user.end())
        return handOut(it->second);
    if (auto it = theStore->machine.find(std::string_view(name)); it != theStore->machine.end())
        return handOut(it->second);
    for (bool machine : {false, true}) {
        platform::KeyFile file;
        if (readSettings(machine, file) != platform::KeyFileStatus::ok)
            continue;
        if (const std::string* value = file.find(kSettingsGroup, name)) {
            SettingsMap& map = machine ? theStore->machine : theStore->user;
            put(map, name, *value);
            return handOut(map.find(std::string_view(name))->second);
        }
    }
    return nullptr;
}

// Adds the entries missing from the process's search path; running twice adds nothing.
void extendSearchPath(const std::vector<std::string>& entries) {
    const char* old = platform::processVariable("PATH");
    std::string path = old ? old : "";
    bool changed = false;
    for (const std::string& entry : entries) {
        if (entry.empty())
            continue;
        bool present = false;
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(platform::kPathListSeparator, start);
            if (end == std::string::npos)
                end = path.size();
            if (path.compare(start, end - start, entry) == 0 && end - start == entry.size()) {
                present = true;
                break;
            }
            start = end + 1;
        }
        if (present)
            continue;
        if (!path.empty())
            path += platform::kPathListSeparator;
        path += entry;
        changed = true;
    }
    if (changed)
        platform::setProcessVariable("PATH", path.c_str());
}

} // namespace

uint16_t TQuonRegNT::fCount = 0;

namespace foundation::detail {

std::string userSettingsPath() {
    return settingsBase(platform::userConfigDirectory()) + "/Settings.ini";
}

std::string machineSettingsPath() {
    return settingsBase(platform::machineConfigDirectory()) + "/Settings.ini";
}

std::string installPathFile() {
    return settingsBase(platform::machineConfigDirectory()) + "/Setup/InstallPath.ini";
}

std::optional<std::string> peekSetting(const char* name) {
    if (!name)
        return std::nullopt;
    if (theStore) {
        if (const char* value = TQuonRegNT::getSetting(name))
            return std::string(value);
        return std::nullopt;
    }
    const std::string_view key(name);
    if (key == "HOME" || key == "PATH" || key == "COMSPEC" || equalsIgnoringCase(name, "TMPDIR"))
        return std::nullopt;
    for (bool machine : {false, true}) {
        platform::KeyFile file;
        if (readSettings(machine, file) != platform::KeyFileStatus::ok)
            continue;
        if (const std::string* value = file.find(kSettingsGroup, name))
            return *value;
    }
    return std::nullopt;
}

void resetSettingsStore() {
    theStore.reset();
    theHomeValidated = false;
}

} // namespace foundation::detail

TQuonRegNT::TQuonRegNT() {
    initSettings();
    ++fCount;
}

TQuonRegNT::~TQuonRegNT() {
    // Only the last user drops the cache: the others still hold texts from it.
    if (fCount > 0 && --fCount == 0)
        theStore.reset();
}

void TQuonRegNT::initSettings() {
    if (theStore)
        return;
    theStore = std::make_unique<Store>();

    const std::string program = platform::programPath();
    const std::string programDirectory = cutLast(program);
    const std::string sharedDirectory = cutLast(cutLast(programDirectory)) + "/com/bin";
    extendSearchPath(
        {programDirectory, programDirectory.empty() ? std::string() : sharedDirectory});
    const std::string installation = cutLast(programDirectory);

    platform::KeyFile user;
    if (readSettings(false, user) == platform::KeyFileStatus::ok) {
        const std::string* location = user.find(kSettingsGroup, "QUON_LOCATION");
        if (location && location->starts_with(installation)) {
            loadSettings(Part::user);
            return;
        }
    }
    createSettings(Part::user);
}

void TQuonRegNT::loadSettings(Part part) {
    const bool machine = part == Part::machine;
    platform::KeyFile file;
    readSettings(machine, file);
    SettingsMap& map = machine ? theStore->machine : theStore->user;
    for (const auto& [name, value] : file.entries(kSettingsGroup))
        put(map, name, value);
}

void TQuonRegNT::createSettings(Part part) {
    const bool machine = part == Part::machine;

    std::string location;
    {
        platform::KeyFile install;
        std::vector<std::string> warnings;
        if (platform::readKeyFile(foundation::detail::installPathFile(), install, &warnings,
                                  nullptr) == platform::KeyFileStatus::ok) {
            warnAll(warnings);
            if (const std::string* value =
                    install.find(foundation::detail::kInstallGroup, "QUON_INSTALL_LOCATION");
                value && !value->empty())
                location = *value;
        }
    }
    if (location.empty())
        location = cutLast(cutLast(platform::programPath()));
    const std::string homeBase = cutLast(location);
    const std::string user = platform::userName();

    std::vector<std::pair<std::string, std::string>> values = {
        {"QUON_LOCATION", location},
        {"XBMLANGPATH", location + "/bitmaps"},
        {"QUON_FILE_ICON_PATH", location + "/app-defaults"},
        {"QUON_PLUG_IN_PATH", machine
                                  ? location + "/devkit/plug-ins;" + location + "/bin/plug-ins"
                                  : location + "/devkit/plug-ins;" + location + "/bin/plug-ins;" +
                                        homeBase + "/" + user + "/quon/plug-ins"},
        {"QUON_SCRIPT_PATH",
         location + "/scripts;" + location + "/scripts/startup;" + location + "/scripts/others"},
        {"QUON_HELP_URL", location + "/docs/en_US/html/"},
    };
    if (!machine) {
        values.emplace_back("HOME", homeBase + "/" + user);
        values.emplace_back("USER", user);
    }
    saveSettings(machine, kSettingsGroup, values);

    SettingsMap& map = machine ? theStore->machine : theStore->user;
    for (const auto& [name, value] : values)
        put(map, name, value);
    put(map, "QUON_REVERSE_FILEFORMAT_EXT", "");
}

const char* TQuonRegNT::getSetting(const char* name) {
    if (!name)
        return nullptr;
    initSettings();
    SettingsMap& user = theStore->user;

    if (equalsIgnoringCase(name, "TMPDIR")) {
        if (auto it = user.find(std::string_view("TMPDIR")); it != user.end())
            return handOut(it->second);
        put(user, "TMPDIR", platform::systemTemporaryDirectory());
        return handOut(user.find(std::string_view("TMPDIR"))->second);
    }
    const std::string_view key(name);
    if (key == "PATH" || key == "COMSPEC") {
        if (auto it = user.find(key); it != user.end())
            return handOut(it->second);
        const char* value = platform::processVariable(name);
        if (!value)
            return nullptr;
        put(user, name, value);
        return handOut(user.find(key)->second);
    }
    if (key == "HOME" && !theHomeValidated) {
        theHomeValidated = true;
        const char* location = lookupStored("QUON_LOCATION");
        validateHomeDir(location ? location : "");
    }
    return lookupStored(name);
}

std::vector<std::pair<std::string, std::string>> TQuonRegNT::listSettings() {
    initSettings();
    // Lowest precedence first, each part overwriting what it shares with the ones before, so
    // that every name ends with the value lookupStored would find first.
    std::map<std::string, std::string> all;
    for (bool machine : {true, false}) {
        platform::KeyFile file;
        if (readSettings(machine, file) != platform::KeyFileStatus::ok)
            continue;
        for (const auto& [name, value] : file.entries(kSettingsGroup))
            all[name] = value;
    }
    for (const SettingsMap* map : {&theStore->machine, &theStore->user})
        for (const auto& [name, entry] : *map)
            all[name] = *entry.text;
    return {all.begin(), all.end()};
}

int TQuonRegNT::addSetting(KEYENUM which, const char* name, const char* value) {
    if (!name || !*name || !value || which < kMachineKey || which > kBothKeys)
        return 0;
    initSettings();
    int written = 0;
    for (bool machine : {true, false}) {
        if (!(which & (machine ? kMachineKey : kUserKey)))
            continue;
        if (saveSettings(machine, kSettingsGroup, {{name, value}}))
            written = 1;
        put(machine ? theStore->machine : theStore->user, name, value);
    }
    return written;
}

int TQuonRegNT::addBinarySetting(KEYENUM which, const char* name, const unsigned char* data,
                                 int size) {
    if (!name || !*name || size < 0 || (!data && size > 0) || which < kMachineKey ||
        which > kBothKeys)
        return 0;
    initSettings();
    const std::string encoded = platform::encodeBase64(data, static_cast<size_t>(size));
    int written = 0;
    for (bool machine : {true, false})
        if ((which & (machine ? kMachineKey : kUserKey)) &&
            saveSettings(machine, kBinarySettingsGroup, {{name, encoded}}))
            written = 1;
    return written;
}

int TQuonRegNT::getBinarySetting(const char* name, unsigned char* buffer, int size) {
    if (!name || size < 0 || (!buffer && size > 0))
        return 0;
    initSettings();
    for (bool machine : {false, true}) {
        platform::KeyFile file;
        if (readSettings(machine, file) != platform::KeyFileStatus::ok)
            continue;
        const std::string* encoded = file.find(kBinarySettingsGroup, name);
        if (!encoded)
            continue;
        auto bytes = platform::decodeBase64(*encoded);
        if (!bytes) {
            warn(pathOf(machine) + ": binary setting " + name + " is not valid base64");
            return 0;
        }
        if (bytes->size() > static_cast<size_t>(size))
            return 0;
        if (!bytes->empty())
            std::memcpy(buffer, bytes->data(), bytes->size());
        return 1;
    }
    return 0;
}

void TQuonRegNT::validateHomeDir(const char* location) {
    const std::string user = platform::userName();
    // The HOME setting is what the program will use, so that is what must be writable; a folder
    // chosen in an earlier run is kept there. Without one, the default beside the installation.
    const char* stored = lookupStored("HOME");
    std::string candidate =
        stored && *stored ? std::string(stored) : cutLast(location) + "/" + user;
    bool chosen = false;
    for (;;) {
        char message[4096];
        platform::PathKind kind = platform::pathKind(candidate);
        if (kind == platform::PathKind::missing && !platform::createDirectory(candidate)) {
            std::snprintf(message, sizeof message,
                          "Warning: Unable to create HOME Directory for %s, \nNo write permissions "
                          "for : %s\nPlease specify a directory with write permissions",
                          user.c_str(), candidate.c_str());
        } else if (!platform::canCreateFileIn(candidate)) {
            std::snprintf(message, sizeof message,
                          "Warning: Unable to write to %s's HOME Directory : %s\nPlease specify a "
                          "directory with write permissions",
                          user.c_str(), candidate.c_str());
        } else {
            if (chosen)
                addSetting(kUserKey, "HOME", candidate.c_str());
            return;
        }
        if (std::optional<std::string> folder = getNewPath(message)) {
            candidate = *folder + "/" + user;
            chosen = true;
        }
    }
}

std::optional<std::string> TQuonRegNT::getNewPath(const char* message) {
    auto askExit = [] {
        if (platform::askQuestion("WARNING", kExitQuestion, platform::QuestionButtons::yesNo) ==
            platform::QuestionAnswer::yes)
            std::exit(-1);
    };
    if (platform::askQuestion("WARNING", message, platform::QuestionButtons::okCancel) ==
        platform::QuestionAnswer::cancel)
        askExit();
    std::optional<std::string> folder = platform::browseForFolder("Select a Writable Directory");
    if (!folder || folder->empty()) {
        askExit();
        return std::nullopt;
    }
    // A trailing slash would double the one added before the user name.
    while (folder->size() > 1 && folder->back() == '/')
        folder->pop_back();
    return folder;
}

const char* GETENV(const char* name) {
    return name ? TQuonRegNT::getSetting(name) : nullptr;
}

int PUTENV(char* assignment) {
    if (!assignment)
        return -1;
    const char* equals = std::strchr(assignment, '=');
    if (!equals || equals == assignment)
        return -1;
    const std::string name(assignment, static_cast<size_t>(equals - assignment));
    return TQuonRegNT::addSetting(kUserKey, name.c_str(), equals + 1) == 1 ? 0 : -1;
}
