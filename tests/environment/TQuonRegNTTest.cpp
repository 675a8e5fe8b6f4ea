// The settings store: defaults of a fresh installation, loading and re-creating the user part,
// the search path, the lookup order, writes to either part, binary values, damaged files, the
// lifetime of handed-out texts, home validation with its messages, and two processes writing at
// once. Every test runs with its own XDG places and a pretended program path inside a scratch
// directory, and scripted dialogs.
#include <foundation/environment/TQuonRegNT.h>
#include <foundation/environment/TenvironmentVariable.h>

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/platform/keyFile.h"
#include "foundation/platform/messageBox.h"
#include "foundation/platform/userEnvironment.h"
#include "tests/testing/captureErrorStream.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/settingsSandbox.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace platform = foundation::platform;
using foundation::testing::CaptureErrorStream;
using foundation::testing::ScopedVariable;
using foundation::testing::SettingsSandbox;
using foundation::testing::TempDirectory;

namespace {

// The dialogs' script: answers in order, and what was asked.
struct Dialogs {
    // Consumed front to back by scriptedQuestion, one answer per question asked.
    std::deque<platform::QuestionAnswer> answers;
    // Consumed by scriptedFolder. std::nullopt stands for a browser the user cancelled.
    std::deque<std::optional<std::string>> folders;
    std::vector<std::string> asked; // "caption|text|buttons"
    // The title of each folder browser that was opened, in order.
    std::vector<std::string> browsed;
};
// The handlers receive no context, so they reach the current test's script through this pointer.
// The fixture sets it before installing the handlers and clears it after removing them.
Dialogs* theDialogs = nullptr;

// Records the caption, the text and the kind of buttons, then returns the next scripted answer. A
// question beyond the script has no answer to give, so it is reported as a failure and the process
// ends at once with status 99. Inside EXPECT_EXIT children that shows up as a wrong exit code.
platform::QuestionAnswer scriptedQuestion(const char* caption, const char* text,
                                          platform::QuestionButtons buttons) {
    theDialogs->asked.push_back(
        std::string(caption) + "|" + text + "|" +
        (buttons == platform::QuestionButtons::yesNo ? "yesNo" : "okCancel"));
    if (theDialogs->answers.empty())
        ADD_FAILURE() << "unexpected question: " << text;
    if (theDialogs->answers.empty())
        std::_Exit(99);
    auto answer = theDialogs->answers.front();
    theDialogs->answers.pop_front();
    return answer;
}

// Works like scriptedQuestion for the folder browser. An unscripted browser ends the process with
// status 98.
std::optional<std::string> scriptedFolder(const char* title) {
    theDialogs->browsed.push_back(title);
    if (theDialogs->folders.empty())
        ADD_FAILURE() << "unexpected folder browser";
    if (theDialogs->folders.empty())
        std::_Exit(98);
    auto folder = theDialogs->folders.front();
    theDialogs->folders.pop_front();
    return folder;
}

// Members are initialised in declaration order. fDir exists before the sandbox uses its path,
// TMPDIR and COMSPEC are unset for the test, and the sandbox gets xdg followed by /etc/xdg as its
// configuration places. fProgram can read fSandbox.program() because fSandbox is declared earlier.
class SettingsStore : public ::testing::Test {
protected:
    SettingsStore()
        : fDir("settings"), fTmp("TMPDIR", nullptr), fComspec("COMSPEC", nullptr),
          fSandbox(fDir.path(), fDir.file("xdg") + ":/etc/xdg"), fProgram(fSandbox.program()) {
        // The later checks expect the location setting and the program folder to be derived from
        // this path.
        fInstallation = fDir.file("install/quon");
        // The home the defaults are expected to name. It does not exist yet, so the tests can see
        // that a lookup creates it.
        fHome = fDir.file("home");
        fUser = platform::userName();
        // The pointer is set before the handlers go in, so a question asked during any lookup
        // finds this test's script.
        theDialogs = &fDialogs;
        platform::setQuestionHandler(scriptedQuestion);
        platform::setFolderBrowserHandler(scriptedFolder);
    }
    // The handlers are removed before the pointer is cleared, so no handler can run against a dead
    // script.
    ~SettingsStore() override {
        platform::setQuestionHandler(nullptr);
        platform::setFolderBrowserHandler(nullptr);
        theDialogs = nullptr;
    }

    // Both paths are asked of the store, so they follow the sandbox's XDG places rather than fixed
    // strings.
    static std::string userFile() { return foundation::detail::userSettingsPath(); }
    static std::string machineFile() { return foundation::detail::machineSettingsPath(); }

    // Parent folders are made first, because the settings directories do not exist until something
    // is saved.
    static void writeFile(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        TempDirectory::write(path, text);
    }
    // The value of a text setting in a file, or "<none>".
    static std::string inFile(const std::string& path, const char* name,
                              const char* group = foundation::detail::kSettingsGroup) {
        platform::KeyFile file;
        platform::readKeyFile(path, file, nullptr, nullptr);
        const std::string* value = file.find(group, name);
        return value ? *value : "<none>";
    }
    // GETENV is the store's lookup, not the process environment. "<null>" marks a missing value,
    // so an empty string can still be told apart.
    static std::string get(const char* name) {
        const char* value = GETENV(name);
        return value ? value : "<null>";
    }

    TempDirectory fDir;
    ScopedVariable fTmp, fComspec;
    SettingsSandbox fSandbox;
    // The defaults of the sandbox's installation, by name.
    std::map<std::string, std::string> defaults() const {
        const auto values = foundation::detail::settingsDefaults(
            fInstallation, foundation::detail::builtLayout(), fHome, fUser);
        return {values.begin(), values.end()};
    }

    std::string fProgram, fInstallation, fHome, fUser;
    Dialogs fDialogs;
};

} // namespace

// Each row gives an installation location and layout and the bases the defaults must be built
// from. A relative layout folder is joined to the location, while an absolute one such as
// /usr/lib64 is used as it stands, even under /opt. A root home gives ";/quon/plug-ins" with no
// doubled slash.
TEST(SettingsDefaults, FollowWhereTheInstallationKeepsItsFiles) {
    using foundation::detail::InstallationLayout;
    struct Row {
        const char* location;
        InstallationLayout layout;
        const char* home;
        const char* lib;  // the plug-in folders' base
        const char* data; // the shared data's base
        const char* userPlugIns;
    } rows[] = {
        {"/usr",
         {"lib", "share"},
         "/home/ann",
         "/usr/lib/foundation",
         "/usr/share/foundation",
         ";/home/ann/quon/plug-ins"},
        {"/usr",
         {"lib/x86_64-linux-gnu", "share"},
         "/home/ann",
         "/usr/lib/x86_64-linux-gnu/foundation",
         "/usr/share/foundation",
         ";/home/ann/quon/plug-ins"},
        {"/opt/quon",
         {"lib", "share"},
         "/srv/home/ann",
         "/opt/quon/lib/foundation",
         "/opt/quon/share/foundation",
         ";/srv/home/ann/quon/plug-ins"},
        {"/opt/quon",
         {"/usr/lib64", "/usr/share"},
         "/",
         "/usr/lib64/foundation",
         "/usr/share/foundation",
         ";/quon/plug-ins"},
        {"/usr", {"lib", "share"}, "", "/usr/lib/foundation", "/usr/share/foundation", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.location) + " " + row.layout.libDirectory + " home " +
                     row.home);
        const auto values =
            foundation::detail::settingsDefaults(row.location, row.layout, row.home, "ann");
        const std::map<std::string, std::string> byName(values.begin(), values.end());
        // The expected map is built from the two bases, so the shape of each path is checked once
        // for every row.
        const std::string lib = row.lib, data = row.data;
        std::map<std::string, std::string> expected = {
            {"QUON_LOCATION", row.location},
            {"XBMLANGPATH", data + "/bitmaps"},
            {"QUON_FILE_ICON_PATH", data + "/app-defaults"},
            {"QUON_PLUG_IN_PATH",
             lib + "/devkit/plug-ins;" + lib + "/bin/plug-ins" + row.userPlugIns},
            {"QUON_SCRIPT_PATH",
             data + "/scripts;" + data + "/scripts/startup;" + data + "/scripts/others"},
            {"QUON_HELP_URL", data + "/docs/en_US/html/"},
            {"USER", "ann"},
            {"QUON_REVERSE_FILEFORMAT_EXT", ""},
        };
        // An empty home adds no HOME entry and no user plug-in folder, as the last row shows.
        if (*row.home)
            expected["HOME"] = row.home;
        EXPECT_EQ(byName, expected);
    }
}

TEST(SettingsDefaults, LocationsAreComparedAsPaths) {
    TempDirectory dir("locations");
    // A real folder and a symlink to it let the last two rows name one folder two ways, in both
    // directions.
    fs::create_directories(dir.path() / "real/app");
    fs::create_symlink(dir.path() / "real", dir.path() / "link");
    const std::string root = dir.path().string();
    struct Row {
        std::string stored, installation;
        bool inside;
    } rows[] = {
        {"/a/app", "/a/app", true},
        {"/a/app/", "/a/app", true},
        {"/a//app/./sub", "/a/app", true},
        {"/a/app/sub/..", "/a/app", true},
        {"/a/app2", "/a/app", false},
        {"/a/ap", "/a/app", false},
        {"/a", "/a/app", false},
        {"/a/app/../app2", "/a/app", false},
        {"", "/a/app", false},
        {root + "/link/app", root + "/real/app", true},
        {root + "/real/app/x", root + "/link/app", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored + " in " + row.installation);
        // Stored paths are compared as paths. A trailing slash, a doubled slash, "." and "sub/.."
        // still count as inside. "/a/app2" and "/a/ap" are only text prefixes and do not, and
        // "/a/app/../app2" leaves the folder. An empty stored path is never inside.
        EXPECT_EQ(foundation::detail::isInsideInstallation(row.stored, row.installation),
                  row.inside);
    }
}

// An absolute HOME is used with its trailing slashes removed, while "/" stays as it is. A
// relative, empty or unset HOME falls back to the password database entry for the effective user.
TEST(UserHomeDirectory, IsHomeWhenAbsoluteElseThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string own = entry->pw_dir;
    struct Row {
        const char* home; // null: unset
        std::string expected;
    } rows[] = {
        {"/srv/ann", "/srv/ann"},
        {"/srv/ann//", "/srv/ann"},
        {"/", "/"},
        {"relative", own},
        {"", own},
        {nullptr, own},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.home ? row.home : "(unset)");
        ScopedVariable home("HOME", row.home);
        EXPECT_EQ(platform::userHomeDirectory(), row.expected);
    }
}

TEST_F(SettingsStore, AFreshInstallationServesItsDefaultsAndWritesNoFile) {
    // HOME is skipped here because the fixture's fHome is what must be served, which is checked
    // below.
    for (const auto& [name, value] : defaults()) {
        SCOPED_TRACE(name);
        if (name != "HOME") {
            EXPECT_EQ(get(name.c_str()), value);
        }
    }
    EXPECT_EQ(get("QUON_LOCATION"), fInstallation);
    EXPECT_EQ(get("USER"), fUser);
    EXPECT_EQ(get("QUON_REVERSE_FILEFORMAT_EXT"), "");
    EXPECT_EQ(get("HOME"), fHome) << "the user's own home, not one beside the installation";
    EXPECT_TRUE(fs::is_directory(fHome)) << "a missing home is made, as before";
    // A read alone must not create the configuration folder or the machine file.
    EXPECT_FALSE(fs::exists(fDir.path() / "config")) << "reading writes nothing";
    EXPECT_FALSE(fs::exists(machineFile()));
    EXPECT_EQ(userFile(), fDir.file("config/Zentrik/Quon/1.0Beta3.174/Settings.ini"));
    EXPECT_EQ(machineFile(), fDir.file("xdg/Zentrik/Quon/1.0Beta3.174/Settings.ini"));
}

TEST_F(SettingsStore, TheInstallationKeyNamesTheLocation) {
    // The install-path file in the machine's XDG place names the location. The plug-in path is
    // then built from that location with the built layout's library folder, while the home stays
    // the user's own.
    writeFile(foundation::detail::installPathFile(),
              "[InstallPath]\nQUON_INSTALL_LOCATION=/srv/apps/quon\n");
    EXPECT_EQ(foundation::detail::installPathFile(),
              fDir.file("xdg/Zentrik/Quon/1.0Beta3.174/Setup/InstallPath.ini"));
    EXPECT_EQ(get("QUON_LOCATION"), "/srv/apps/quon");
    const std::string lib =
        "/srv/apps/quon/" + foundation::detail::builtLayout().libDirectory + "/foundation";
    EXPECT_EQ(get("QUON_PLUG_IN_PATH"),
              lib + "/devkit/plug-ins;" + lib + "/bin/plug-ins;" + fHome + "/quon/plug-ins");
    EXPECT_EQ(get("HOME"), fHome);
}

// The stored location is the installation with a trailing slash, which counts as this
// installation's. Its values are therefore served over the defaults, and names the file lacks
// still fall back to the defaults.
TEST_F(SettingsStore, SettingsOfThisInstallationAreLoadedOverTheDefaults) {
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=" + fInstallation +
                              "/\nXBMLANGPATH=/my/bitmaps\nFOO=bar\n");
    const std::string before = TempDirectory::read(userFile());
    EXPECT_EQ(get("XBMLANGPATH"), "/my/bitmaps");
    EXPECT_EQ(get("FOO"), "bar");
    EXPECT_EQ(get("QUON_LOCATION"), fInstallation + "/") << "the stored location is inside";
    EXPECT_EQ(get("QUON_HELP_URL"), defaults()["QUON_HELP_URL"]) << "a default behind them";
    EXPECT_EQ(TempDirectory::read(userFile()), before);
}

// A user's file written by an earlier version at another installation: the copies of that
// installation's defaults beside the user's own choices.
TEST_F(SettingsStore, AnotherInstallationChangesNothingTheUserChose) {
    // The three rows are a sibling folder, a text prefix of the installation path, and a path
    // through ".." that normalises to the installation itself.
    struct Row {
        std::string stored; // the location in the file
        bool inside;        // whether it is this installation's
    } rows[] = {
        {fDir.file("install/quo"), false},
        {fInstallation + "2", false}, // a text prefix of it, not a folder in it
        {fDir.file("install/quon/../quon"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        // Resetting the store makes each row load the file it has just written.
        foundation::detail::resetSettingsStore();
        const std::string S = row.stored;
        const std::string chosenHome = fDir.file("mine");
        // This value mixes the user's own folder with one under the old location, so it is not a
        // plain copy of an old default and must be kept.
        const std::string chosenBitmaps = fHome + "/b;" + S + "/bitmaps";
        writeFile(userFile(), "# mine\n[Settings]\nQUON_LOCATION=" + S +
                                  "\nXBMLANGPATH=" + chosenBitmaps + "\nQUON_FILE_ICON_PATH=" + S +
                                  "/app-defaults\nQUON_HELP_URL=" + S +
                                  "/docs/en_US/html/\nHOME=" + chosenHome + "\nUSER=" + fUser +
                                  "\nQUON_SCRIPT_PATH=/my/scripts\nFOO=bar\n");
        const std::string before = TempDirectory::read(userFile());
        // The chosen home is made first, so that home validation accepts it and asks nothing.
        fs::create_directories(chosenHome);
        // The stored location is served only when it lies inside this installation. Otherwise this
        // installation's own location replaces it.
        EXPECT_EQ(get("QUON_LOCATION"), row.inside ? S : fInstallation);
        EXPECT_EQ(get("HOME"), chosenHome);
        EXPECT_EQ(get("XBMLANGPATH"), chosenBitmaps);
        EXPECT_EQ(get("QUON_SCRIPT_PATH"), "/my/scripts");
        EXPECT_EQ(get("FOO"), "bar");
        // Copies of the old defaults give way to this installation's.
        EXPECT_EQ(get("QUON_FILE_ICON_PATH"), defaults()["QUON_FILE_ICON_PATH"]);
        EXPECT_EQ(get("QUON_HELP_URL"), defaults()["QUON_HELP_URL"]);
        EXPECT_EQ(get("USER"), fUser);
        // The listing must show the same resolved values as single lookups do.
        const auto listing = TQuonRegNT::listSettings();
        const std::map<std::string, std::string> listed(listing.begin(), listing.end());
        EXPECT_EQ(listed.at("HOME"), chosenHome);
        EXPECT_EQ(listed.at("QUON_HELP_URL"), defaults()["QUON_HELP_URL"]);
        EXPECT_EQ(TempDirectory::read(userFile()), before) << "nothing rewritten";
    }
}

// What earlier versions copied for a system-wide install: a home beside /usr ("/ann") that no
// ordinary user can make. It is recognised as that copy, and the user's own home is used.
TEST_F(SettingsStore, ACopiedHomeBesideTheInstallationGivesWayToTheUsersHome) {
    // Pretending the program is in /usr/bin makes the installation /usr. The reset is needed so
    // the store works out its location again from the new program path.
    platform::setProgramPathOverride("/usr/bin/quon");
    foundation::detail::resetSettingsStore();
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=/usr\nXBMLANGPATH=/usr/bitmaps\nHOME=/" +
                              fUser +
                              "\nQUON_PLUG_IN_PATH=/usr/devkit/plug-ins;/usr/bin/plug-ins;/" +
                              fUser + "/quon/plug-ins\nUSER=" + fUser + "\n");
    // The expected values are this installation's defaults for /usr with the fixture's own home
    // and user.
    const auto& layout = foundation::detail::builtLayout();
    const auto values = foundation::detail::settingsDefaults("/usr", layout, fHome, fUser);
    std::map<std::string, std::string> expected(values.begin(), values.end());
    EXPECT_EQ(get("HOME"), fHome);
    // The copied home is replaced without showing any dialog.
    EXPECT_TRUE(fDialogs.asked.empty());
    for (const char* name : {"QUON_LOCATION", "XBMLANGPATH", "QUON_PLUG_IN_PATH", "USER"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get(name), expected[name]);
    }
    EXPECT_EQ(get("XBMLANGPATH"), "/usr/" + layout.dataDirectory + "/foundation/bitmaps");
}

TEST_F(SettingsStore, ReadingNeitherCreatesNorChangesAFile) {
    // Every kind of read, with no settings file yet and then with one.
    auto readEverything = [] {
        GETENV("HOME");
        GETENV("USER");
        GETENV("NOT_SET_ANYWHERE");
        GETENV("TMPDIR");
        GETENV("PATH");
        TenvironmentVariable variable("XBMLANGPATH");
        TQuonRegNT::listSettings();
        unsigned char byte;
        TQuonRegNT::getBinarySetting("BLOB", &byte, 1);
        const TQuonRegNT scoped;
    };
    readEverything();
    EXPECT_FALSE(fs::exists(fDir.path() / "config"));
    EXPECT_FALSE(fs::exists(fDir.path() / "xdg"));

    // The reset makes the next reads load the file written below instead of the cached defaults.
    foundation::detail::resetSettingsStore();
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=/elsewhere\nXBMLANGPATH=/elsewhere/bitmaps\n");
    const std::string before = TempDirectory::read(userFile());
    const auto stamp = fs::last_write_time(userFile());
    readEverything();
    EXPECT_EQ(TempDirectory::read(userFile()), before);
    EXPECT_EQ(fs::last_write_time(userFile()), stamp);
    // Only the settings file itself may be in its folder, so a read leaves behind no lock or
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(userFile()).parent_path()),
                            fs::directory_iterator()),
              1)
        << "no lock or temporary file either";
}

TEST_F(SettingsStore, AMachineWideValueIsSeenOverTheDefault) {
    EXPECT_EQ(get("XBMLANGPATH"), defaults()["XBMLANGPATH"]);
    // The listing loads the store now, so the machine file written next appears only after it was
    // read.
    TQuonRegNT::listSettings();
    // Set for the whole machine later: the user, who never chose one, sees it at the next start.
    writeFile(machineFile(), "[Settings]\nXBMLANGPATH=/site/bitmaps\n");
    // The value served first stays cached for the rest of the run.
    EXPECT_EQ(get("XBMLANGPATH"), defaults()["XBMLANGPATH"]) << "served once, kept this run";
    // A reset stands for the next program start, which reads the machine file and serves its
    // value.
    foundation::detail::resetSettingsStore();
    EXPECT_EQ(get("XBMLANGPATH"), "/site/bitmaps");
    const auto listing = TQuonRegNT::listSettings();
    const std::map<std::string, std::string> listed(listing.begin(), listing.end());
    EXPECT_EQ(listed.at("XBMLANGPATH"), "/site/bitmaps");
}

TEST_F(SettingsStore, TheSearchPathGainsTheProgramAndSharedFoldersOnce) {
    const std::string bin = fInstallation + "/bin";
    const std::string shared = fDir.file("install/com/bin");
    GETENV("USER");
    // The process PATH itself is extended with the installation's bin folder and the shared
    // folder.
    EXPECT_STREQ(std::getenv("PATH"), ("/usr/bin:/bin:" + bin + ":" + shared).c_str());
    foundation::detail::resetSettingsStore();
    GETENV("USER");
    // After a reset the folders are not appended a second time, because PATH already holds them.
    EXPECT_STREQ(std::getenv("PATH"), ("/usr/bin:/bin:" + bin + ":" + shared).c_str());
    EXPECT_EQ(get("PATH"), "/usr/bin:/bin:" + bin + ":" + shared);
    ::setenv("PATH", "/changed", 1);
    // Once read, PATH comes from the cache, so a later setenv is not seen.
    EXPECT_EQ(get("PATH"), "/usr/bin:/bin:" + bin + ":" + shared) << "cached once read";
}

TEST_F(SettingsStore, TemporaryPathComesFromTheSystemInAnyCase) {
    {
        // Names are matched without regard to case, and trailing slashes are removed from the
        // value.
        ScopedVariable tmp("TMPDIR", (fDir.path().string() + "/t///").c_str());
        EXPECT_EQ(get("tmpdir"), fDir.file("t"));
        EXPECT_EQ(get("TmpDir"), fDir.file("t"));
    }
    foundation::detail::resetSettingsStore();
    // The fixture unsets TMPDIR, so this falls back to /tmp once the store is reset.
    EXPECT_EQ(get("TMPDIR"), "/tmp");
    foundation::detail::resetSettingsStore();
    {
        ScopedVariable tmp("TMPDIR", "/");
        // Each reset makes the store read TMPDIR again, which is why the root can be checked in
        // its own block.
        EXPECT_EQ(get("TMPDIR"), "/") << "the root keeps its slash";
    }
    // A value kept in the user's settings comes first.
    foundation::detail::resetSettingsStore();
    // A TMPDIR kept in this installation's user file takes precedence over the system's value.
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=" + fInstallation + "\nTMPDIR=/scratch\n");
    EXPECT_EQ(get("tmpDIR"), "/scratch");
}

TEST_F(SettingsStore, LookupOrderAndWhatComesFromTheProcessEnvironment) {
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=" + fInstallation + "\nBOTH=user\n");
    writeFile(machineFile(), "[Settings]\nBOTH=machine\nSITE=machine\n"
                             "[Settings.binary]\nBLOB=AAE=\n");
    ScopedVariable env("ONLY_IN_ENVIRONMENT", "x");
    ScopedVariable comspec("COMSPEC", "/bin/sh");
    // The user part is looked up before the machine part. SITE exists only in the machine part and
    // is served from there.
    EXPECT_EQ(get("BOTH"), "user");
    EXPECT_EQ(get("SITE"), "machine");
    EXPECT_EQ(get("ONLY_IN_ENVIRONMENT"), "<null>") << "settings do not come from the environment";
    // COMSPEC, unlike other names, is taken from the process environment.
    EXPECT_EQ(get("COMSPEC"), "/bin/sh");
    EXPECT_EQ(get("BLOB"), "<null>") << "binary values are not text";
    // A null name gives a null result.
    EXPECT_EQ(GETENV(nullptr), nullptr);

    // Read once, cached: later changes by others are not seen; a miss looks again.
    writeFile(machineFile(), "[Settings]\nSITE=changed\nLATE=here\n");
    // SITE was already cached, so the new machine value is not seen. LATE had never been found, so
    // the lookup reads the file again and finds it.
    EXPECT_EQ(get("SITE"), "machine");
    EXPECT_EQ(get("LATE"), "here");
}

TEST_F(SettingsStore, PutenvStoresInTheUserPart) {
    char assignment[] = "FOO=bar";
    // PUTENV returns 0, the value is served at once and it is written to the user file.
    EXPECT_EQ(PUTENV(assignment), 0);
    EXPECT_EQ(get("FOO"), "bar");
    EXPECT_EQ(inFile(userFile(), "FOO"), "bar");
    // The pointer is kept so the test can check it still reads "bar" after FOO changes.
    const char* old = GETENV("FOO");

    char withEquals[] = "FOO=a=b";
    // Only the first '=' splits the name from the value, so the value here is "a=b".
    EXPECT_EQ(PUTENV(withEquals), 0);
    EXPECT_EQ(get("FOO"), "a=b");
    EXPECT_STREQ(old, "bar") << "a text handed out stays valid after a change";
    char empty[] = "EMPTY=";
    EXPECT_EQ(PUTENV(empty), 0);
    EXPECT_EQ(get("EMPTY"), "");

    char noName[] = "=x", noEquals[] = "FOO";
    // A null argument, an empty name and a missing '=' each return -1 and leave FOO unchanged.
    EXPECT_EQ(PUTENV(nullptr), -1);
    EXPECT_EQ(PUTENV(noName), -1);
    EXPECT_EQ(PUTENV(noEquals), -1);
    EXPECT_EQ(get("FOO"), "a=b");
    // PUTENV writes only the user part, so the machine file is never created.
    EXPECT_FALSE(fs::exists(machineFile()));
}

// Each row stores its name in lower case as the value, so "M" stores "m". Kinds 0 and 4 fall
// outside the key kinds: they return 0, write nothing and leave the name unserved.
TEST_F(SettingsStore, AddSettingWritesTheChosenParts) {
    struct Row {
        int which;
        const char* name;
        int result;
        const char* user;
        const char* machine;
    } rows[] = {
        {kMachineKey, "M", 1, "<none>", "m"}, {kUserKey, "U", 1, "u", "<none>"},
        {kBothKeys, "B", 1, "b", "b"},        {0, "Z0", 0, "<none>", "<none>"},
        {4, "Z4", 0, "<none>", "<none>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string value(row.name);
        value[0] = static_cast<char>(value[0] + ('a' - 'A'));
        EXPECT_EQ(TQuonRegNT::addSetting(static_cast<KEYENUM>(row.which), row.name, value.c_str()),
                  row.result);
        EXPECT_EQ(inFile(userFile(), row.name), row.user);
        EXPECT_EQ(inFile(machineFile(), row.name), row.machine);
        // A successful write is served by the next lookup straight away.
        EXPECT_EQ(get(row.name), row.result ? value : "<null>");
    }
    // A null name, a null value and an empty name are all refused with 0.
    EXPECT_EQ(TQuonRegNT::addSetting(kUserKey, nullptr, "v"), 0);
    EXPECT_EQ(TQuonRegNT::addSetting(kUserKey, "N", nullptr), 0);
    EXPECT_EQ(TQuonRegNT::addSetting(kUserKey, "", "v"), 0);
    // The machine part is world-readable, the user part private.
    EXPECT_EQ(fs::status(machineFile()).permissions() & fs::perms::others_read,
              fs::perms::others_read);
    // The user part must not be readable by others, while the machine part checked above is.
    EXPECT_EQ(fs::status(userFile()).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(SettingsStore, BinarySettingsAreStoredInBase64) {
    const unsigned char bytes[] = {0, 1, 0xfe, 0xff, '=', '\n'};
    // The six bytes are stored as eight base64 characters with no padding, under the separate
    // binary group.
    EXPECT_EQ(TQuonRegNT::addBinarySetting(kUserKey, "BLOB", bytes, sizeof bytes), 1);
    EXPECT_EQ(inFile(userFile(), "BLOB", foundation::detail::kBinarySettingsGroup), "AAH+/z0K");
    unsigned char buffer[16] = {};
    // The 16-byte buffer is large enough. Only the first six bytes are compared, because that is
    // all that was stored.
    EXPECT_EQ(TQuonRegNT::getBinarySetting("BLOB", buffer, sizeof buffer), 1);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + sizeof bytes),
              std::vector<unsigned char>(bytes, bytes + sizeof bytes));
    // A buffer of 5 is smaller than the 6 stored bytes, so the read returns 0.
    EXPECT_EQ(TQuonRegNT::getBinarySetting("BLOB", buffer, 5), 0) << "buffer too small";
    EXPECT_EQ(TQuonRegNT::getBinarySetting("USER", buffer, 16), 0) << "a text is not binary";
    EXPECT_EQ(TQuonRegNT::getBinarySetting("NONE", buffer, 16), 0);
    // A null buffer with a positive size is refused, and so is a negative size. A null buffer with
    // size 0 is an empty value, and it is stored and read back.
    EXPECT_EQ(TQuonRegNT::addBinarySetting(kUserKey, "BAD", nullptr, 3), 0);
    EXPECT_EQ(TQuonRegNT::addBinarySetting(kUserKey, "BAD", bytes, -1), 0);
    EXPECT_EQ(TQuonRegNT::addBinarySetting(kUserKey, "NOTHING", nullptr, 0), 1);
    EXPECT_EQ(TQuonRegNT::getBinarySetting("NOTHING", nullptr, 0), 1);

    // A name holds one value: text replaces binary in the file and the other way round.
    EXPECT_EQ(TQuonRegNT::addSetting(kUserKey, "BLOB", "text"), 1);
    // Storing text under BLOB removes its binary entry, so a name never holds both kinds.
    EXPECT_EQ(inFile(userFile(), "BLOB", foundation::detail::kBinarySettingsGroup), "<none>");
    EXPECT_EQ(TQuonRegNT::getBinarySetting("BLOB", buffer, 16), 0);

    // The machine's value is found when the user has none; damaged base64 is refused.
    writeFile(machineFile(), "[Settings.binary]\nSITE=AQI=\nBROKEN=A@==\n");
    // The user part has no SITE, so the machine part's two decoded bytes are returned into a
    // buffer of exactly two.
    EXPECT_EQ(TQuonRegNT::getBinarySetting("SITE", buffer, 2), 1);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    CaptureErrorStream errors;
    // Damaged base64 returns 0 and writes a warning that names the setting.
    EXPECT_EQ(TQuonRegNT::getBinarySetting("BROKEN", buffer, 16), 0);
    EXPECT_NE(errors.text().find("BROKEN is not valid base64"), std::string::npos);
}

TEST_F(SettingsStore, ADamagedFileIsReadAsFarAsItIsValidAndKeptOnSave) {
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=" + fInstallation +
                              "\nGOOD=1\n\x01\x02 binary junk\nBAD=\\q\nLATER=2\n");
    CaptureErrorStream errors;
    EXPECT_EQ(get("GOOD"), "1");
    EXPECT_EQ(get("LATER"), "2");
    EXPECT_EQ(get("BAD"), "<null>");
    const std::string text = errors.text();
    EXPECT_NE(text.find("Warning: settings file " + userFile() + ": line 4: no '=' in entry"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("line 5: unknown escape"), std::string::npos) << text;
    char assignment[] = "NEW=3";
    EXPECT_EQ(PUTENV(assignment), 0);
    const std::string saved = TempDirectory::read(userFile());
    // Saving rewrites the file with the damaged lines kept as they were and the new entry added.
    EXPECT_NE(saved.find("\x01\x02 binary junk\nBAD=\\q\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("NEW=3\n"), std::string::npos);
}

TEST_F(SettingsStore, AFailedSaveIsReportedAndTheValueStillServesThisProcess) {
    get("USER");
    // A file where the settings directory should be makes every save fail.
    fs::create_directories(fs::path(machineFile()).parent_path().parent_path());
    // A regular file sits where the machine settings folder should be, so creating that folder
    // fails.
    TempDirectory::write(fs::path(machineFile()).parent_path().string(), "in the way");
    CaptureErrorStream errors;
    // The failed save returns 0 and reports the error on standard error, yet the value is still
    // served in this process.
    EXPECT_EQ(TQuonRegNT::addSetting(kMachineKey, "M", "m"), 0);
    EXPECT_EQ(get("M"), "m");
    EXPECT_NE(errors.text().find("Error: settings not saved: cannot create directory"),
              std::string::npos)
        << errors.text();
    // With both parts chosen, the user part is saved, so the call returns 1.
    EXPECT_EQ(TQuonRegNT::addSetting(kBothKeys, "B", "b"), 1) << "the user part was written";
}

TEST_F(SettingsStore, TextsLiveUntilTheLastStoreObjectGoes) {
    auto first = std::make_unique<TQuonRegNT>();
    auto second = std::make_unique<TQuonRegNT>();
    // count follows the number of live store objects.
    EXPECT_EQ(TQuonRegNT::count(), 2);
    const char* user = GETENV("USER");
    first.reset();
    EXPECT_EQ(TQuonRegNT::count(), 1);
    // The same pointer shows the cache was kept while one object was still alive.
    EXPECT_EQ(GETENV("USER"), user) << "one object going must not drop the others' cache";
    EXPECT_EQ(std::string(user), fUser);
    second.reset();
    EXPECT_EQ(TQuonRegNT::count(), 0);
    // After the last object is gone, the next lookup loads the store again.
    EXPECT_EQ(get("USER"), fUser) << "the next use starts afresh";
}

// Texts taken while no TQuonRegNT is alive, then a scoped one that comes and goes: the texts
// are read afterwards (freed memory here is what AddressSanitizer reports).
TEST_F(SettingsStore, TextsOutliveEveryStoreObject) {
    // The value is longer than a short-string buffer, so its text lives on the heap, where reading
    // freed memory would be caught.
    char assignment[] = "GREETING=hello, a text longer than any short-string buffer";
    ASSERT_EQ(PUTENV(assignment), 0);
    ASSERT_EQ(TQuonRegNT::count(), 0);
    const char* user = GETENV("USER");
    const char* greeting = GETENV("GREETING");
    const char* location = GETENV("QUON_LOCATION");
    // The wrapper holds a text pointer of its own, which must also stay readable.
    const TenvironmentVariable variable("QUON_SCRIPT_PATH");
    { const TQuonRegNT scoped; }
    ASSERT_EQ(TQuonRegNT::count(), 0);
    // New texts made after the drop must not take the old texts' place.
    for (int i = 0; i < 50; ++i) {
        // Fifty new values of sixty characters each give the allocator chances to reuse any memory
        // the old texts may have freed.
        std::string other = "OTHER" + std::to_string(i) + "=" + std::string(60, 'x');
        PUTENV(other.data());
        GETENV(("OTHER" + std::to_string(i)).c_str());
    }
    // The reset comes before the reads, so the old pointers must survive it as well.
    foundation::detail::resetSettingsStore();
    EXPECT_EQ(std::string(user), fUser);
    EXPECT_EQ(std::string(greeting), "hello, a text longer than any short-string buffer");
    EXPECT_EQ(std::string(location), fInstallation);
    EXPECT_EQ(std::string(static_cast<const char*>(variable)), defaults()["QUON_SCRIPT_PATH"]);
}

TEST(TenvironmentVariable, ReadsNumbersOrFallsBack) {
    TempDirectory dir("settings");
    // The sandbox has an empty list of configuration places and a pretended program path under the
    // scratch directory.
    SettingsSandbox sandbox(dir.path(), {}, "i/q/bin/quon");
    struct Row {
        const char* value; // null: unset
        long asInt;
        double asDouble;
    } rows[] = {
        {nullptr, 7, 2.5},
        {"12", 12, 12},
        {"  -5x", -5, -5},
        {"abc", 7, 2.5},
        {"", 7, 2.5},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 7, 2147483648.0},
        {"-99999999999999999999", 7, -1e20},
        {"1.5e3", 1, 1500},
        {"+0x10", 0, 16},
    };
    int n = 0;
    for (const Row& row : rows) {
        // Each row gets its own name, so no row sees a value stored by another.
        std::string name = "NUMBER" + std::to_string(n++);
        SCOPED_TRACE(name + " = " + (row.value ? row.value : "(unset)"));
        if (row.value)
            TQuonRegNT::addSetting(kUserKey, name.c_str(), row.value);
        TenvironmentVariable variable(name.c_str());
        EXPECT_STREQ(variable.name(), name.c_str());
        // An unset name converts to a null pointer. Any stored value, even an empty one, converts
        // to a non-null pointer.
        EXPECT_EQ(static_cast<const char*>(variable) != nullptr, row.value != nullptr);
        // The rows show the parsing. "  -5x" gives -5 and "abc" or "" give the fallback.
        // 2147483648 overflows the 32-bit result, so asInt32 falls back while asDouble still reads
        // it. "1.5e3" gives 1 as an integer and 1500 as a double, and "+0x10" gives 0 and 16.
        EXPECT_EQ(variable.asInt32(7), row.asInt);
        EXPECT_DOUBLE_EQ(variable.asDouble(2.5), row.asDouble);
    }
}

// ---------------------------------------------------------------------------------------------
// Home validation

TEST_F(SettingsStore, TheDefaultHomeIsCreatedWithoutAsking) {
    // The default home is missing at the start, so it is created and served without any dialog.
    EXPECT_EQ(get("HOME"), fHome);
    EXPECT_TRUE(fs::is_directory(fHome));
    EXPECT_TRUE(fDialogs.asked.empty());
}

TEST_F(SettingsStore, AnUnwritableOwnHomeStillAsks) {
    // /proc takes no new files, so even the user's own home from the environment fails the write
    // check.
    ScopedVariable home("HOME", "/proc");
    // The reset makes the store read HOME again with the new value.
    foundation::detail::resetSettingsStore();
    fs::create_directory(fDir.path() / "chosen");
    fDialogs.answers = {platform::QuestionAnswer::ok};
    fDialogs.folders = {fDir.file("chosen")};
    // The chosen folder gets a subfolder named after the user, and that subfolder becomes the
    // home.
    EXPECT_EQ(get("HOME"), fDir.file("chosen/" + fUser));
    ASSERT_EQ(fDialogs.asked.size(), 1u);
    EXPECT_EQ(fDialogs.asked[0], "WARNING|Warning: Unable to write to " + fUser +
                                     "'s HOME Directory : /proc\nPlease specify a directory with "
                                     "write permissions|okCancel");
    // The chosen home is saved to the user file, so it is used again at the next start.
    EXPECT_EQ(inFile(userFile(), "HOME"), fDir.file("chosen/" + fUser)) << "the choice is kept";
}

TEST_F(SettingsStore, AHomeThatCannotBeCreatedAsksForAnotherFolder) {
    // A regular file in the path makes "file/sub" impossible to create.
    TempDirectory::write(fDir.file("file"), "x");
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=" + fInstallation +
                              "\nHOME=" + fDir.file("file/sub") + "\n");
    fs::create_directory(fDir.path() / "chosen");
    fDialogs.answers = {platform::QuestionAnswer::ok};
    fDialogs.folders = {fDir.file("chosen/")};
    const std::string home = fDir.file("chosen/" + fUser);
    // The trailing slash on the chosen folder does not double, giving chosen/<user>.
    EXPECT_EQ(get("HOME"), home);
    ASSERT_EQ(fDialogs.asked.size(), 1u);
    EXPECT_EQ(fDialogs.asked[0],
              "WARNING|Warning: Unable to create HOME Directory for " + fUser +
                  ", \nNo write permissions for : " + fDir.file("file/sub") +
                  "\nPlease specify a directory with write permissions|okCancel");
    EXPECT_EQ(fDialogs.browsed, std::vector<std::string>{"Select a Writable Directory"});
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_EQ(inFile(userFile(), "HOME"), home);

    // Validated once per process; the next start finds the chosen folder good and asks nothing.
    EXPECT_EQ(get("HOME"), home);
    foundation::detail::resetSettingsStore();
    // The saved home now exists, so after a reset it passes the check and no second question
    // appears.
    EXPECT_EQ(get("HOME"), home);
    EXPECT_EQ(fDialogs.asked.size(), 1u);
}

TEST_F(SettingsStore, AHomeThatCannotBeWrittenAsksAgainUntilOneIsGood) {
    // /proc exists but takes no new files, even from root.
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=" + fInstallation + "\nHOME=/proc\n");
    fs::create_directories(fDir.path() / "good");
    using A = platform::QuestionAnswer;
    // Cancel, then "do not exit"; the browser is cancelled, "do not exit"; then a folder under
    // /proc (refused again); then a good folder.
    fDialogs.answers = {A::cancel, A::no, A::no, A::ok, A::ok};
    // Three folders are offered to the browser in turn: a cancel, a folder under /proc that is
    // refused again, and a good folder.
    fDialogs.folders = {std::nullopt, std::string("/proc/sys"), fDir.file("good")};
    EXPECT_EQ(get("HOME"), fDir.file("good/" + fUser));
    const std::string writeMessage = "|Please specify a directory with write permissions|okCancel";
    const std::string exitQuestion = "WARNING|Warning: Quon can not run without a write-able HOME "
                                     "directory, exit Program?|yesNo";
    // The five questions follow this order: cancel the write warning, refuse to exit, the browser
    // is cancelled, refuse to exit again, accept the repeated warning, browse to /proc/sys, accept
    // its warning, then browse to the good folder. That makes three browsers in all.
    ASSERT_EQ(fDialogs.asked.size(), 5u);
    EXPECT_EQ(fDialogs.asked[0], "WARNING|Warning: Unable to write to " + fUser +
                                     "'s HOME Directory : /proc\nPlease specify a directory with "
                                     "write permissions|okCancel");
    EXPECT_EQ(fDialogs.asked[1], exitQuestion);
    EXPECT_EQ(fDialogs.asked[2], exitQuestion);
    EXPECT_EQ(fDialogs.asked[3], fDialogs.asked[0]) << "the same folder is offered again";
    EXPECT_NE(fDialogs.asked[4].find("/proc/sys/" + fUser), std::string::npos) << fDialogs.asked[4];
    EXPECT_EQ(fDialogs.browsed.size(), 3u);
}

TEST_F(SettingsStore, ChoosingToExitEndsTheProcessWithStatusMinusOne) {
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=" + fInstallation + "\nHOME=/proc\n");
    fDialogs.answers = {platform::QuestionAnswer::cancel, platform::QuestionAnswer::yes};
    // Answering yes to the exit question ends the process with -1, which appears as exit code 255
    // in 8 bits.
    EXPECT_EXIT(GETENV("HOME"), ::testing::ExitedWithCode(255), "");
}

TEST_F(SettingsStore, WithoutATerminalTheMessagesGoToStandardErrorAndTheProgramEnds) {
    writeFile(userFile(), "[Settings]\nQUON_LOCATION=" + fInstallation + "\nHOME=/proc\n");
    // With no handlers installed, the store falls back to its own way of asking.
    platform::setQuestionHandler(nullptr);
    platform::setFolderBrowserHandler(nullptr);
    // setsid puts the child in a new session with no controlling terminal. Both messages then go
    // to standard error and the program ends with 255.
    EXPECT_EXIT(
        {
            ::setsid();
            GETENV("HOME");
        },
        ::testing::ExitedWithCode(255),
        "WARNING: Warning: Unable to write to .*'s HOME Directory : /proc\n"
        "Please specify a directory with write permissions\n"
        "WARNING: Warning: Quon can not run without a write-able HOME directory, exit Program\\?");
}

// ---------------------------------------------------------------------------------------------

TEST_F(SettingsStore, TwoProcessesWritingAtOnceBothKeepTheirSettings) {
    get("USER");
    // Sixty settings per child, 120 in all, give the two writers many chances to overlap.
    constexpr int kEach = 60;
    // The pipe is a start gate. Each child blocks in read until the parent has closed its write
    // end, and read then returns end-of-file in both children at about the same time.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        // The child closes its own copy of the write end first. Otherwise end-of-file could never
        // arrive and the child would wait forever.
        if (children[c] == 0) {
            // Start together: both wait until the parent closes the pipe.
            ::close(ready[1]);
            char byte;
            (void)!::read(ready[0], &byte, 1);
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                std::string assignment =
                    std::string(c ? "B_" : "A_") + std::to_string(i) + "=" + std::to_string(i);
                // The exit status is the number of failed writes, at most 60, so it fits in the
                // status byte.
                failures += PUTENV(assignment.data()) != 0;
            }
            ::_exit(failures);
        }
    }
    ::close(ready[0]);
    ::close(ready[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit status 0 from a child means every one of its PUTENV calls succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    platform::KeyFile file;
    std::vector<std::string> warnings;
    // The warnings list is passed in so the test can require that the concurrent writes left no
    // damaged line in the file.
    ASSERT_EQ(platform::readKeyFile(userFile(), file, &warnings, nullptr),
              platform::KeyFileStatus::ok);
    EXPECT_TRUE(warnings.empty());
    // Each of the 120 names must be present with its own value, so neither process's save lost the
    // other's entries.
    for (const char* prefix : {"A_", "B_"})
        for (int i = 0; i < kEach; ++i) {
            const std::string* value =
                file.find("Settings", std::string(prefix) + std::to_string(i));
            EXPECT_TRUE(value && *value == std::to_string(i)) << prefix << i;
        }
    // The location was never written by anyone, so the default must not appear in the file.
    EXPECT_EQ(inFile(userFile(), "QUON_LOCATION"), "<none>") << "defaults stay out of the file";
}

TEST_F(SettingsStore, TheListingHoldsEveryStoredNameWithTheValueALookupFinds) {
    ASSERT_EQ(TQuonRegNT::addSetting(kMachineKey, "LISTED_M", "m"), 1);
    ASSERT_EQ(TQuonRegNT::addSetting(kUserKey, "LISTED_U", "u"), 1);
    ASSERT_EQ(TQuonRegNT::addSetting(kMachineKey, "LISTED_B", "machine"), 1);
    ASSERT_EQ(TQuonRegNT::addSetting(kUserKey, "LISTED_B", "user"), 1);
    const auto listing = TQuonRegNT::listSettings();
    // The listing is sorted and holds each name once, with the user part's value winning over the
    // machine part's.
    EXPECT_TRUE(std::is_sorted(listing.begin(), listing.end()));
    std::map<std::string, std::string> byName(listing.begin(), listing.end());
    EXPECT_EQ(byName.size(), listing.size()) << "a name listed twice";
    EXPECT_EQ(byName["LISTED_M"], "m");
    EXPECT_EQ(byName["LISTED_U"], "u");
    EXPECT_EQ(byName["LISTED_B"], "user") << "the user part wins, as in a lookup";
    // Every listed name a lookup serves from the stored parts reads back the listed value; the
    // names the process environment or the home-directory check serve are left out.
    for (const auto& [name, value] : listing) {
        // These names are served from the process environment or by the home-directory check, not
        // from the stored parts, so their lookups may differ from the listing.
        if (name == "PATH" || name == "COMSPEC" || name == "TMPDIR" || name == "HOME")
            continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(get(name.c_str()), value);
    }
}
