// The settings store over two key files (user and machine) with two in-memory maps in front and the
// running installation's defaults behind. The defaults are worked out at every start and never
// copied into a file, so reading writes nothing, a machine-wide value is seen over a default, and a
// moved installation or another one with the same settings changes no choice the user made.
// Texts handed out by getSetting live as long as the process, because callers (TenvironmentVariable
// among them) keep the pointers longer than any TQuonRegNT.
#include <foundation/environment/TQuonRegNT.h>

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/platform/keyFile.h"
#include "foundation/platform/messageBox.h"
#include "foundation/platform/standardError.h"
#include "foundation/platform/threads.h"
#include "foundation/platform/userEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifndef FOUNDATION_INSTALL_LIBDIR
#define FOUNDATION_INSTALL_LIBDIR "lib"
#endif
#ifndef FOUNDATION_INSTALL_DATADIR
#define FOUNDATION_INSTALL_DATADIR "share"
#endif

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

// A setting's text, and the lasting copy of it once handed out, so that a cached lookup costs
// no more than finding the name.
struct Value {
    std::string text;
    const char* handedOut = nullptr;
};

using SettingsMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;
using TextMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

struct Store {
    SettingsMap user{10};
    SettingsMap machine{10};
    // The running installation's defaults, served after every stored part.
    SettingsMap defaults{10};
    // The running program's installation directory, against which a stored QUON_LOCATION is
    // judged.
    std::string installation;
    // The copies of the defaults that earlier versions wrote into the user's file for the
    // location stored there: a stored value equal to its copy is that default, not a choice.
    TextMap copiedDefaults{10};
    // The names whose lookup ended at the defaults.
    std::set<std::string> defaulted;
    // Warnings already shown, so a damaged file is reported once, not at every miss.
    std::set<std::string> warned;
};

std::unique_ptr<Store> theStore;
bool theHomeValidated = false;

// GETENV is called from every subsystem, on whatever thread needs a setting, and a lookup
// changes the store (texts handed out, names answered by a default, warnings given). One lock
// guards the store; recursive, because its functions call each other. Made on first use and
// never destroyed, since settings are read while static objects go away.
std::recursive_mutex& storeLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
using Guard = foundation::platform::ProcessGuard<std::recursive_mutex>;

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

void put(SettingsMap& map, const std::string& name, std::string_view value) {
    Value& entry = map[name];
    if (entry.handedOut && entry.text == value)
        return;
    entry.text.assign(value);
    entry.handedOut = nullptr;
}

// The one copy of `text` that callers get: kept, once per distinct text, for the life of the
// process, so a pointer stays valid whatever happens to the setting or to the store afterwards.
// The set is never destroyed, so no static destructor at exit can pull a text from under a
// caller either.
const char* handOut(std::string_view text) {
    static auto* const texts = new std::unordered_set<std::string>;
    return texts->emplace(text).first->c_str();
}

const char* handOut(Value& value) {
    if (!value.handedOut)
        value.handedOut = handOut(value.text);
    return value.handedOut;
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

// Whether a text read from the user's file counts: a stored QUON_LOCATION only when it lies in
// the running installation, and no value that is the copy of a default an earlier version made.
bool userValueCounts(std::string_view name, const std::string& value) {
    if (name == "QUON_LOCATION")
        return foundation::detail::isInsideInstallation(value, theStore->installation);
    auto copy = theStore->copiedDefaults.find(name);
    return copy == theStore->copiedDefaults.end() || copy->second != value;
}

// The value of `name` from the maps, the user's and then the machine's.
const char* fromMaps(const char* name) {
    if (auto it = theStore->user.find(std::string_view(name)); it != theStore->user.end())
        return handOut(it->second);
    if (auto it = theStore->machine.find(std::string_view(name)); it != theStore->machine.end())
        return handOut(it->second);
    return nullptr;
}

// The value of `name` from the user's file, else the machine's file (cached in the map of the
// file it came from); null when neither has it as text.
const char* fromFiles(const char* name) {
    for (bool machine : {false, true}) {
        platform::KeyFile file;
        if (readSettings(machine, file) != platform::KeyFileStatus::ok)
            continue;
        const std::string* value = file.find(kSettingsGroup, name);
        if (value && (machine || userValueCounts(name, *value))) {
            SettingsMap& map = machine ? theStore->machine : theStore->user;
            put(map, name, *value);
            return handOut(map.find(std::string_view(name))->second);
        }
    }
    return nullptr;
}

// The value a lookup finds: a stored one, else the installation's default. A name once served
// from the defaults is not looked for in the files again, as a value once read is not read
// again; a value set since then is in the maps and comes first.
const char* lookup(const char* name) {
    if (const char* value = fromMaps(name))
        return value;
    auto fallback = theStore->defaults.find(std::string_view(name));
    const bool known = fallback != theStore->defaults.end();
    if (known && theStore->defaulted.count(fallback->first))
        return handOut(fallback->second);
    if (const char* value = fromFiles(name))
        return value;
    if (!known)
        return nullptr;
    theStore->defaulted.insert(fallback->first);
    return handOut(fallback->second);
}

// The location with the layout's directory below it (or the directory itself when absolute).
std::string below(const std::string& location, const std::string& directory) {
    if (!directory.empty() && directory[0] == '/')
        return directory;
    return directory.empty() ? location : location + "/" + directory;
}

// What earlier versions wrote into the user's file for an installation at `location`: every
// folder directly in the installation, and the home beside it.
TextMap copiedDefaultsOf(const std::string& location, const std::string& user) {
    const std::string homeBase = cutLast(location);
    return {
        {"QUON_LOCATION", location},
        {"XBMLANGPATH", location + "/bitmaps"},
        {"QUON_FILE_ICON_PATH", location + "/app-defaults"},
        {"QUON_PLUG_IN_PATH", location + "/devkit/plug-ins;" + location + "/bin/plug-ins;" +
                                  homeBase + "/" + user + "/quon/plug-ins"},
        {"QUON_SCRIPT_PATH",
         location + "/scripts;" + location + "/scripts/startup;" + location + "/scripts/others"},
        {"QUON_HELP_URL", location + "/docs/en_US/html/"},
        {"HOME", homeBase + "/" + user},
        {"USER", user},
    };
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

InstallationLayout builtLayout() {
    return {FOUNDATION_INSTALL_LIBDIR, FOUNDATION_INSTALL_DATADIR};
}

std::vector<std::pair<std::string, std::string>> settingsDefaults(const std::string& location,
                                                                  const InstallationLayout& layout,
                                                                  const std::string& home,
                                                                  const std::string& user) {
    const std::string lib = below(location, layout.libDirectory) + "/foundation";
    const std::string data = below(location, layout.dataDirectory) + "/foundation";
    std::string plugIns = lib + "/devkit/plug-ins;" + lib + "/bin/plug-ins";
    if (!home.empty())
        plugIns += ";" + (home == "/" ? std::string() : home) + "/quon/plug-ins";
    std::vector<std::pair<std::string, std::string>> values = {
        {"QUON_LOCATION", location},
        {"XBMLANGPATH", data + "/bitmaps"},
        {"QUON_FILE_ICON_PATH", data + "/app-defaults"},
        {"QUON_PLUG_IN_PATH", plugIns},
        {"QUON_SCRIPT_PATH",
         data + "/scripts;" + data + "/scripts/startup;" + data + "/scripts/others"},
        {"QUON_HELP_URL", data + "/docs/en_US/html/"},
    };
    if (!home.empty())
        values.emplace_back("HOME", home);
    values.emplace_back("USER", user);
    values.emplace_back("QUON_REVERSE_FILEFORMAT_EXT", "");
    return values;
}

bool isInsideInstallation(const std::string& stored, const std::string& installation) {
    namespace fs = std::filesystem;
    if (stored.empty() || installation.empty())
        return false;
    // weakly_canonical follows the links of the part that exists and normalises the rest; it only
    // reads the file system.
    auto normal = [](const std::string& text) {
        std::error_code error;
        fs::path path = fs::weakly_canonical(fs::path(text), error);
        if (error)
            path = fs::path(text).lexically_normal();
        std::string out = path.lexically_normal().string();
        while (out.size() > 1 && out.back() == '/')
            out.pop_back();
        return fs::path(out);
    };
    const fs::path inside = normal(stored), root = normal(installation);
    auto a = inside.begin(), b = root.begin();
    for (; b != root.end(); ++a, ++b)
        if (a == inside.end() || *a != *b)
            return false;
    return true;
}

std::optional<std::string> peekSetting(const char* name) {
    Guard guard(storeLock());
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
    Guard guard(storeLock());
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
    Guard guard(storeLock());
    if (theStore)
        return;
    theStore = std::make_unique<Store>();

    const std::string program = platform::programPath();
    const std::string programDirectory = cutLast(program);
    const std::string sharedDirectory = cutLast(cutLast(programDirectory)) + "/com/bin";
    extendSearchPath(
        {programDirectory, programDirectory.empty() ? std::string() : sharedDirectory});
    theStore->installation = cutLast(programDirectory);

    // The defaults always stand behind the stored parts. The user's file is loaded whichever
    // installation it names: what it holds beyond the copies of that installation's defaults is
    // the user's, and stays.
    createSettings(Part::user);
    platform::KeyFile user;
    if (readSettings(false, user) == platform::KeyFileStatus::ok) {
        if (const std::string* location = user.find(kSettingsGroup, "QUON_LOCATION"))
            theStore->copiedDefaults = copiedDefaultsOf(*location, platform::userName());
        loadSettings(Part::user);
    }
}

void TQuonRegNT::loadSettings(Part part) {
    Guard guard(storeLock());
    const bool machine = part == Part::machine;
    platform::KeyFile file;
    readSettings(machine, file);
    SettingsMap& map = machine ? theStore->machine : theStore->user;
    for (const auto& [name, value] : file.entries(kSettingsGroup))
        if (machine || userValueCounts(name, value))
            put(map, name, value);
}

void TQuonRegNT::createSettings(Part part) {
    Guard guard(storeLock());
    // The defaults are made in memory only: copied into a file they would hide later changes of
    // the machine's settings and of the installation, and reading would write.
    if (part == Part::machine)
        return;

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
    for (auto& [name, value] :
         foundation::detail::settingsDefaults(location, foundation::detail::builtLayout(),
                                              platform::userHomeDirectory(), platform::userName()))
        put(theStore->defaults, name, value);
}

const char* TQuonRegNT::getSetting(const char* name) {
    Guard guard(storeLock());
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
        validateHomeDir();
    }
    return lookup(name);
}

std::vector<std::pair<std::string, std::string>> TQuonRegNT::listSettings() {
    Guard guard(storeLock());
    initSettings();
    // Lowest precedence first, each part overwriting what it shares with the ones before, so
    // that every name ends with the value a lookup would find first.
    std::map<std::string, std::string> all;
    for (const auto& [name, value] : theStore->defaults)
        all[name] = value.text;
    for (bool machine : {true, false}) {
        platform::KeyFile file;
        if (readSettings(machine, file) != platform::KeyFileStatus::ok)
            continue;
        for (const auto& [name, value] : file.entries(kSettingsGroup))
            if (machine || userValueCounts(name, value))
                all[name] = value;
    }
    for (const SettingsMap* map : {&theStore->machine, &theStore->user})
        for (const auto& [name, value] : *map)
            all[name] = value.text;
    return {all.begin(), all.end()};
}

int TQuonRegNT::addSetting(KEYENUM which, const char* name, const char* value) {
    Guard guard(storeLock());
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
    Guard guard(storeLock());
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
    Guard guard(storeLock());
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

void TQuonRegNT::validateHomeDir() {
    Guard guard(storeLock());
    const std::string user = platform::userName();
    // The HOME setting is what the program will use, so that is what must be writable: a folder
    // chosen in an earlier run, else the user's own home directory.
    // An empty HOME is no home: the program then works in its current directory, and there is
    // nothing to check.
    const char* home = lookup("HOME");
    if (!home || !*home)
        return;
    std::string candidate = home;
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
