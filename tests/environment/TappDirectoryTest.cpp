// The application directories: where the application directory comes from (QUON_APP_DIR, HOME,
// the current directory), creation, locking, the exact messages on the error stream, the
// process-wide pointers, the subdirectories and their joins, the bitmaps search list and the
// temporary directory. Every test runs with its own settings places, a pretended program path
// and a current directory inside a scratch directory; no dialog may appear.
#include <foundation/environment/TappDirectory.h>

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/environment/TappDirectoryPrivate.h"
#include "foundation/platform/keyFile.h"
#include "foundation/platform/messageBox.h"
#include "foundation/platform/userEnvironment.h"
#include "tests/testing/captureErrorStream.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/settingsSandbox.h"
#include "tests/testing/tempDirectory.h"

#include <foundation/environment/TQuonRegNT.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;
namespace platform = foundation::platform;
using foundation::testing::CaptureErrorStream;
using foundation::testing::ChangeDirectory;
using foundation::testing::ScopedVariable;
using foundation::testing::SettingsSandbox;
using foundation::testing::TempDirectory;

namespace {

// Fails the test and ends the process at once with code 99 if any code asks a question, so a
// question dialog can never block an unattended run; std::_Exit skips destructors and atexit
// handlers.
platform::QuestionAnswer noQuestion(const char*, const char* text, platform::QuestionButtons) {
    ADD_FAILURE() << "unexpected question: " << text;
    std::_Exit(99);
}

// Same guard for the folder browser, exiting with a different code (98) so the exit status shows
// which handler fired.
std::optional<std::string> noFolder(const char*) {
    ADD_FAILURE() << "unexpected folder browser";
    std::_Exit(98);
}

// Members are built in declaration order: the scratch directory first, then TMPDIR pointed into
// it, then the settings places inside it, then the change into its "work" subdirectory. The
// initializer list relies on that order, because each member uses fDir.
class AppDirectories : public ::testing::Test {
protected:
    AppDirectories()
        : fDir("appdir"), fTmp("TMPDIR", fDir.file("systemTmp").c_str()), fSandbox(fDir.path()),
          fWork((fs::create_directories(fDir.path() / "work"), fDir.path() / "work")) {
        // TMPDIR already names systemTmp, but it is created only here. TheTemporaryDirectory's
        // default case needs it to exist.
        fs::create_directories(fDir.path() / "systemTmp");
        // A pretended installation path. It is never created; userSettings writes it as
        // QUON_LOCATION, and the default bitmap search list is built from it.
        fInstallation = fDir.file("install/quon");
        fUser = platform::userName();
        // The handlers stay installed for the whole test and are cleared again in the destructor,
        // so no later test inherits them.
        platform::setQuestionHandler(noQuestion);
        platform::setFolderBrowserHandler(noFolder);
    }
    ~AppDirectories() override {
        platform::setQuestionHandler(nullptr);
        platform::setFolderBrowserHandler(nullptr);
    }

    // Starts the store with a user file that holds exactly `entries` besides the installation.
    void userSettings(const std::string& entries) {
        // The path comes from the store, so it lies inside the sandbox. Its parent directories are
        // made first so the write has somewhere to land.
        const std::string path = foundation::detail::userSettingsPath();
        fs::create_directories(fs::path(path).parent_path());
        // QUON_LOCATION is always written. `entries` is appended as raw text, so each caller ends
        // its entries with a newline, as in "HOME=\n".
        TempDirectory::write(path, "[Settings]\nQUON_LOCATION=" + fInstallation + "\n" + entries);
    }
    static void set(const char* name, const std::string& value) {
        // ASSERT_EQ in a void helper returns only from this helper, not from the calling test. A
        // failed setting still stops that test's checks from meaning much.
        ASSERT_EQ(TQuonRegNT::addSetting(kUserKey, name, value.c_str()), 1);
    }
    static std::string get(const char* name) {
        // A missing variable is mapped to "<null>" so that unset and empty compare differently.
        // AnEmptyHomeCountsAsUnset depends on getting "" back.
        const char* value = GETENV(name);
        return value ? value : "<null>";
    }
    // Dereferences fullName without a check. Use it only on directories the test expects to be
    // set.
    static std::string path(const Tdirectory& directory) { return *directory.fullName(); }
    // The home the store's defaults give.
    std::string defaultHome() const { return fDir.file("home"); }

    TempDirectory fDir;
    ScopedVariable fTmp;
    SettingsSandbox fSandbox;
    ChangeDirectory fWork;
    std::string fInstallation, fUser;
};

} // namespace

// The join puts exactly one slash between the parts. A trailing slash is not doubled, the root
// gives "/prefs", and an empty parent yields the bare name.
TEST(TappDirectoryJoin, OneSlashBetweenParentAndName) {
    using foundation::detail::joinDirectoryPath;
    EXPECT_EQ(joinDirectoryPath("/a/quon", "prefs"), "/a/quon/prefs");
    EXPECT_EQ(joinDirectoryPath("/a/quon/", "prefs"), "/a/quon/prefs");
    EXPECT_EQ(joinDirectoryPath("/", "prefs"), "/prefs");
    EXPECT_EQ(joinDirectoryPath("", "prefs"), "prefs");
}

// HOME names a directory that does not exist yet. Construction must create both "ann" and
// "ann/quon".
TEST_F(AppDirectories, TheDefaultIsQuonInTheHomeDirectory) {
    set("HOME", fDir.file("ann"));
    CaptureErrorStream errors;
    {
        TappDirectory app;
        EXPECT_EQ(path(app), fDir.file("ann/quon"));
        EXPECT_TRUE(fs::is_directory(fDir.file("ann/quon"))) << "created, and the home with it";
        EXPECT_EQ(theAppDirectory, &app);
        EXPECT_TRUE(app.isValid());
        EXPECT_TRUE(app.setDisabled()) << "locked";
        // While locked, renaming to another path is refused and the next line checks that the path
        // is unchanged.
        EXPECT_FALSE(app.setFullName(Tstring(fDir.path().string().c_str()), 0));
        EXPECT_EQ(path(app), fDir.file("ann/quon"));
        // The object reports its own metaclass, that metaclass is a kind of directory, and casting
        // to the directory metaclass gives the same object.
        EXPECT_EQ(app.typeof(), TappDirectoryTmeta);
        EXPECT_TRUE(TappDirectoryTmeta->isa(TdirectoryTmeta));
        EXPECT_EQ(app.cast(TdirectoryTmeta), static_cast<Tdirectory*>(&app));
    }
    // The inner block lets the destructor run before this check.
    EXPECT_EQ(theAppDirectory, nullptr) << "cleared by the destructor";
    EXPECT_EQ(errors.text(), "");

    // An existing directory is taken as it is.
    TappDirectory again;
    EXPECT_EQ(path(again), fDir.file("ann/quon"));
    EXPECT_EQ(theAppDirectory, &again);
}

TEST_F(AppDirectories, QuonAppDirIsUsedAndCreatedWhenMissing) {
    // Each row builds its object inside the loop body, so the previous object is destroyed,
    // clearing its pointer, before the next is built.
    struct Row {
        const char* setting; // relative to the scratch directory
        const char* expected;
    } rows[] = {
        {"existing", "existing"},
        {"fresh", "fresh"},
        {"existing/", "existing/"},
        {"with space and \\backslash", "with space and \\backslash"},
    };
    // Made beforehand so the first and third rows take an existing directory while "fresh" has to
    // be created. The trailing slash and the backslash with spaces are kept literally in the full
    // name.
    fs::create_directory(fDir.path() / "existing");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        set("QUON_APP_DIR", fDir.file(row.setting));
        CaptureErrorStream errors;
        TappDirectory app;
        EXPECT_EQ(path(app), fDir.file(row.expected));
        EXPECT_TRUE(fs::is_directory(fDir.file(row.expected)));
        EXPECT_EQ(theAppDirectory, &app);
        EXPECT_EQ(errors.text(), "");
    }
}

TEST_F(AppDirectories, AnEmptyQuonAppDirIsIgnored) {
    set("QUON_APP_DIR", "");
    CaptureErrorStream errors;
    TappDirectory app;
    // The empty value is skipped without a message and the home from the store's defaults is used.
    EXPECT_EQ(path(app), defaultHome() + "/quon");
    EXPECT_EQ(errors.text(), "");
}

TEST_F(AppDirectories, AQuonAppDirThatNamesAFileFallsBackToTheHomeDefault) {
    const std::string file = fDir.file("plain file");
    TempDirectory::write(file, "x");
    set("QUON_APP_DIR", file);
    CaptureErrorStream errors;
    TappDirectory app;
    // The message quotes the setting verbatim, then construction carries on with the home default
    // rather than failing.
    EXPECT_EQ(errors.text(), "Invalid environment variable.  QUON_APP_DIR is not a directory: " +
                                 file + ".  Using default.\n");
    EXPECT_EQ(path(app), defaultHome() + "/quon");
    EXPECT_EQ(theAppDirectory, &app);
}

// Every row must fail without publishing a pointer, leaving the object unset and not lockable.
TEST_F(AppDirectories, FailuresAreReportedAndNothingIsPublished) {
    TempDirectory::write(fDir.file("occupied"), "x");
    fs::create_directory(fDir.path() / "home");
    TempDirectory::write(fDir.file("home/quon"), "a file where the directory should be");
    struct Row {
        const char* label;
        const char* appDir; // null: unset
        std::string message;
    } rows[] = {
        {"unexpanded tilde", "~/quon",
         "*** Fatal Error: Unable to expand '~' in $QUON_APP_DIR: ~/quon.  Is your definition "
         "quoted?\n"},
        {"missing parent", "missing/quon",
         "*** Fatal Error: Failed creating directory: " + fDir.file("missing/quon") + "\n"},
        {"under a file", "occupied/quon",
         "*** Fatal Error: Failed creating directory: " + fDir.file("occupied/quon") + "\n"},
        {"home/quon is a file", nullptr,
         "*** Fatal Error: " + fDir.file("home/quon") + " is not a directory.\n"},
    };
    set("HOME", fDir.file("home"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string appDir;
        // A null row leaves appDir empty, which is ignored like an unset variable, so the fourth
        // row falls to HOME/quon, where a file stands. The tilde row is passed unchanged because
        // prefixing the scratch path would stop the tilde from leading.
        if (row.appDir)
            appDir = row.appDir[0] == '~' ? std::string(row.appDir) : fDir.file(row.appDir);
        set("QUON_APP_DIR", appDir);
        CaptureErrorStream errors;
        TappDirectory app;
        EXPECT_EQ(errors.text(), row.message);
        EXPECT_FALSE(app.isSet());
        EXPECT_FALSE(app.setDisabled());
        EXPECT_EQ(theAppDirectory, nullptr);
    }
    // The relative "~/quon" would otherwise land in the current directory, which is "work".
    EXPECT_FALSE(fs::exists(fDir.path() / "work/~")) << "no folder named '~' is made";
    // Unlike the HOME default, which made "ann", a QUON_APP_DIR with a missing parent does not
    // create that parent.
    EXPECT_FALSE(fs::exists(fDir.path() / "missing"));
}

TEST_F(AppDirectories, WithoutHomeTheCurrentDirectoryOfAnyLength) {
    // The user's own home stands behind the store as a default, so an empty HOME is how the
    // store has none.
    userSettings("HOME=\n");
    EXPECT_EQ(get("HOME"), "");
    // A current directory far longer than 256 characters.
    fs::path deep = fDir.path() / "work";
    // Six components of 60 characters each add 6 × 61 = 366 characters after "work", well past
    // 256.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ChangeDirectory inDeep(deep);
    ASSERT_GT(deep.string().size(), 256u);
    CaptureErrorStream errors;
    TappDirectory app;
    // With no home, the current directory itself is used, with no "quon" joined onto it.
    EXPECT_EQ(path(app), deep.string());
    EXPECT_EQ(theAppDirectory, &app);
    EXPECT_EQ(errors.text(), "");
}

TEST_F(AppDirectories, AnEmptyHomeCountsAsUnset) {
    userSettings("HOME=\n");
    CaptureErrorStream errors;
    TappDirectory app;
    // An empty HOME must not be joined with "quon"; it falls to the current directory exactly as
    // an unset one would.
    EXPECT_EQ(path(app), fDir.file("work")) << "not \"/quon\"";
    EXPECT_EQ(errors.text(), "");
}

TEST_F(AppDirectories, SubdirectoriesAreMadeInTheirParents) {
    set("QUON_APP_DIR", fDir.file("app/"));
    CaptureErrorStream errors;
    auto app = std::make_unique<TappDirectory>();
    auto prefs = std::make_unique<TpreferencesDirectory>();
    auto scripts = std::make_unique<TuserScriptDirectory>();
    auto bitmaps = std::make_unique<TuserBitmapsDirectory>();
    auto shelves = std::make_unique<TuserShelfDirectory>();
    EXPECT_EQ(errors.text(), "");
    struct Row {
        Tdirectory* directory;
        // Captured by value when the array is built, after all five constructors have run, so each
        // entry shows what that object published.
        const void* published;
        const char* expected;
        Tmetaclass* type;
    } rows[] = {
        {app.get(), theAppDirectory, "app/", TappDirectoryTmeta},
        {prefs.get(), thePreferenceDirectory, "app/prefs", TpreferencesDirectoryTmeta},
        {scripts.get(), theUserScriptDirectory, "app/scripts", TuserScriptDirectoryTmeta},
        {bitmaps.get(), theUserBitmapsDirectory, "app/prefs/bitmaps", TuserBitmapsDirectoryTmeta},
        {shelves.get(), theUserShelfDirectory, "app/prefs/shelves", TuserShelfDirectoryTmeta},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(path(*row.directory), fDir.file(row.expected));
        EXPECT_TRUE(fs::is_directory(fDir.file(row.expected)));
        EXPECT_EQ(row.published, row.directory);
        // Every one of the five is locked after construction.
        EXPECT_TRUE(row.directory->setDisabled());
        EXPECT_EQ(row.directory->typeof(), row.type);
        EXPECT_TRUE(row.type->isa(TdirectoryTmeta));
    }
    // Torn down children first, each destructor clearing only its own pointer.
    shelves.reset();
    EXPECT_EQ(theUserShelfDirectory, nullptr);
    bitmaps.reset();
    EXPECT_EQ(theUserBitmapsDirectory, nullptr);
    scripts.reset();
    EXPECT_EQ(theUserScriptDirectory, nullptr);
    prefs.reset();
    EXPECT_EQ(thePreferenceDirectory, nullptr);
    app.reset();
    EXPECT_EQ(theAppDirectory, nullptr);
}

TEST_F(AppDirectories, ASubdirectoryWithoutItsParentIsNotMade) {
    set("HOME", fDir.file("ann"));
    CaptureErrorStream errors;
    // Without an app directory the preferences directory stays unset and silent. The other three
    // each report one line naming only their bare subdirectory name.
    TpreferencesDirectory prefs;
    EXPECT_EQ(errors.text(), "") << "the preferences directory says nothing";
    EXPECT_FALSE(prefs.isSet());
    EXPECT_EQ(thePreferenceDirectory, nullptr);
    TuserScriptDirectory scripts;
    TuserBitmapsDirectory bitmaps;
    TuserShelfDirectory shelves;
    EXPECT_EQ(errors.text(),
              "*** Fatal Error: Failed creating directory: scripts (its parent directory is not "
              "set)\n"
              "*** Fatal Error: Failed creating directory: bitmaps (its parent directory is not "
              "set)\n"
              "*** Fatal Error: Failed creating directory: shelves (its parent directory is not "
              "set)\n");
    EXPECT_EQ(theUserScriptDirectory, nullptr);
    EXPECT_EQ(theUserBitmapsDirectory, nullptr);
    EXPECT_EQ(theUserShelfDirectory, nullptr);
    // No TappDirectory was built, so HOME/quon is never created as a side effect.
    EXPECT_FALSE(fs::exists(fDir.path() / "ann/quon"));
}

TEST_F(AppDirectories, ASubdirectoryInTheWayOfAFileIsReported) {
    set("QUON_APP_DIR", fDir.file("app"));
    fs::create_directory(fDir.path() / "app");
    TempDirectory::write(fDir.file("app/scripts"), "x");
    TempDirectory::write(fDir.file("app/prefs"), "x");
    // Built before the capture starts, so only the subdirectories' output is compared.
    TappDirectory app;
    CaptureErrorStream errors;
    TuserScriptDirectory scripts;
    EXPECT_EQ(errors.text(),
              "*** Fatal Error: " + fDir.file("app/scripts") + " is not a directory.\n");
    EXPECT_EQ(theUserScriptDirectory, nullptr);
    TpreferencesDirectory prefs;
    EXPECT_EQ(thePreferenceDirectory, nullptr);
    EXPECT_FALSE(prefs.isSet());
    // The preferences directory fails on the file in its way without adding a line.
    EXPECT_EQ(errors.text(),
              "*** Fatal Error: " + fDir.file("app/scripts") + " is not a directory.\n")
        << "the preferences directory says nothing";
}

TEST_F(AppDirectories, ANewerObjectKeepsItsPointerWhenAnOlderOneGoes) {
    set("HOME", fDir.file("ann"));
    // The destructor clears theAppDirectory only when it still points at that object, so dropping
    // the older one leaves the newer one published.
    auto first = std::make_unique<TappDirectory>();
    auto second = std::make_unique<TappDirectory>();
    EXPECT_EQ(theAppDirectory, second.get());
    first.reset();
    EXPECT_EQ(theAppDirectory, second.get());
    second.reset();
    EXPECT_EQ(theAppDirectory, nullptr);
}

TEST_F(AppDirectories, TheBitmapsDirectoryGoesInFrontOfTheBitmapSearchListOnce) {
    set("QUON_APP_DIR", fDir.file("app"));
    // The default search list from the store: the installation path plus the built data directory.
    const std::string old = fInstallation + "/" + foundation::detail::builtLayout().dataDirectory +
                            "/foundation/bitmaps";
    ASSERT_EQ(get("XBMLANGPATH"), old) << "the store's default";
    TappDirectory app;
    TpreferencesDirectory prefs;
    const std::string bitmaps = fDir.file("app/prefs/bitmaps");
    {
        TuserBitmapsDirectory first;
        // The bitmaps directory is prepended with ";" as the separator.
        EXPECT_EQ(get("XBMLANGPATH"), bitmaps + ";" + old);
    }
    // Reading the user file back shows the new list outlives the object and the process's own
    // environment.
    platform::KeyFile file;
    platform::readKeyFile(foundation::detail::userSettingsPath(), file, nullptr, nullptr);
    ASSERT_NE(file.find("Settings", "XBMLANGPATH"), nullptr);
    EXPECT_EQ(*file.find("Settings", "XBMLANGPATH"), bitmaps + ";" + old) << "kept by PUTENV";

    // The next start (a fresh store reading the same file) does not add it again.
    foundation::detail::resetSettingsStore();
    TuserBitmapsDirectory second;
    EXPECT_EQ(theUserBitmapsDirectory, &second);
    EXPECT_EQ(get("XBMLANGPATH"), bitmaps + ";" + old);
}

TEST_F(AppDirectories, AnEmptyBitmapSearchListStaysEmpty) {
    userSettings("QUON_APP_DIR=" + fDir.file("app") + "\nXBMLANGPATH=\n");
    TappDirectory app;
    TpreferencesDirectory prefs;
    TuserBitmapsDirectory bitmaps;
    EXPECT_EQ(theUserBitmapsDirectory, &bitmaps);
    // An empty list is left empty rather than becoming the bitmaps directory alone.
    EXPECT_EQ(get("XBMLANGPATH"), "");
}

TEST_F(AppDirectories, TheTemporaryDirectory) {
    // tmpDir is served by the store's TMPDIR, in any case; by default the system's.
    {
        CaptureErrorStream errors;
        // With no setting of its own, the directory comes from the fixture's TMPDIR, which names
        // systemTmp.
        TtemporaryDirectory temporary;
        EXPECT_EQ(path(temporary), fDir.file("systemTmp"));
        EXPECT_EQ(theTempDirectory, &temporary);
        EXPECT_TRUE(temporary.setDisabled());
        EXPECT_EQ(temporary.typeof(), TtemporaryDirectoryTmeta);
        EXPECT_EQ(errors.text(), "");
    }
    EXPECT_EQ(theTempDirectory, nullptr);

    TempDirectory::write(fDir.file("afile"), "x");
    struct Row {
        const char* setting;
        const char* expected; // null: unset and not published
        std::string message;
    } rows[] = {
        {"mine", "mine", ""},
        {"mine", "mine", ""}, // existing now
        {"afile", "work", "Invalid env $tmpDir: Not a directory.  Using default.\n"},
        {"missing/tmp", nullptr,
         "*** Fatal Error: Failed creating directory: " + fDir.file("missing/tmp") + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        set("TMPDIR", fDir.file(row.setting));
        CaptureErrorStream errors;
        TtemporaryDirectory temporary;
        EXPECT_EQ(errors.text(), row.message);
        if (row.expected) {
            EXPECT_EQ(path(temporary), fDir.file(row.expected));
            EXPECT_EQ(theTempDirectory, &temporary);
        } else {
            EXPECT_FALSE(temporary.isSet());
            EXPECT_EQ(theTempDirectory, nullptr);
        }
    }
}

TEST_F(AppDirectories, MadeThroughTheirMetaclasses) {
    set("HOME", fDir.file("ann"));
    // construct returns a new object that the unique_ptr then owns. It publishes itself just as
    // direct construction does.
    std::unique_ptr<TappDirectory> app(TappDirectory::construct(TappDirectoryTmeta));
    ASSERT_TRUE(app);
    EXPECT_EQ(theAppDirectory, app.get());
    std::unique_ptr<TpreferencesDirectory> prefs(
        TpreferencesDirectory::construct(TpreferencesDirectoryTmeta));
    ASSERT_TRUE(prefs);
    // The preferences directory built this way still joins onto the published app directory,
    // HOME/quon.
    EXPECT_EQ(path(*prefs), fDir.file("ann/quon/prefs"));
}
