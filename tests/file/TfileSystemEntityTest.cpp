// Tests of TfileSystemEntity and Tdirectory: how full names are split and kept, validity, the
// numbered errors and their messages (golden file) through a recording reporter, times,
// renaming and removal (including links that point out of the directory, which must never be
// followed), the directory operations, copies and the reporter's ownership, and run-time types.
#include <foundation/file/TdirIterator.h>
#include <foundation/file/TfilePath.h>
#include <foundation/file/TfileSystemEntity.h>

#include "tests/file/pathTestSupport.h"
#include "tests/testing/golden.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using foundation::platform::FileOperation;
using foundation::testing::bytes;
using foundation::testing::InjectedFaults;
using foundation::testing::RecordingReporter;
using foundation::testing::ScratchTree;
using foundation::testing::text;

namespace {

// Each test names its entities through fileAt or directoryAt, which pass allowInvalid 1 so that
// missing paths can still be named and then fail when they are used. Real paths come from a
// ScratchTree. Alerts are collected in a RecordingReporter's fAlerts, which the tests check by
// count, by exact text, or against a golden file after the scratch root is replaced. Faults come
// from InjectedFaults objects whose callbacks return an errno for a chosen FileOperation and path.
// Each fault object is bounded by braces, so only the calls inside its block see the fault.
TfileSystemEntity fileAt(const std::string& path, TfileErrorReporter* reporter = nullptr) {
    TfileSystemEntity entity(TfileSystemEntity::kFile, reporter);
    entity.setFullName(bytes(path), 1);
    return entity;
}

// This is the directory counterpart of fileAt. The error rows rely on it to name directories such
// as "noDir" that do not exist yet.
Tdirectory directoryAt(const std::string& path, TfileErrorReporter* reporter = nullptr) {
    Tdirectory dir(reporter);
    dir.setFullName(bytes(path), 1);
    return dir;
}

// Replaces every occurrence of `from` in `text` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes just past the inserted text, so a `to` that contains `from` is not
    // replaced again. For example, "<root>/a: <root>/b" comes from two replacements of the scratch
    // root.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Each row traces one split. "name" has no slash, so the directory becomes "." and the full name
// is rebuilt as "./name". "/a/" splits into "/a" and an empty name, which leaves the entity unset,
// so getFullName reports false.
TEST(TfileSystemEntity, FullNamesAreSplitAtTheLastSlash) {
    struct Row {
        const char* path;
        const char* directory;
        const char* name;
        const char* full;
    } rows[] = {
        {"name", ".", "name", "./name"},
        {"/name", "/", "name", "/name"},
        {"/a/b/c.txt", "/a/b", "c.txt", "/a/b/c.txt"},
        {"rel/x", "rel", "x", "rel/x"},
        {"/a/", "/a", "", "/a/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        TfileSystemEntity file;
        EXPECT_TRUE(file.setFullName(row.path, 1));
        EXPECT_EQ(text(file.directoryPath()), row.directory);
        EXPECT_EQ(text(file.name()), row.name);
        // Whether the entity counts as set follows only from whether the name part is non-empty.
        EXPECT_EQ(file.isSet(), *row.name != '\0');
        Tstring full("untouched");
        EXPECT_EQ(file.getFullName(full), file.isSet());
        if (file.isSet()) {
            EXPECT_EQ(text(full), row.full);
        }
    }
    // A Tdirectory is not split: the whole path is its directory path and its name stays empty. An
    // empty path becomes ".".
    Tdirectory dir;
    EXPECT_TRUE(dir.setFullName("/a/b", 1));
    EXPECT_EQ(text(dir.directoryPath()), "/a/b");
    EXPECT_TRUE(dir.name().isEmpty());
    EXPECT_EQ(text(dir.fullName()), "/a/b");
    EXPECT_TRUE(dir.setFullName(Tstring(), 1));
    EXPECT_EQ(text(dir.fullName()), ".");
    // These two cases show isPath answering by whether a slash is present.
    EXPECT_TRUE(TfileSystemEntity::isPath("a/b"));
    EXPECT_FALSE(TfileSystemEntity::isPath("ab"));
}

TEST(TfileSystemEntity, ValidityFollowsTheKind) {
    ScratchTree tree("entity-valid");
    std::string file = tree.file("f");
    TfileSystemEntity entity;
    EXPECT_FALSE(entity.isSet());
    EXPECT_FALSE(entity.isValid());
    EXPECT_FALSE(entity.exists());
    // With allowInvalid 0, only an existing entry of the right kind is accepted.
    EXPECT_TRUE(entity.setFullName(bytes(file), 0));
    EXPECT_TRUE(entity.isValid());
    // Without allowInvalid a missing file (or a directory, for a file entity) keeps the old one.
    EXPECT_FALSE(entity.setFullName(bytes(tree.path("missing")), 0));
    EXPECT_EQ(text(entity.fullName()), file);
    EXPECT_FALSE(entity.setFullName(bytes(tree.root()), 0));
    EXPECT_EQ(text(entity.fullName()), file);
    // With allowInvalid 1, the missing path is stored. The entity is then set but is neither valid
    // nor existing.
    EXPECT_TRUE(entity.setFullName(bytes(tree.path("missing")), 1));
    EXPECT_TRUE(entity.isSet());
    EXPECT_FALSE(entity.isValid());
    EXPECT_FALSE(entity.exists());

    Tdirectory dir;
    EXPECT_FALSE(dir.setFullName(bytes(file), 0)) << "a file is no directory";
    EXPECT_TRUE(dir.setFullName(bytes(tree.root()), 0));
    EXPECT_TRUE(dir.isValid());
    // A file entity naming a directory exists but is not valid, because existence ignores the kind
    // and validity does not.
    entity.setFullName(bytes(tree.root()), 1);
    EXPECT_TRUE(entity.exists());
    EXPECT_FALSE(entity.isValid());

    Tstring out("untouched");
    // For a directory, getDirectoryPath yields the parent of its full path, even though
    // directoryPath() returns the whole path.
    EXPECT_TRUE(dir.getDirectoryPath(out));
    EXPECT_EQ(text(out), fs::path(tree.root()).parent_path().string());
    TfileSystemEntity valid = fileAt(file);
    EXPECT_TRUE(valid.getDirectoryPath(out));
    EXPECT_EQ(text(out), tree.root());
    EXPECT_TRUE(valid.getName(out));
    EXPECT_EQ(text(out), "f");
    // getDirectoryPath needs a valid entity. On a missing file it fails and leaves `out` as it
    // was.
    TfileSystemEntity missing = fileAt(tree.path("gone"));
    out = "untouched";
    EXPECT_FALSE(missing.getDirectoryPath(out));
    EXPECT_EQ(text(out), "untouched");
}

TEST(TfileSystemEntity, SetDisabledIgnoresNewNames) {
    TfileSystemEntity entity;
    entity.setFullName("/a/b", 1);
    entity.disableSet();
    EXPECT_TRUE(entity.setDisabled());
    EXPECT_FALSE(entity.setFullName("/c/d", 1));
    EXPECT_EQ(text(entity.fullName()), "/a/b");
    // unSet clears both the name and the disable flag, so a new name is accepted again.
    entity.unSet();
    EXPECT_FALSE(entity.setDisabled());
    EXPECT_FALSE(entity.isSet());
    EXPECT_TRUE(entity.setFullName("/c/d", 1));
}

// Each trailing number is the error a call must raise. The golden file holds the alerts in the
// order the calls are made.
TEST(TfileSystemEntity, NumberedErrorsReachTheReporter) {
    ScratchTree tree("entity-errors");
    const std::string root = tree.root();
    RecordingReporter reporter;
    // Each row provokes one error; the messages are compared with the golden file.
    const std::string timeFile = tree.file("time");
    // This counts the status checks on timeFile, and only the second one returns EIO. The first
    // check lets the entity pass as valid, and the failed time read falls back to machineEpoch.
    int statusCalls = 0;
    {
        // Error 1: the entry is valid, then its time cannot be read.
        InjectedFaults faults([&](FileOperation op, const std::string& path) {
            return op == FileOperation::status && path == timeFile && ++statusCalls == 2 ? EIO : 0;
        });
        EXPECT_EQ(fileAt(timeFile, &reporter).modificationTime(), Ttime::machineEpoch());
    }
    {
        InjectedFaults faults([](FileOperation op, const std::string&) {
            return op == FileOperation::remove ? EACCES : 0;
        });
        EXPECT_FALSE(fileAt(tree.file("denied"), &reporter).remove()); // 2
    }
    {
        InjectedFaults faults([](FileOperation op, const std::string&) {
            return op == FileOperation::remove ? EIO : 0;
        });
        EXPECT_FALSE(fileAt(tree.file("io"), &reporter).remove()); // 3
    }
    // The directory was never created, so its removal raises error 4.
    EXPECT_FALSE(directoryAt(tree.path("noDir"), &reporter).remove()); // 4
    // Creating "full/inside" leaves "full" non-empty, so removing it raises error 5.
    tree.file("full/inside");
    EXPECT_FALSE(directoryAt(tree.path("full"), &reporter).remove()); // 5
    {
        InjectedFaults faults([](FileOperation op, const std::string&) {
            return op == FileOperation::remove ? EBUSY : 0;
        });
        EXPECT_FALSE(directoryAt(tree.directory("busy"), &reporter).remove()); // 6
    }
    EXPECT_FALSE(fileAt(tree.path("noFile"), &reporter).remove()); // 7
    tree.directory("isDirectory");
    // A file entity whose path is a directory refuses removal with error 8.
    EXPECT_FALSE(fileAt(tree.path("isDirectory"), &reporter).remove());              // 8 (EISDIR)
    EXPECT_FALSE(fileAt(tree.path("noSource"), &reporter).setName("target"));        // 9
    EXPECT_FALSE(directoryAt(tree.path("noParent"), &reporter).makeSubDir("child")); // 10
    // Setting the time of a file that does not exist raises error 17.
    EXPECT_FALSE(fileAt(tree.path("noTimes"), &reporter).setModificationTime(Ttime())); // 17

    std::string got;
    // The scratch root varies from run to run, so it is replaced by "<root>" before comparing with
    // the golden file.
    for (const std::string& alert : reporter.fAlerts)
        got += replaced(alert, root, "<root>") + "\n";
    EXPECT_EQ(got, foundation::testing::golden("entityErrors.txt"));
}

TEST(TfileSystemEntity, MessageTextsByNumber) {
    Tstring out;
    for (int code = 1; code <= 17; ++code) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(TfileSystemEntity::getErrorString(out, code));
        // Code n maps to string id 1675 + n, so code 1 gives 1676 and code 17 gives 1692.
        EXPECT_EQ(out, Tstring(TstringId(1675 + code)));
    }
    // Every code outside 1 to 17, including 0 and negative codes, yields the same fallback id
    // 1694.
    for (int code : {0, 18, -1, 1000}) {
        EXPECT_TRUE(TfileSystemEntity::getErrorString(out, code));
        EXPECT_EQ(out, Tstring(TstringId(1694)));
    }
    // Only statuses 254 and 255 have texts. For 253 the call fails and leaves `out` unchanged.
    EXPECT_TRUE(TfileSystemEntity::getStatusString(out, 254));
    EXPECT_EQ(out, Tstring(TstringId(1695)));
    EXPECT_TRUE(TfileSystemEntity::getStatusString(out, 255));
    EXPECT_EQ(out, Tstring(TstringId(1696)));
    out = "kept";
    EXPECT_FALSE(TfileSystemEntity::getStatusString(out, 253));
    EXPECT_EQ(out, Tstring("kept"));
    // The format text depends on the kind: 1670 for a directory and 1671 for a file.
    EXPECT_TRUE(Tdirectory().getFormatText(out));
    EXPECT_EQ(out, Tstring(TstringId(1670)));
    EXPECT_TRUE(TfileSystemEntity().getFormatText(out));
    EXPECT_EQ(out, Tstring(TstringId(1671)));

    RecordingReporter reporter;
    TfileSystemEntity entity(TfileSystemEntity::kFile, &reporter);
    // Status 254 produces an alert with its status text. Status 7 has no text, so only two alerts
    // arrive, the second from showAlert.
    entity.handleStatus(254);
    entity.handleStatus(7);
    entity.showAlert("direct");
    ASSERT_EQ(reporter.fAlerts.size(), 2u);
    EXPECT_EQ(reporter.fAlerts[0], text(Tstring(TstringId(1695))));
    EXPECT_EQ(reporter.fAlerts[1], "direct");
    TfileSystemEntity silent;
    // With no reporter, an error is dropped without any call.
    silent.handleError(4); // no reporter: nothing happens
}

TEST(TfileSystemEntity, TimesReadAndSet) {
    ScratchTree tree("entity-times");
    std::string file = tree.file("f");
    TfileSystemEntity entity = fileAt(file);
    // A fixed past time makes the on-disk check exact.
    Ttime set(2001, 2, 3, 4, 5, 6);
    EXPECT_TRUE(entity.setModificationTime(set));
    EXPECT_EQ(entity.modificationTime(), set);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file's mtime, read directly, must equal the set time in the OS's seconds, compared as
    // 32-bit values.
    EXPECT_EQ(static_cast<uint32_t>(st.st_mtime), set.osTime());
    // The file was created during the test, so its creation time cannot precede 2001.
    EXPECT_GE(entity.creationTime().osTime(), set.osTime()) << "created after 2001";

    Ttime before;
    EXPECT_TRUE(entity.touch());
    // The lower bound drops the seconds of `before`, so a touch within the same minute still
    // satisfies it.
    EXPECT_GE(entity.modificationTime(), Ttime(before.year(), before.month(), before.day(),
                                               before.hour(), before.minute(), 0));
    TfileSystemEntity older = fileAt(tree.file("older"));
    older.setModificationTime(set);
    EXPECT_TRUE(older.isOlderThan(entity));
    EXPECT_TRUE(entity.isYoungerThan(older));
    EXPECT_FALSE(entity.isOlderThan(older));

    // A missing file reports machineEpoch for both times, and it is not reported as older than an
    // existing file.
    TfileSystemEntity missing = fileAt(tree.path("missing"));
    EXPECT_EQ(missing.modificationTime(), Ttime::machineEpoch());
    EXPECT_EQ(missing.creationTime(), Ttime::machineEpoch());
    EXPECT_FALSE(missing.isOlderThan(entity));

    // A trailing slash on a directory path still gives a valid directory.
    Tdirectory dir = directoryAt(tree.root() + "/");
    EXPECT_TRUE(dir.isValid());
    EXPECT_NE(dir.modificationTime(), Ttime::machineEpoch());
}

TEST(TfileSystemEntity, RenameWithinTheDirectory) {
    ScratchTree tree("entity-rename");
    TfileSystemEntity entity = fileAt(tree.file("old", "contents"));
    // setName renames the file on disk within its directory and updates fullName. A name with a
    // space is accepted.
    EXPECT_TRUE(entity.setName("new name"));
    EXPECT_EQ(text(entity.fullName()), tree.path("new name"));
    EXPECT_TRUE(entity.isValid());
    EXPECT_EQ(foundation::testing::TempDirectory::read(tree.path("new name")), "contents");
    EXPECT_FALSE(fs::exists(tree.path("old")));

    Tdirectory dir = directoryAt(tree.directory("d1"));
    EXPECT_TRUE(dir.setName("d2"));
    EXPECT_EQ(text(dir.fullName()), tree.path("d2"));
    EXPECT_TRUE(dir.isValid());

    // Names that would leave the directory, or are not names, are refused.
    RecordingReporter reporter;
    // The flag false means this stack reporter is not taken over by the entity.
    entity.setErrorReporter(&reporter, false);
    // Each refused name raises exactly one alert (five in total) and leaves the entity valid under
    // its current name.
    for (const char* bad : {"../escaped", "sub/x", "..", ".", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(entity.setName(bad));
        EXPECT_TRUE(entity.isValid());
    }
    EXPECT_EQ(reporter.fAlerts.size(), 5u);
    // This checks that no name escaped into the scratch root's parent.
    EXPECT_FALSE(fs::exists(fs::path(tree.root()).parent_path() / "escaped"));
    entity.disableSet();
    EXPECT_FALSE(entity.setName("locked"));
    EXPECT_TRUE(entity.isValid());
}

TEST(TfileSystemEntity, RemovalNeverFollowsALinkOutOfTheDirectory) {
    ScratchTree outside("entity-outside");
    std::string target = outside.file("precious", "keep");
    outside.file("dir/also", "keep");
    ScratchTree tree("entity-escape");
    tree.link("toFile", target);
    tree.link("toDir", outside.path("dir"));

    // A link removed as a file is the link.
    EXPECT_TRUE(fileAt(tree.path("toFile")).remove());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("toFile"))));
    EXPECT_EQ(foundation::testing::TempDirectory::read(target), "keep");

    // A link to a directory is no directory to remove.
    RecordingReporter reporter;
    // A directory entity naming a symlink refuses to remove it, and the linked directory's
    // contents stay.
    EXPECT_FALSE(directoryAt(tree.path("toDir"), &reporter).remove());
    EXPECT_TRUE(fs::is_symlink(tree.path("toDir")));
    EXPECT_TRUE(fs::exists(outside.path("dir/also")));

    // Through the directory: the link is removed itself, and nothing beneath it is reachable.
    Tdirectory dir = directoryAt(tree.root(), &reporter);
    // Paths that pass through a link or climb with ".." are refused, so nothing outside the tree
    // is touched.
    EXPECT_FALSE(dir.remove("toDir/also"));
    EXPECT_TRUE(fs::exists(outside.path("dir/also")));
    EXPECT_FALSE(dir.remove("../entity-outside/precious"));
    EXPECT_FALSE(dir.remove(".."));
    EXPECT_EQ(foundation::testing::TempDirectory::read(target), "keep");
    // Removing the link by its own name removes only the link.
    EXPECT_TRUE(dir.remove("toDir"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("toDir"))));
    EXPECT_TRUE(fs::exists(outside.path("dir/also")));

    // A renamed link is the link: its target keeps its name.
    tree.link("again", target);
    TfileSystemEntity link = fileAt(tree.path("again"));
    EXPECT_TRUE(link.setName("renamed"));
    EXPECT_TRUE(fs::is_symlink(tree.path("renamed")));
    EXPECT_TRUE(fs::exists(target));

    // A file entity whose directory path holds a link still works in that directory: the link
    // is the directory it was asked to work in.
    tree.link("viaLink", outside.root());
    // Resolving a path through a link in the directory part still works. Only removal and renaming
    // treat a link as itself.
    EXPECT_TRUE(fileAt(tree.path("viaLink/precious")).exists());
}

TEST(TfileSystemEntity, HostileNamesAreRenamedAndRemoved) {
    ScratchTree tree("entity-hostile");
    // The last name is 255 bytes, the usual single-name limit.
    const std::string names[] = {"with space",  "quote\"d", "line\nfeed",         "\xff\xfe bad",
                                 "back\\slash", "$HOME",    std::string(255, 'L')};
    Tdirectory dir = directoryAt(tree.root());
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        // Each round makes a fresh "plain", renames it to the hostile name, and checks it through
        // hasA and removal. It then makes and removes a directory under the same name.
        TfileSystemEntity entity = fileAt(tree.file("plain", "data"));
        ASSERT_TRUE(entity.setName(bytes(name)));
        EXPECT_EQ(foundation::testing::TempDirectory::read(tree.path(name)), "data");
        EXPECT_TRUE(dir.hasA(bytes(name), kFileEntry));
        EXPECT_TRUE(dir.remove(bytes(name)));
        EXPECT_FALSE(fs::exists(tree.path(name)));
        tree.directory(name);
        EXPECT_TRUE(directoryAt(tree.path(name)).remove());
    }
    // Names longer than the system takes fail with their numbered error, without harm.
    RecordingReporter reporter;
    // At 4096 bytes, this is longer than any single name the system accepts.
    const std::string tooLong(4096, 'x');
    TfileSystemEntity entity = fileAt(tree.file("short"), &reporter);
    EXPECT_FALSE(entity.setName(bytes(tooLong)));
    EXPECT_TRUE(entity.isValid());
    Tdirectory reporting = directoryAt(tree.root(), &reporter);
    EXPECT_FALSE(reporting.remove(bytes(tooLong)));
    EXPECT_FALSE(reporting.makeSubDir(bytes(tooLong)));
    EXPECT_FALSE(reporting.hasA(bytes(tooLong), kAnyEntry));
    EXPECT_FALSE(fileAt(tree.path(tooLong), &reporter).remove());
    // hasA only answers the query and raises no alert, so the five failing calls give four alerts.
    // Both removals carry the same id, 1683.
    ASSERT_EQ(reporter.fAlerts.size(), 4u);
    EXPECT_NE(reporter.fAlerts[0].find(text(Tstring(TstringId(1684)))), std::string::npos);
    EXPECT_NE(reporter.fAlerts[1].find(text(Tstring(TstringId(1683)))), std::string::npos);
    EXPECT_NE(reporter.fAlerts[2].find(text(Tstring(TstringId(1685)))), std::string::npos);
    EXPECT_NE(reporter.fAlerts[3].find(text(Tstring(TstringId(1683)))), std::string::npos);
    // A NUL byte names nothing.
    EXPECT_FALSE(reporting.remove(bytes(std::string("short\0x", 7))));
    EXPECT_TRUE(fs::exists(tree.path("short")));
}

// The symlink "ld" counts as a directory for hasA, which follows it. An empty name matches no
// kind.
TEST(Tdirectory, EntriesAndTheirKinds) {
    ScratchTree tree("directory-entries");
    tree.file("f");
    tree.directory("d");
    tree.link("ld", tree.path("d"));
    Tdirectory dir = directoryAt(tree.root());
    struct Row {
        const char* name;
        bool file, directory, any;
    } rows[] = {{"f", true, false, true},
                {"d", false, true, true},
                {"ld", false, true, true},
                {"missing", false, false, false},
                {"", false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dir.hasA(row.name, kFileEntry), row.file);
        EXPECT_EQ(dir.hasA(row.name, kDirectoryEntry), row.directory);
        EXPECT_EQ(dir.hasA(row.name, kAnyEntry), row.any);
    }
    // An unset directory holds no entries.
    EXPECT_FALSE(Tdirectory().hasA("f", kAnyEntry));
}

TEST(Tdirectory, SetAndMakeSubdirectories) {
    ScratchTree tree("directory-set");
    tree.directory("a/b");
    tree.file("a/file");
    Tdirectory parent = directoryAt(tree.path("a"));
    Tdirectory child;
    // set(name, parent) accepts only an existing subdirectory. A file or a missing name is
    // refused, and the earlier path is kept.
    EXPECT_TRUE(child.set("b", parent));
    EXPECT_EQ(text(child.fullName()), tree.path("a/b"));
    EXPECT_FALSE(child.set("file", parent));
    EXPECT_FALSE(child.set("missing", parent));
    EXPECT_EQ(text(child.fullName()), tree.path("a/b"));
    EXPECT_FALSE(child.set("b", directoryAt(tree.path("nowhere"))));

    // set(name) without a parent descends from the directory's current path, one level per call.
    Tdirectory walker = directoryAt(tree.root());
    EXPECT_TRUE(walker.set("a"));
    EXPECT_TRUE(walker.set("b"));
    EXPECT_EQ(text(walker.fullName()), tree.path("a/b"));

    Tdirectory copy;
    EXPECT_TRUE(copy.set(parent));
    EXPECT_EQ(text(copy.fullName()), tree.path("a"));
    EXPECT_FALSE(copy.set(directoryAt(tree.path("gone"))));

    Tdirectory made;
    // makeAndSet creates the directory and then names it. An existing directory is accepted, but a
    // file with that name is refused.
    EXPECT_TRUE(made.makeAndSet("new dir", parent));
    EXPECT_TRUE(fs::is_directory(tree.path("a/new dir")));
    EXPECT_EQ(text(made.fullName()), tree.path("a/new dir"));
    EXPECT_TRUE(made.makeAndSet("new dir", parent)) << "an existing directory is taken";
    EXPECT_FALSE(made.makeAndSet("file", parent)) << "a file is in the way";
    // Without a parent, the new directory is made inside the current one.
    EXPECT_TRUE(made.makeAndSet("deeper"));
    EXPECT_EQ(text(made.fullName()), tree.path("a/new dir/deeper"));

    TfilePath path;
    EXPECT_TRUE(made.getPath(path));
    EXPECT_EQ(text(path.fullName()), tree.path("a/new dir/deeper"));
    // getPath signals a missing directory by throwing TfileException, not by returning false.
    EXPECT_THROW(directoryAt(tree.path("gone")).getPath(path), TfileException);
    // As with setFullName, allowInvalid 0 refuses a missing path and keeps the current one.
    EXPECT_TRUE(made.setPath(bytes(tree.root()), 0));
    EXPECT_FALSE(made.setPath(bytes(tree.path("gone")), 0));
    EXPECT_EQ(text(made.fullName()), tree.root());
}

TEST(Tdirectory, NumberOfAgreesWithTheListing) {
    ScratchTree tree("directory-count");
    for (int i = 0; i < 7; ++i)
        tree.file(std::string("f").append(std::to_string(i)));
    for (int i = 0; i < 3; ++i)
        tree.directory(std::string("d").append(std::to_string(i)));
    tree.link("link", tree.path("d0"));
    unsigned long files = 0, dirs = 0, any = 0;
    // is_directory follows the link to d0, so the expected counts are 7 files, 4 directories and
    // 11 entries in all.
    for (const auto& entry : fs::directory_iterator(tree.root())) {
        ++any;
        (fs::is_directory(entry.path()) ? dirs : files) += 1;
    }
    Tdirectory dir = directoryAt(tree.root());
    // The sentinel 99 shows that a failed count leaves the output alone. An empty directory gives
    // 0.
    unsigned long count = 99;
    EXPECT_TRUE(dir.numberOf(count, kFileEntry));
    EXPECT_EQ(count, files);
    EXPECT_TRUE(dir.numberOf(count, kDirectoryEntry));
    EXPECT_EQ(count, dirs);
    EXPECT_TRUE(dir.numberOf(count, kAnyEntry));
    EXPECT_EQ(count, any);
    count = 99;
    EXPECT_FALSE(directoryAt(tree.path("gone")).numberOf(count, kAnyEntry));
    EXPECT_EQ(count, 99u);
    EXPECT_TRUE(directoryAt(tree.path("d1")).numberOf(count, kAnyEntry));
    EXPECT_EQ(count, 0u);
}

TEST(Tdirectory, RemoveChildren) {
    ScratchTree tree("directory-remove");
    tree.file("file");
    tree.directory("empty");
    tree.file("full/x");
    tree.directory("TemporaryItems");
    RecordingReporter reporter;
    Tdirectory dir = directoryAt(tree.root(), &reporter);
    // "TemporaryItems" is refused without any alert, as the empty fAlerts check below shows.
    EXPECT_FALSE(dir.remove("TemporaryItems"));
    EXPECT_TRUE(fs::exists(tree.path("TemporaryItems")));
    EXPECT_TRUE(dir.remove("file"));
    EXPECT_TRUE(dir.remove("empty"));
    EXPECT_FALSE(fs::exists(tree.path("file")));
    EXPECT_FALSE(fs::exists(tree.path("empty")));
    EXPECT_TRUE(reporter.fAlerts.empty());
    // A non-empty directory and a missing name each raise an alert of the form "<kind> error:
    // <message>: <full path>".
    EXPECT_FALSE(dir.remove("full"));
    EXPECT_FALSE(dir.remove("missing"));
    EXPECT_TRUE(dir.remove("full/x")) << "a path below, without links, is inside";
    EXPECT_FALSE(fs::exists(tree.path("full/x")));
    ASSERT_EQ(reporter.fAlerts.size(), 2u);
    EXPECT_EQ(reporter.fAlerts[0],
              "Directory error: " + text(Tstring(TstringId(1680))) + ": " + tree.path("full"));
    EXPECT_EQ(reporter.fAlerts[1],
              "File error: " + text(Tstring(TstringId(1682))) + ": " + tree.path("missing"));
}

namespace {

// The shared counter is incremented on destruction, so tests can see exactly when an owning entity
// deletes its reporter.
class CountingReporter : public TfileErrorReporter {
public:
    explicit CountingReporter(int& destroyed) : fDestroyed(destroyed) {}
    ~CountingReporter() override { ++fDestroyed; }
    void alert(const Tstring&) override {}
    int& fDestroyed;
};

} // namespace

TEST(TfileSystemEntity, CopiesShareTheReporterButNeverOwnIt) {
    int destroyed = 0;
    {
        TfileSystemEntity owner(TfileSystemEntity::kFile, nullptr);
        owner.setErrorReporter(new CountingReporter(destroyed), true);
        owner.setFullName("/a/b", 1);
        owner.disableSet();
        {
            // The copy constructor shares the reporter pointer and copies the name and the disable
            // flag. Destroying the copy leaves the reporter alive, as the count of 0 shows.
            TfileSystemEntity copy(owner);
            EXPECT_EQ(copy.errorReporter(), owner.errorReporter());
            EXPECT_TRUE(copy.setDisabled());
            EXPECT_EQ(text(copy.fullName()), "/a/b");
        }
        EXPECT_EQ(destroyed, 0);
        TfileSystemEntity assigned;
        // Assignment copies the name and the disable flag but keeps the target's own reporter,
        // here null.
        assigned = owner;
        EXPECT_EQ(assigned.errorReporter(), nullptr) << "assignment keeps its own reporter";
        EXPECT_EQ(text(assigned.fullName()), "/a/b");
        EXPECT_TRUE(assigned.setDisabled());
        // Replacing an owned reporter deletes the old one (count 1). The owner's destruction at
        // the end of the block deletes the second (count 2).
        owner.setErrorReporter(new CountingReporter(destroyed), true);
        EXPECT_EQ(destroyed, 1) << "the replaced reporter was owned";
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(TfileSystemEntity, AppendExtension) {
    struct Row {
        const char* text;
        char separator;
        const char* tail;
        const char* result;
    } rows[] = {{"name", '.', "txt", "name.txt"},
                {"name.", '.', "txt", "name.txt"},
                {"name", '.', ".txt", "name.txt"},
                {"name.", '.', ".txt", "name.txt"},
                {"", '/', "x", "/x"},
                {"dir/", '/', "/file", "dir/file"},
                {"a", '.', "", "a."},
                {"a", '.', "..b", "a..b"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        Tstring s(row.text);
        EXPECT_TRUE(TfileSystemEntity::appendExtension(s, row.separator, row.tail));
        EXPECT_EQ(text(s), row.result);
    }
}

TEST(TfileSystemEntity, RunTimeTypes) {
    Tdirectory dir;
    EXPECT_EQ(dir.typeof(), TdirectoryTmeta);
    EXPECT_TRUE(dir.typeof()->isa(TfileSystemEntityTmeta));
    EXPECT_EQ(dir.type(), TfileSystemEntity::kDirectory);
    // construct builds the subclass from its metaclass on the heap, and the caller deletes it.
    TfileSystemEntity* made = TfileSystemEntity::construct(TdirectoryTmeta);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeof(), TdirectoryTmeta);
    EXPECT_NE(made->cast(TdirectoryTmeta), nullptr);
    delete made;
    TfileSystemEntity plain;
    // cast returns null when the object is not of the requested class.
    EXPECT_EQ(plain.cast(TdirectoryTmeta), nullptr);
    EXPECT_EQ(plain.type(), TfileSystemEntity::kFile);
}
