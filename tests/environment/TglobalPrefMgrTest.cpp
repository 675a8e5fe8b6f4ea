// Preference items and their manager: the level rules, the item lists and look-ups, items that
// leave the list when destroyed, the saved file (golden), saving without a directory or on a
// full disk, and that a kill at any moment of a save leaves the old file or the new one whole.
// Every file is written inside a scratch directory.
#include <foundation/environment/TglobalPrefMgr.h>

#include "foundation/platform/atomicFile.h"
#include "tests/testing/captureErrorStream.h"
#include "tests/testing/golden.h"
#include "tests/testing/tempDirectory.h"

#include <foundation/core/TinitBasket.h>
#include <foundation/file/TfileSystemEntity.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace platform = foundation::platform;
using foundation::testing::CaptureErrorStream;
using foundation::testing::golden;
using foundation::testing::TempDirectory;

namespace {

// An item whose command is a fixed text.
class TextItem : public TpreferenceItem {
public:
    // The type defaults to -1, the same item type a plain TpreferenceItem reports, and the name is
    // wrapped in a Tstring before it is handed to setItemName.
    explicit TextItem(std::string command, long type = -1, const char* name = "")
        : fCommand(std::move(command)) {
        setItemType(type);
        Tstring itemName(name);
        setItemName(itemName);
    }
    // Copies by explicit size rather than up to the first NUL, so a command with an embedded NUL
    // reaches the manager whole; the saved file's golden copy fixes what is written of it.
    void commandString(Tstring& out) override { out.set(fCommand.data(), fCommand.size()); }
    // Public so a test can change the command between saves without registering a new item.
    std::string fCommand;
};

// Resets the manager's header and directory around each test; items remove themselves.
class PreferenceFile : public ::testing::Test {
protected:
    // Each test starts with no header and with the manager pointed at the fixture's own scratch
    // directory, so no save touches a real preferences file.
    PreferenceFile() : fDir("prefs") {
        TglobalPrefMgr::setHeader(Tstring());
        fDirectory.setPath(Tstring(fDir.path().string().c_str()), 0);
        TglobalPrefMgr::setDirectory(fDirectory);
    }
    // Puts the manager back to no header, an unset directory and no replacement write function, so
    // a failing or killing writer installed by one test cannot reach the next.
    ~PreferenceFile() override {
        TglobalPrefMgr::setHeader(Tstring());
        Tdirectory unset;
        TglobalPrefMgr::setDirectory(unset);
        platform::setAtomicFileWriteFunction(nullptr);
    }
    std::string file() const { return fDir.file("userPrefs.zsc"); }
    // Names in the directory other than the preferences file and its lock.
    std::vector<std::string> leftovers() const {
        // Anything besides the file and its lock counts as litter, such as a temporary file a save
        // left behind; successful saves are expected to leave this empty.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fDir.path())) {
            std::string name = entry.path().filename().string();
            if (name != "userPrefs.zsc" && name != "userPrefs.zsc.lock")
                names.push_back(name);
        }
        return names;
    }

    TempDirectory fDir;
    Tdirectory fDirectory;
};

} // namespace

// A bare item starts at level 0 with no flags, type -1 and an empty name, and its commandString
// leaves the caller's text as it was.
TEST(TpreferenceItem, DefaultsAndType) {
    TpreferenceItem item;
    EXPECT_EQ(item.level(), kPrefSetLevel0);
    EXPECT_EQ(item.flags(), 0u);
    EXPECT_EQ(item.itemType(), -1);
    EXPECT_TRUE(item.itemName().isEmpty());
    EXPECT_EQ(item.typeof(), TpreferenceItemTmeta);
    Tstring untouched("kept");
    item.commandString(untouched);
    EXPECT_EQ(*untouched, std::string("kept")) << "the base writes nothing";
    std::unique_ptr<TpreferenceItem> made(TpreferenceItem::construct(TpreferenceItemTmeta));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->itemType(), -1);
}

// The rows follow one rule: level 0 is always accepted, a level n from 1 to 4 needs flag bit n-1,
// and any other level is refused. For example, flags 0x7 hold bits 0 to 2 but not bit 3 (0x8), so
// level 4 is refused, while 0xF allows level 3.
TEST(TpreferenceItem, SetLevelFollowsTheFlags) {
    struct Row {
        unsigned long flags;
        int level;
        bool accepted;
    } rows[] = {
        {0x0, 0, true},
        {0x0, 1, false},
        {0x1, 1, true},
        {0x2, 1, false},
        {0x2, 2, true},
        {0x4, 3, true},
        {0x8, 4, true},
        {0x7, 4, false},
        {0xF, 3, true},
        {0xFF, 5, false},
        {0xFF, 32, false},
        {0xFF, -1, false},
        {0x0, -2147483647 - 1, false},
        {0x10, 4, false}, // bit 4 allows nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.flags) + " level " + std::to_string(row.level));
        TpreferenceItem item;
        // Setting all four flag bits first lets level 2 be reached, so every row starts from a
        // known level and a refusal shows up as level 2 remaining. Changing the flags afterwards
        // does not change the level itself.
        item.setFlags(0xF);
        ASSERT_TRUE(item.setLevel(kPrefSetLevel2));
        item.setFlags(row.flags);
        EXPECT_EQ(item.setLevel(static_cast<TprefSetLevel>(row.level)), row.accepted ? 1 : 0);
        EXPECT_EQ(static_cast<int>(item.level()), row.accepted ? row.level : 2)
            << "a refused level leaves the level unchanged";
    }
}

// Counts and indices are taken relative to `before`, since items registered elsewhere in the
// process may already be on the list.
TEST(TglobalPrefMgr, ListsAndLookups) {
    const unsigned before = TglobalPrefMgr::numPrefItems();
    TextItem a("a", 3, "alpha"), b("b", 7, "beta"), c("c", 3, "gamma");
    TglobalPrefMgr::addPrefItem(a);
    TglobalPrefMgr::addPrefItem(b);
    TglobalPrefMgr::addPrefItem(c);
    EXPECT_EQ(TglobalPrefMgr::numPrefItems(), before + 3);
    // Items are indexed in the order they were added; an index at or past the end, up to ~0u,
    // yields nullptr.
    EXPECT_EQ(TglobalPrefMgr::prefItem(before), &a);
    EXPECT_EQ(TglobalPrefMgr::prefItem(before + 2), &c);
    EXPECT_EQ(TglobalPrefMgr::prefItem(before + 3), nullptr);
    EXPECT_EQ(TglobalPrefMgr::prefItem(~0u), nullptr);

    TpreferenceItem* found = nullptr;
    // A type search returns the first item of that type in list order (a, not c). On a miss it
    // returns 0 and also resets `found` to nullptr.
    EXPECT_EQ(TglobalPrefMgr::getPrefItem(3L, found), 1);
    EXPECT_EQ(found, &a) << "the first of that type";
    EXPECT_EQ(TglobalPrefMgr::getPrefItem(7L, found), 1);
    EXPECT_EQ(found, &b);
    EXPECT_EQ(TglobalPrefMgr::getPrefItem(99L, found), 0);
    EXPECT_EQ(found, nullptr);
    Tstring gamma("gamma"), missing("gam");
    EXPECT_EQ(TglobalPrefMgr::getPrefItem(gamma, found), 1);
    EXPECT_EQ(found, &c);
    // Names must match whole: "gam" is only a prefix of "gamma" and is not found.
    EXPECT_EQ(TglobalPrefMgr::getPrefItem(missing, found), 0);
    EXPECT_EQ(found, nullptr);

    {
        TextItem temporary("t", 3, "temporary");
        TglobalPrefMgr::addPrefItem(temporary);
        EXPECT_EQ(TglobalPrefMgr::numPrefItems(), before + 4);
    }
    EXPECT_EQ(TglobalPrefMgr::numPrefItems(), before + 3) << "a destroyed item leaves the list";
}

TEST(TglobalPrefMgr, ItemsLeaveTheListWhenDestroyed) {
    const unsigned before = TglobalPrefMgr::numPrefItems();
    {
        TextItem a("a"), b("b");
        TglobalPrefMgr::addPrefItem(a);
        TglobalPrefMgr::addPrefItem(b);
        // Adding the same item twice makes two entries, and its destruction removes both, so the
        // count returns exactly to `before`.
        TglobalPrefMgr::addPrefItem(a); // registered twice: both entries go
        EXPECT_EQ(TglobalPrefMgr::numPrefItems(), before + 3);
    }
    EXPECT_EQ(TglobalPrefMgr::numPrefItems(), before);
}

namespace {
// The destructor has no other way to report, so the count is kept in a file-level variable.
int theBasketsDeleted = 0;
class CountingBasket : public Tbasket {
public:
    ~CountingBasket() override { ++theBasketsDeleted; }
};
} // namespace

TEST(TglobalPrefMgr, CleanUpDeletesEveryBasketOnce) {
    // Empties any baskets left over from earlier, so the count below only sees this test's two.
    TglobalPrefMgr::cleanUp();
    theBasketsDeleted = 0;
    auto* first = new CountingBasket;
    auto* second = new CountingBasket;
    TglobalPrefMgr::addBasket(*first);
    TglobalPrefMgr::addBasket(*second);
    TglobalPrefMgr::addBasket(*first);
    // `first` was added twice but is deleted once, so cleanUp deletes each distinct basket only
    // one time and then empties its list.
    TglobalPrefMgr::cleanUp();
    EXPECT_EQ(theBasketsDeleted, 2);
    TglobalPrefMgr::cleanUp();
    EXPECT_EQ(theBasketsDeleted, 2) << "the list is empty after a clean-up";
}

TEST_F(PreferenceFile, SavesTheHeaderAndOneLinePerItem) {
    TextItem a("setPref -grid 10", 1, "grid"), b("setPref -units cm", 2, "units");
    TpreferenceItem quiet; // the base writes an empty command: an empty line
    std::string withNul("cut here\0never written", 22);
    TextItem c(withNul, 3, "nul");
    TglobalPrefMgr::addPrefItem(a);
    TglobalPrefMgr::addPrefItem(quiet);
    TglobalPrefMgr::addPrefItem(b);
    TglobalPrefMgr::addPrefItem(c);
    // The header carries a "%s"; header() must return it unchanged, and the golden file records
    // how it appears in the saved text.
    TglobalPrefMgr::setHeader(Tstring("// Quon preferences 100%s\n"));
    EXPECT_EQ(*TglobalPrefMgr::header(), std::string("// Quon preferences 100%s\n"));
    EXPECT_TRUE(TglobalPrefMgr::savePrefs());
    EXPECT_EQ(TempDirectory::read(file()), golden("userPrefs.zsc"));
    EXPECT_TRUE(leftovers().empty());

    // Without a header the items come first; a new save replaces the file.
    TglobalPrefMgr::setHeader(Tstring());
    EXPECT_TRUE(TglobalPrefMgr::savePrefs());
    const std::string text = TempDirectory::read(file());
    // The first 17 characters are "setPref -grid 10" plus its newline, showing that without a
    // header item a's line opens the file.
    EXPECT_EQ(text.substr(0, 17), "setPref -grid 10\n");
}

// A path that already ends in '/' still yields the same file path, which file() builds with a
// single separator.
TEST_F(PreferenceFile, ADirectoryPathEndingInASlashGetsNoSecondOne) {
    Tdirectory withSlash;
    withSlash.setPath(Tstring((fDir.path().string() + "/").c_str()), 0);
    TglobalPrefMgr::setDirectory(withSlash);
    EXPECT_TRUE(TglobalPrefMgr::savePrefs());
    EXPECT_TRUE(fs::exists(file()));
}

// The Tdirectory passed in is destroyed before the save, so the manager must keep its own copy.
TEST_F(PreferenceFile, TheDirectoryIsCopiedWhenSet) {
    {
        Tdirectory shortLived;
        shortLived.setPath(Tstring(fDir.path().string().c_str()), 0);
        TglobalPrefMgr::setDirectory(shortLived);
    }
    EXPECT_TRUE(TglobalPrefMgr::savePrefs());
    EXPECT_TRUE(fs::exists(file()));
}

// With no directory the save fails before writing anything and prints the exact message below.
TEST_F(PreferenceFile, WithoutADirectoryNothingIsWritten) {
    Tdirectory unset;
    TglobalPrefMgr::setDirectory(unset);
    CaptureErrorStream errors;
    EXPECT_FALSE(TglobalPrefMgr::savePrefs());
    EXPECT_EQ(errors.text(), "Error: preferences not saved: no preferences directory\n");

    // A directory that was removed after it was set.
    Tdirectory gone;
    // The directory is removed after it is set, so the save fails while opening the lock file and
    // must not recreate the directory.
    fs::create_directory(fDir.path() / "gone");
    gone.setPath(Tstring(fDir.file("gone").c_str()), 0);
    TglobalPrefMgr::setDirectory(gone);
    fs::remove(fDir.path() / "gone");
    EXPECT_FALSE(TglobalPrefMgr::savePrefs());
    EXPECT_NE(errors.text().find("Error: preferences not saved: cannot open lock file"),
              std::string::npos)
        << errors.text();
    EXPECT_FALSE(fs::exists(fDir.path() / "gone"));
}

namespace {
// Acts like write(2) on a full disk: it fails with errno ENOSPC, whose system text the error
// message is expected to include.
long diskFull(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
// Writes at most 512 bytes a call, and kills the process at call number theWritesBeforeKill
// after writing part of its piece.
long theWritesBeforeKill = 0;
// Returns short counts of at most 512 bytes, so a save can only finish if the caller keeps writing
// until everything is out. The counter is decremented on every call, so a starting value of 98
// lets 97 calls pass and kills the process during the 98th, after half a piece.
long writeInSmallPiecesUntilKilled(int fd, const void* data, size_t size) {
    size_t piece = size < 512 ? size : 512;
    if (--theWritesBeforeKill == 0) {
        (void)!::write(fd, data, piece / 2);
        ::raise(SIGKILL);
    }
    return static_cast<long>(::write(fd, data, piece));
}
// Kills the process on the first write call, after half the data, so the return is never reached.
long writeHalfThenDie(int fd, const void* data, size_t size) {
    (void)!::write(fd, data, size / 2);
    ::raise(SIGKILL);
    return -1;
}
} // namespace

// After a save of "old", every write fails: the save reports failure, the file still holds the old
// text, and the temporary file is removed.
TEST_F(PreferenceFile, AFullDiskLeavesTheOldFile) {
    TextItem a("old");
    TglobalPrefMgr::addPrefItem(a);
    ASSERT_TRUE(TglobalPrefMgr::savePrefs());
    a.fCommand = "new";
    platform::setAtomicFileWriteFunction(diskFull);
    CaptureErrorStream errors;
    EXPECT_FALSE(TglobalPrefMgr::savePrefs());
    EXPECT_EQ(TempDirectory::read(file()), "old\n");
    EXPECT_NE(errors.text().find("cannot write"), std::string::npos) << errors.text();
    EXPECT_NE(errors.text().find("No space left on device"), std::string::npos) << errors.text();
    EXPECT_TRUE(leftovers().empty()) << "the temporary file is removed";
}

TEST_F(PreferenceFile, AWriterKilledHalfWayLeavesTheOldFileAndItsLitterIsCleared) {
    TextItem a(std::string(100000, 'o'));
    TglobalPrefMgr::addPrefItem(a);
    ASSERT_TRUE(TglobalPrefMgr::savePrefs());
    const std::string old = TempDirectory::read(file());
    a.fCommand = std::string(100000, 'n');
    // The save runs in a forked child so that SIGKILL ends only the child; the parent then checks
    // what the child left on disk.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::setAtomicFileWriteFunction(writeHalfThenDie);
        TglobalPrefMgr::savePrefs();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(TempDirectory::read(file()), old);
    // The killed child could not clean up, so exactly one temporary file remains; the next save in
    // the parent must replace the file and remove it.
    EXPECT_EQ(leftovers().size(), 1u) << "the dead writer's temporary file";

    EXPECT_TRUE(TglobalPrefMgr::savePrefs());
    EXPECT_EQ(TempDirectory::read(file()), a.fCommand + "\n");
    EXPECT_TRUE(leftovers().empty()) << "removed by the next save";
}

TEST_F(PreferenceFile, AKillAtAnyMomentLeavesOneWholeVersion) {
    // A child saves two large versions by turns, in small writes, and is killed at its k-th
    // write call; k varies per round, so the kills land at many offsets of first and later saves.
    TextItem a("");
    TglobalPrefMgr::addPrefItem(a);
    const std::string versions[2] = {std::string(300000, 'a'), std::string(200000, 'b')};
    a.fCommand = versions[1];
    // A first whole save makes sure a complete file exists before the first kill.
    ASSERT_TRUE(TglobalPrefMgr::savePrefs());
    for (long round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Round 0 kills during the very first write. Later rounds kill at calls 98, 195, and
            // so on up to 1068, which land both in the middle of a first save and in later saves.
            theWritesBeforeKill = 1 + round * 97;
            platform::setAtomicFileWriteFunction(writeInSmallPiecesUntilKilled);
            // The loop never ends by itself: the child stops only through the kill, or exits with
            // status 1 if a save fails, which the WIFSIGNALED check then reports.
            for (unsigned i = 0;; ++i) {
                a.fCommand = versions[i % 2];
                if (!TglobalPrefMgr::savePrefs())
                    ::_exit(1);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child stopped saving: " << status;
        const std::string text = TempDirectory::read(file());
        // The file must hold exactly one of the two versions with its newline, never a mix or a
        // truncated file.
        EXPECT_TRUE(text == versions[0] + "\n" || text == versions[1] + "\n")
            << "a file of " << text.size() << " bytes";
    }
    // A final save in the parent removes the temporary files left by the twelve killed children.
    EXPECT_TRUE(TglobalPrefMgr::savePrefs());
    EXPECT_TRUE(leftovers().empty());
}

// When the preferences file is a symbolic link, the save writes the target's contents, keeps the
// link itself, and keeps the target's owner-only permissions.
TEST_F(PreferenceFile, ALinkStaysALinkAndPermissionsAreKept) {
    TextItem a("x");
    TglobalPrefMgr::addPrefItem(a);
    fs::create_directory(fDir.path() / "elsewhere");
    const std::string target = fDir.file("elsewhere/prefs.zsc");
    TempDirectory::write(target, "before\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, file());
    EXPECT_TRUE(TglobalPrefMgr::savePrefs());
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(TempDirectory::read(target), "x\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A directory at the file's path makes the save fail with "not a regular file" and leaves the
// directory in place.
TEST_F(PreferenceFile, ADirectoryInThePlaceOfTheFileIsRefused) {
    fs::create_directory(file());
    CaptureErrorStream errors;
    EXPECT_FALSE(TglobalPrefMgr::savePrefs());
    EXPECT_NE(errors.text().find("not a regular file"), std::string::npos) << errors.text();
    EXPECT_TRUE(fs::is_directory(file()));
}
