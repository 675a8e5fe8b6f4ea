// Key files: reading damaged and hand-edited text, canonical writing with escapes, base64 against
// the RFC's vectors, and the save: permissions, links, stale temporary files, a full disk (a real
// small tmpfs when the machine allows mounting, and always through the write seam), kills at
// random points, and concurrent writers.
#include "foundation/platform/keyFile.h"

#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using foundation::platform::decodeBase64;
using foundation::platform::encodeBase64;
using foundation::platform::KeyFile;
using foundation::platform::KeyFileStatus;
using foundation::platform::readKeyFile;
using foundation::platform::setKeyFileWriteFunction;
using foundation::platform::updateKeyFile;
using foundation::testing::TempDirectory;
namespace fs = std::filesystem;

namespace {

// Sets one value in the Settings group and saves; the edit returns true to ask for the save. The
// two modes passed here do not override an existing file's own mode.
bool setValue(const std::string& path, const std::string& name, const std::string& value,
              std::string* error = nullptr) {
    return updateKeyFile(
        path,
        [&](KeyFile& file) {
            file.set("Settings", name, value);
            return true;
        },
        0644, 0755, nullptr, error);
}

// Lists the names containing ".tmp-", the marker that the stale files in these tests carry, to
// find temporary files a save left behind.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

} // namespace

TEST(KeyFile, UnchangedTextIsWrittenBackByteForByte) {
    const std::string text = "# comment\n"
                             "  ; another\n"
                             "\n"
                             "[Settings]\n"
                             "  A =  one two  \r\n"
                             "garbage line\n"
                             "B=\\x\n"
                             "[broken\n"
                             "C=3\n"
                             "[Other]\n"
                             "D=4";
    std::vector<std::string> warnings;
    KeyFile file = KeyFile::parse(text, &warnings);
    // The parsed text is written back unchanged, except for the newline added after the final
    // line.
    EXPECT_EQ(file.serialize(), text + "\n");
    ASSERT_NE(file.find("Settings", "A"), nullptr);
    // Blanks around the name and value and the trailing carriage return are trimmed, so "  A =
    // one two  \r" reads as "one two".
    EXPECT_EQ(*file.find("Settings", "A"), "one two");
    EXPECT_EQ(file.find("Settings", "B"), nullptr);
    EXPECT_EQ(file.find("Settings", "C"), nullptr) << "entries after a broken header are no one's";
    EXPECT_EQ(*file.find("Other", "D"), "4");
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "line 6: no '=' in entry", "line 7: bad \\x escape",
                            "line 8: unreadable group header", "line 9: entry outside a group"}));
}

TEST(KeyFile, DamagedLinesAreSkippedWithAReason) {
    struct Case {
        std::string line;
        const char* warning;
        bool laterInGroup;
    } cases[] = {
        {"novalue", "no '=' in entry", true},
        {"=value", "empty name", true},
        {"A=\\q", "unknown escape", true},
        {"A=trailing\\", "backslash at the end", true},
        {"A=\\x0", "bad \\x escape", true},
        {"A=\\x00", "NUL character", true},
        {std::string("A=x\0y", 5), "NUL character", true},
        {"[no end", "unreadable group header", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = "[Settings]\nGOOD=1\n" + c.line + "\nLATER=2\n";
        std::vector<std::string> warnings;
        KeyFile file = KeyFile::parse(text, &warnings);
        ASSERT_GE(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], std::string("line 3: ") + c.warning);
        // A broken header leaves LATER=2 outside any group, which adds a second warning.
        EXPECT_EQ(warnings.size(), c.laterInGroup ? 1u : 2u);
        EXPECT_EQ(file.find("Settings", "A"), nullptr);
        EXPECT_EQ(*file.find("Settings", "GOOD"), "1");
        EXPECT_EQ(file.find("Settings", "LATER") != nullptr, c.laterInGroup);
        EXPECT_EQ(file.serialize(), text) << "a damaged line is kept as it was";
    }
}

TEST(KeyFile, EveryTextSurvivesWritingAndReading) {
    const std::string cases[] = {"",
                                 " ",
                                 "  lead and trail  ",
                                 "a=b=c",
                                 "\\",
                                 "line\nbreak",
                                 "tab\tcr\r",
                                 "#not a comment",
                                 "[not a group]",
                                 "\x01\x1f\x7f",
                                 "caf\xc3\xa9",
                                 "x\\sy"};
    for (const std::string& name : cases) {
        for (const std::string& value : cases) {
            // Names must not be empty; an entry such as "=value" is rejected as an empty name.
            if (name.empty())
                continue;
            SCOPED_TRACE("name '" + name + "' value '" + value + "'");
            KeyFile file = KeyFile::parse("[Settings]\nOTHER=o\n");
            file.set("Settings", name, value);
            std::vector<std::string> warnings;
            // Each name and value pair must survive writing and reading with no warnings, and its
            // neighbour OTHER must survive too.
            KeyFile back = KeyFile::parse(file.serialize(), &warnings);
            EXPECT_TRUE(warnings.empty());
            ASSERT_NE(back.find("Settings", name), nullptr) << file.serialize();
            EXPECT_EQ(*back.find("Settings", name), value);
            EXPECT_EQ(*back.find("Settings", "OTHER"), "o");
        }
    }
}

TEST(KeyFile, SetChangesTheLastEntryAndAddsToTheRightSection) {
    KeyFile file = KeyFile::parse("# head\n[Settings]\nA=1\nA=2\n\n# next section\n[Other]\nB=1\n");
    EXPECT_EQ(*file.find("Settings", "A"), "2") << "the last entry wins";
    // Only the last A, the one that was read, changes to 3; the earlier A=1 stays.
    file.set("Settings", "A", "3");
    // A new entry goes after the last entry of its group, before the blank line and comment that
    // lead into [Other].
    file.set("Settings", "N", "new");
    // A group that does not exist yet is appended at the end of the text.
    file.set("Fresh", "F", "f");
    EXPECT_EQ(file.serialize(), "# head\n[Settings]\nA=1\nA=3\nN=new\n\n# next section\n[Other]\n"
                                "B=1\n[Fresh]\nF=f\n");
    EXPECT_TRUE(file.remove("Settings", "A"));
    EXPECT_FALSE(file.remove("Settings", "A"));
    EXPECT_EQ(file.find("Settings", "A"), nullptr) << "remove takes every entry of the name";
    EXPECT_EQ(file.entries("Settings"),
              (std::vector<std::pair<std::string, std::string>>{{"N", "new"}}));
}

TEST(KeyFileBase64, MatchesTheStandardVectorsAndRefusesOtherText) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (auto [plain, coded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(encodeBase64(reinterpret_cast<const unsigned char*>(plain), std::strlen(plain)),
                  coded);
        auto back = decodeBase64(coded);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), plain);
    }
    // A fixed seed makes a failure repeatable, and sizes 0 to 299 cover every remainder of the
    // length modulo 3.
    std::mt19937 rng(12345);
    for (int n = 0; n < 300; ++n) {
        std::vector<unsigned char> bytes(static_cast<size_t>(n));
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng());
        auto back = decodeBase64(encodeBase64(bytes.data(), bytes.size()));
        ASSERT_TRUE(back) << "seed 12345, size " << n;
        EXPECT_EQ(*back, bytes) << "seed 12345, size " << n;
    }
    // These include wrong or missing padding, set bits left over in the last character, blanks, a
    // newline, padding alone and data after padding.
    for (const char* bad :
         {"Zg=", "Zg", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "====", "Z===", "Zm9*", "Zg==Zg=="}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decodeBase64(bad));
    }
}

TEST(KeyFileSave, CreatesKeepsPermissionsAndFollowsLinks) {
    TempDirectory dir("keyfile");
    // The directories a and b do not exist yet and are created by the save.
    const std::string path = dir.file("a/b/Settings.ini");
    std::string error;
    ASSERT_TRUE(setValue(path, "A", "1", &error)) << error;
    EXPECT_EQ(TempDirectory::read(path), "[Settings]\nA=1\n");
    // The lock file beside the settings file stays after the save.
    EXPECT_TRUE(fs::exists(path + ".lock"));

    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(setValue(path, "B", "2"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mode set by hand survives the save instead of being reset to 0644.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A settings file kept elsewhere through a link stays a link.
    const std::string link = dir.file("link.ini");
    fs::create_symlink(path, link);
    ASSERT_TRUE(setValue(link, "C", "3"));
    // The save writes through the link to its target and leaves the link itself in place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TempDirectory::read(path), "[Settings]\nA=1\nB=2\nC=3\n");

    // An edit that declines leaves the very same file.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The inode shows whether an edit that returns false left the existing file untouched.
    ino_t inode = st.st_ino;
    ASSERT_TRUE(updateKeyFile(
        path, [](KeyFile&) { return false; }, 0644, 0755, nullptr, nullptr));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);

    // A directory in the way is an error, not a crash.
    EXPECT_FALSE(setValue(dir.file("link.ini/x/Settings.ini"), "A", "1", &error));
    EXPECT_NE(error.find("cannot create directory"), std::string::npos) << error;
}

TEST(KeyFileSave, StaleTemporaryFilesAreRemovedUnderTheLock) {
    TempDirectory dir("keyfile");
    const std::string path = dir.file("Settings.ini");
    // A stale temporary file of this settings file, which the save must remove.
    TempDirectory::write(path + ".tmp-123-deadbeef", "half a file");
    // The temporary file of a different settings file, which must be left alone.
    TempDirectory::write(dir.file("Other.ini.tmp-1-1"), "someone else's");
    ASSERT_TRUE(setValue(path, "A", "1"));
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{"Other.ini.tmp-1-1"});
}

TEST(KeyFileSave, DamagedLinesSurviveASave) {
    TempDirectory dir("keyfile");
    const std::string path = dir.file("Settings.ini");
    // Contains a line with control bytes and no '=', and an unknown escape; both must be written
    // back byte for byte.
    TempDirectory::write(path, "[Settings]\nA=1\n\x01garbage\xff\nB=\\q\n");
    std::vector<std::string> warnings;
    ASSERT_TRUE(updateKeyFile(
        path,
        [](KeyFile& file) {
            file.set("Settings", "C", "3");
            return true;
        },
        0644, 0755, &warnings, nullptr));
    EXPECT_EQ(TempDirectory::read(path), "[Settings]\nA=1\n\x01garbage\xff\nB=\\q\nC=3\n");
    // One warning for the garbage line and one for the bad escape.
    EXPECT_EQ(warnings.size(), 2u);
}

namespace {
// Fails every write with ENOSPC, as a full disk would.
ssize_t diskFull(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
// Writes at most 700 bytes per call, so that a kill often lands in the middle of the data.
ssize_t smallWrites(int fd, const void* data, size_t size) {
    return ::write(fd, data, size < 700 ? size : 700);
}
} // namespace

TEST(KeyFileSave, AFullDiskKeepsTheOldFileAndSaysWhy) {
    TempDirectory dir("keyfile");
    const std::string path = dir.file("Settings.ini");
    ASSERT_TRUE(setValue(path, "A", "old"));
    const std::string before = TempDirectory::read(path);

    // Installs the failing write and keeps the previous function so it can be restored right after
    // the one save.
    auto previous = setKeyFileWriteFunction(diskFull);
    std::string error;
    bool saved = setValue(path, "A", "new", &error);
    setKeyFileWriteFunction(previous == ::write ? nullptr : previous);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_EQ(TempDirectory::read(path), before);
    // The failed save left no temporary file behind.
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(KeyFileSave, ARealFullFileSystemKeepsTheOldFile) {
    TempDirectory dir("keyfile");
    const fs::path mountPoint = dir.path() / "small";
    fs::create_directory(mountPoint);
    // Mounting needs privileges; without them the test is skipped, and diskFull covers the same
    // path.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the write seam covers a full disk";
    // Unmounts on every way out of the test, including a failed assertion; MNT_DETACH detaches the
    // mount even while it is still in use.
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const std::string path = (mountPoint / "Settings.ini").string();
    // About 20000 bytes fit in the 64 KiB file system.
    ASSERT_TRUE(setValue(path, "A", std::string(20000, 'o')));
    const std::string before = TempDirectory::read(path);
    std::string error;
    // A file holding the old value and 60000 more bytes is larger than the whole 64 KiB file
    // system, so the write fails with ENOSPC.
    EXPECT_FALSE(setValue(path, "B", std::string(60000, 'n'), &error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_EQ(TempDirectory::read(path), before);
    EXPECT_TRUE(temporaries(mountPoint).empty());
    // Room again: the next save goes through.
    EXPECT_TRUE(setValue(path, "B", "short", &error)) << error;
}

namespace {
// 200 comma-separated numbers that depend on n, so a file mixing two saves would not match
// payload(COUNT).
std::string payload(long n) {
    std::string p;
    for (int i = 0; i < 200; ++i)
        p += std::to_string(n * 7919 + i) + ',';
    return p;
}
} // namespace

// A child saves in a loop and reports each finished save through a pipe; the parent kills it at
// a random moment. After every kill the file must be one whole save: the old one or the new one.
// The kills are of processes, not of the machine, so what reaches the disk does not matter here:
// the test runs in memory (/dev/shm) when it can, where fsync costs nothing and the run time does
// not depend on how busy the disk is.
TEST(KeyFileSave, KillsAtRandomPointsLeaveTheOldOrTheNewFileWhole) {
    TempDirectory dir("keyfile", fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                              : fs::temp_directory_path());
    const std::string path = dir.file("Settings.ini");
    // COUNT, PAYLOAD and END are written in one save, so all three agreeing shows the file is one
    // whole save.
    auto save = [&](long n) {
        return updateKeyFile(
            path,
            [&](KeyFile& file) {
                file.set("Settings", "COUNT", std::to_string(n));
                file.set("Settings", "PAYLOAD", payload(n));
                file.set("Settings", "END", std::to_string(n));
                return true;
            },
            0644, 0755, nullptr, nullptr);
    };
    ASSERT_TRUE(save(0));
    const unsigned seed = 20261213;
    std::mt19937 rng(seed);
    long confirmed = 0;
    int killedMidway = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", cycle " + std::to_string(cycle));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child starts from confirmed + 1 so save numbers keep rising across cycles, and it
        // leaves through _exit only, so the parent's test state is never run down in the child.
        if (child == 0) {
            ::close(fds[0]);
            setKeyFileWriteFunction(smallWrites);
            for (long n = confirmed + 1;; ++n) {
                if (!save(n))
                    ::_exit(3);
                // Each number is reported only after updateKeyFile has returned true for it.
                if (::write(fds[1], &n, sizeof n) != sizeof n)
                    ::_exit(4);
            }
        }
        ::close(fds[1]);
        // Let 0 to 2 saves finish, then kill somewhere in a later one.
        long n = 0;
        // Each read blocks until the child reports a finished save.
        for (unsigned k = rng() % 3; k > 0; --k)
            if (::read(fds[0], &n, sizeof n) == sizeof n)
                confirmed = n;
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit codes 3 and 4 would mean a save or a report failed before the kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
        // Collects the reports written before the kill; read returns 0 once the dead child's pipe
        // is empty.
        while (::read(fds[0], &n, sizeof n) == sizeof n)
            confirmed = n;
        ::close(fds[0]);

        std::vector<std::string> warnings;
        KeyFile file;
        ASSERT_EQ(readKeyFile(path, file, &warnings, nullptr), KeyFileStatus::ok);
        // warnings[0] is read only when the assertion fails, that is, when the vector is not
        // empty.
        ASSERT_TRUE(warnings.empty()) << warnings[0];
        const std::string* count = file.find("Settings", "COUNT");
        const std::string* end = file.find("Settings", "END");
        const std::string* data = file.find("Settings", "PAYLOAD");
        ASSERT_TRUE(count && end && data);
        const long found = std::stol(*count);
        ASSERT_EQ(*end, *count);
        ASSERT_EQ(*data, payload(found));
        // Only a save that finished its rename before the kill can be visible, and every save
        // that reported back is.
        ASSERT_GE(found, confirmed);
        ASSERT_LE(found, confirmed + 1);
        // Counts the kills that hit a save before its result became visible and left one temporary
        // file behind.
        killedMidway += found == confirmed && temporaries(dir.path()).size() == 1;
        confirmed = found;
    }
    EXPECT_GT(confirmed, 0);
    // Kills inside the writing left temporary files behind, which the next save clears.
    ASSERT_TRUE(save(confirmed + 1));
    EXPECT_TRUE(temporaries(dir.path()).empty());
    // Reports how many kills left a temporary file, so a run shows whether kills landed in the
    // middle of writing.
    RecordProperty("killedWithATemporaryFile", killedMidway);
}
