// The file sink: nothing on disk until the first write, truncation on the first opening and
// appending after a close, dropped output when the file cannot be opened, and its name.
#include <foundation/diagnostics/TdebugOutputFile.h>

#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

using foundation::testing::TempDirectory;

namespace {

class TdebugOutputFileTest : public ::testing::Test {
protected:
    TempDirectory fDir{"debugOutputFile"};
};

} // namespace

TEST_F(TdebugOutputFileTest, OpensOnFirstWriteAndTruncatesAnOldFile) {
    const std::string path = fDir.file("trace.log");
    TempDirectory::write(path, "left over from an earlier run\n");
    TdebugOutputFile out(path.c_str());
    EXPECT_EQ(out.openState(), TdebugOutputFile::kNeverOpened);
    EXPECT_EQ(TempDirectory::read(path), "left over from an earlier run\n");

    out.beginSection("block %d", 1);
    out.print("line\n");
    out.endSection();
    EXPECT_EQ(out.openState(), TdebugOutputFile::kOpen);
    // Every write is flushed, so the file holds the text while the sink is still open.
    EXPECT_EQ(TempDirectory::read(path), "block 1\n{\n   line\n}\n");
}

TEST_F(TdebugOutputFileTest, NothingIsCreatedUntilSomethingIsWritten) {
    const std::string path = fDir.file("unused.log");
    {
        TdebugOutputFile out(path.c_str());
        out.close(); // closing a sink that was never opened changes nothing
        EXPECT_EQ(out.openState(), TdebugOutputFile::kNeverOpened);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TdebugOutputFileTest, ReopeningAfterCloseAppends) {
    const std::string path = fDir.file("append.log");
    TdebugOutputFile out(path.c_str());
    out.print("first\n");
    out.close();
    EXPECT_EQ(out.openState(), TdebugOutputFile::kClosed);
    EXPECT_EQ(TempDirectory::read(path), "first\n");

    // A write while closed reopens for appending.
    out.print("second\n");
    EXPECT_EQ(out.openState(), TdebugOutputFile::kOpen);
    out.close();

    // So does an explicit open; opening an open sink does nothing.
    EXPECT_EQ(out.open(), 0);
    EXPECT_EQ(out.open(), 0);
    out.printMark("x");
    EXPECT_EQ(TempDirectory::read(path),
              "first\nsecond\n" + std::string(38, '=') + " x " + std::string(38, '=') + "\n");
}

TEST_F(TdebugOutputFileTest, AFileThatCannotBeOpenedDropsTheOutput) {
    const std::string path = fDir.file("no/such/directory/trace.log");
    TdebugOutputFile out(path.c_str());
    out.print("lost %d\n", 1);
    EXPECT_EQ(out.openState(), TdebugOutputFile::kNeverOpened);
    EXPECT_EQ(out.open(), -1);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Every write tries again: once the directory exists the next write opens the file.
    std::filesystem::create_directories(fDir.file("no/such/directory"));
    out.print("kept\n");
    EXPECT_EQ(out.openState(), TdebugOutputFile::kOpen);
    EXPECT_EQ(TempDirectory::read(path), "kept\n");

    TdebugOutputFile nameless(nullptr);
    nameless.print("dropped\n");
    EXPECT_EQ(nameless.open(), -1);
    EXPECT_EQ(nameless.openState(), TdebugOutputFile::kNeverOpened);
}

TEST_F(TdebugOutputFileTest, GetNameGivesTheFileNameCutToTheNameBuffer) {
    TdebugOutputFile shortName("trace.log");
    char name[TdebugOutput::kNameCapacity + 8];
    std::fill(std::begin(name), std::end(name), '#');
    shortName.getName(name);
    EXPECT_STREQ(name, "trace.log");

    const std::string longPath = "/a/rather/long/directory/path/for/traces/trace.log";
    TdebugOutputFile longName(longPath.c_str());
    std::fill(std::begin(name), std::end(name), '#');
    longName.getName(name);
    EXPECT_EQ(std::string(name), longPath.substr(0, TdebugOutput::kNameCapacity - 1));
    EXPECT_EQ(name[TdebugOutput::kNameCapacity], '#') << "wrote past the name buffer";
    EXPECT_EQ(std::string(longName.fileName()), longPath);

    // The name is the sink's own copy.
    std::string transient = "copied.log";
    TdebugOutputFile copied(transient.c_str());
    transient.assign("overwritten");
    EXPECT_STREQ(copied.fileName(), "copied.log");
}

TEST_F(TdebugOutputFileTest, DestructorClosesAndLaterSinksTruncate) {
    const std::string path = fDir.file("twice.log");
    {
        TdebugOutputFile out(path.c_str(), 8);
        out.print("%s\n", "cut to the buffer"); // a message keeps bufferSize - 1 characters
    }
    EXPECT_EQ(TempDirectory::read(path), "cut to ");
    {
        TdebugOutputFile again(path.c_str());
        again.printError("new");
    }
    EXPECT_EQ(TempDirectory::read(path), "ERR: new");
}

TEST_F(TdebugOutputFileTest, TwoSinksOnOneFileUnderTwoSpellingsKeepEachOthersText) {
    // The second sink must not truncate what the first wrote, and the first must not write over
    // the second's text from its own old position: both append.
    std::filesystem::create_directory(fDir.file("sub"));
    const std::string path = fDir.file("shared.log");
    TempDirectory::write(path, "left over from an earlier run\n");
    const std::string spellings[] = {fDir.file("sub") + "/../shared.log",
                                     fDir.path().string() + "/./shared.log", fDir.file("link.log")};
    std::filesystem::create_symlink(path, fDir.file("link.log"));
    for (const std::string& other : spellings) {
        SCOPED_TRACE(other);
        {
            TdebugOutputFile first(path.c_str());
            first.print("one\n");
            TdebugOutputFile second(other.c_str());
            second.print("two\n");
            first.print("three\n");
            second.print("four\n");
        }
        EXPECT_EQ(TempDirectory::read(path), "one\ntwo\nthree\nfour\n");
    }
    // A sink whose file another sink only names, without having opened it, starts afresh.
    TdebugOutputFile idle(path.c_str());
    {
        TdebugOutputFile fresh(spellings[1].c_str());
        fresh.print("fresh\n");
    }
    EXPECT_EQ(TempDirectory::read(path), "fresh\n");
}
