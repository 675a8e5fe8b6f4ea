// The shell service: how requests resolve against the file system, the recording seam, and a
// program that is really run in its directory.
#include "setup/setupShell.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

namespace {

using foundation::testing::ScopedVariable;
using foundation::testing::TempDirectory;
namespace fs = std::filesystem;

// Creates any missing parent folders, writes the text, and then sets the permissions, so each test
// decides which files may be executed.
void makeFile(const fs::path& path, const std::string& text, fs::perms permissions) {
    fs::create_directories(path.parent_path());
    TempDirectory::write(path.string(), text);
    fs::permissions(path, permissions);
}

// rwxr-xr-x, the mode of a program.
constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
// rw-r--r--, the mode of an ordinary document.
constexpr fs::perms kPlain =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

TEST(planShellExecute, ResolvesEachRequestAgainstTheFileSystem) {
    TempDirectory medium("setupShell");
    const std::string root = medium.path().string();
    makeFile(medium.path() / "Quon" / "Setup.exe", "#!/bin/sh\n", kExecutable);
    makeFile(medium.path() / "Quon" / "Plain.exe", "not a program", kPlain);
    makeFile(medium.path() / "Quon" / "INSTALL.EXE", "#!/bin/sh\n", kExecutable);
    makeFile(medium.path() / "Quon" / "tool", "#!/bin/sh\n", kExecutable);
    // A medium mounted with every file executable: the read-me is still opened, not run.
    makeFile(medium.path() / "ReadMe.txt", "read me", kExecutable);
    // A folder whose name ends like a program's, which must not be run.
    fs::create_directories(medium.path() / "Folder.exe");

    struct Row {
        const char* verb;
        std::string file;
        std::string directory;
        TshellPlan plan;
    };
    // In this table only a regular executable file named with .exe or .EXE is run, with its
    // directory as the working directory; everything else is opened with no working directory. A
    // relative file joins the directory and an absolute one ignores it, while an empty directory
    // makes the file relative to /. Explore falls back from file to directory to "/". The verbs
    // print and Open and an empty verb give the empty plan, so verbs match case-sensitively.
    const Row rows[] = {
        {"open",
         "Setup.exe",
         root + "/Quon",
         {TshellHow::execute, root + "/Quon/Setup.exe", root + "/Quon"}},
        {"open",
         "INSTALL.EXE",
         root + "/Quon",
         {TshellHow::execute, root + "/Quon/INSTALL.EXE", root + "/Quon"}},
        {"open",
         "Setup.exe",
         root + "/Quon/", // no doubled slash
         {TshellHow::execute, root + "/Quon/Setup.exe", root + "/Quon/"}},
        {"open", "Plain.exe", root + "/Quon", {TshellHow::open, root + "/Quon/Plain.exe", ""}},
        {"open", "tool", root + "/Quon", {TshellHow::open, root + "/Quon/tool", ""}},
        {"open", "Folder.exe", root, {TshellHow::open, root + "/Folder.exe", ""}},
        {"open", "ReadMe.txt", root, {TshellHow::open, root + "/ReadMe.txt", ""}},
        // The installer's folder is missing: the request is still an open, which then fails.
        {"open",
         "Setup.exe",
         root + "/Missing",
         {TshellHow::open, root + "/Missing/Setup.exe", ""}},
        {"open", "index.html", "", {TshellHow::open, "/index.html", ""}},
        {"open", root + "/ReadMe.txt", "/elsewhere", {TshellHow::open, root + "/ReadMe.txt", ""}},
        {"explore", root, root, {TshellHow::explore, root, ""}},
        {"explore", "", root, {TshellHow::explore, root, ""}},
        {"explore", "", "", {TshellHow::explore, "/", ""}},
        {"print", "ReadMe.txt", root, {}},
        {"Open", "ReadMe.txt", root, {}},
        {"", "ReadMe.txt", root, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.verb) + " " + row.file + " in " + row.directory);
        EXPECT_EQ(planShellExecute(row.verb, row.file, row.directory), row.plan);
    }
}

TEST(shellExecute, RecordsEachRequestAsOneLineWhenAskedTo) {
    TempDirectory scratch("setupShell");
    const std::string log = scratch.file("requests.log");
    // The recording variable points at a log in the scratch directory, so each call below succeeds
    // by being written down.
    ScopedVariable recording(kShellRecordVariable, log.c_str());
    EXPECT_TRUE(shellExecute(nullptr, "open", "Setup.exe", "/media/cdrom/Quon"));
    EXPECT_TRUE(shellExecute(nullptr, "explore", "/media/cdrom", "/media/cdrom"));
    // Recording shows what was asked, even a verb that would not be carried out.
    EXPECT_TRUE(shellExecute(nullptr, "print", "a b", ""));
    // There is one line per call, with fields joined by '|' in the order verb, file, directory; a
    // space in the file is kept as is, and an empty directory leaves a trailing '|'.
    EXPECT_EQ(TempDirectory::read(log), "open|Setup.exe|/media/cdrom/Quon\n"
                                        "explore|/media/cdrom|/media/cdrom\n"
                                        "print|a b|\n");
}

TEST(shellExecute, RecordingIntoAnUnwritablePlaceFails) {
    TempDirectory scratch("setupShell");
    // The folders on the way to the log do not exist and are not created, so the write fails and
    // so does the call.
    const std::string log = scratch.file("no/such/dir/requests.log");
    ScopedVariable recording(kShellRecordVariable, log.c_str());
    EXPECT_FALSE(shellExecute(nullptr, "open", "Setup.exe", "/media/cdrom/Quon"));
}

/// Waits for `path` to exist, up to a bound far beyond what starting a shell script takes.
bool appears(const fs::path& path) {
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(shellExecute, RunsAnExecutableInstallerInItsDirectory) {
    // Turning recording off makes shellExecute really start the program.
    ScopedVariable notRecording(kShellRecordVariable, nullptr);
    TempDirectory medium("setupShell");
    const fs::path quon = medium.path() / "Quon";
    // The installer writes where it ran and what it was called, then renames, so that the test
    // never reads a half-written file.
    makeFile(quon / "Setup.exe",
             "#!/bin/sh\n{ pwd; echo \"$0\"; echo \"$#\"; } > ran.tmp\n"
             "mv ran.tmp ran\n",
             kExecutable);
    // The program may still be running when the call returns; the poll below waits for its result.
    ASSERT_TRUE(shellExecute(nullptr, "open", "Setup.exe", quon.string()));
    ASSERT_TRUE(appears(quon / "ran"));
    // pwd shows the working directory was the installer's folder, $0 shows it was started by its
    // full path, and $# shows it got no arguments.
    EXPECT_EQ(TempDirectory::read((quon / "ran").string()),
              quon.string() + "\n" + (quon / "Setup.exe").string() + "\n0\n");
}

TEST(shellExecute, UnknownVerbsDoNothing) {
    ScopedVariable notRecording(kShellRecordVariable, nullptr);
    TempDirectory medium("setupShell");
    const fs::path quon = medium.path() / "Quon";
    makeFile(quon / "Setup.exe", "#!/bin/sh\ntouch ran\n", kExecutable);
    // Neither "run" nor an empty verb is carried out, so the script never creates its marker file.
    EXPECT_FALSE(shellExecute(nullptr, "run", "Setup.exe", quon.string()));
    EXPECT_FALSE(shellExecute(nullptr, "", "Setup.exe", quon.string()));
    EXPECT_FALSE(fs::exists(quon / "ran"));
}

TEST(shellExecute, OpeningAMissingFileFailsQuietly) {
    ScopedVariable notRecording(kShellRecordVariable, nullptr);
    TempDirectory medium("setupShell");
    // The installer's folder does not exist, so the request becomes an open, which fails and gives
    // false.
    EXPECT_FALSE(shellExecute(nullptr, "open", "Setup.exe", (medium.path() / "Quon").string()));
}

TEST(programPath, IsTheFullPathOfThisProgram) {
    // The test binary is named setupTests, so the path must end in that name and point at an
    // existing regular file.
    const fs::path path = programPath();
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), "setupTests");
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

} // namespace
