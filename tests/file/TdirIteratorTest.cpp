// Tests of TdirIterator: the entries and their kinds against std::filesystem's listing (links to
// directories, broken links, pipes, hostile names), the file-only and directory-only steps,
// positions and rewinding, and directories that cannot be read.
#include <foundation/file/TdirIterator.h>
#include <foundation/file/TfileSystemEntity.h>

#include "tests/file/pathTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using foundation::platform::FileOperation;
using foundation::testing::bytes;
using foundation::testing::InjectedFaults;
using foundation::testing::ScratchTree;
using foundation::testing::text;

namespace {

// Every entry (name -> is a directory, links followed) as std::filesystem sees it, with "."
// and "..", which the iterator delivers too.
std::map<std::string, bool> referenceListing(const std::string& dir) {
    // The map starts with "." and ".." as directories because std::filesystem::directory_iterator
    // never yields them, while the iterator does. A std::map also orders the names, so the
    // comparison does not depend on the order in which the directory returns its entries.
    std::map<std::string, bool> out{{".", true}, {"..", true}};
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The error_code form of is_directory follows links and yields false instead of throwing.
        // So "broken", "loop", "toPlain" and the pipe count as non-directories, and "toSub" counts
        // as a directory.
        std::error_code ignored;
        out[entry.path().filename().string()] = fs::is_directory(entry.path(), ignored);
    }
    return out;
}

// Drains the iterator from wherever it stands and leaves it done. Each entry is checked to be
// exactly one kind, and a name that comes back a second time fails the test.
std::map<std::string, bool> walk(TdirIterator& it) {
    std::map<std::string, bool> out;
    for (; !it.isDone(); it.next()) {
        // While an entry is current it must be a directory or a file, never both or neither; this
        // is how pipes and broken links are put on the file side.
        EXPECT_EQ(it.isDir(), !it.isFile());
        // emplace reports false in .second when the name is already in the map, which is how a
        // repeated entry is caught.
        EXPECT_TRUE(out.emplace(text(it.name()), it.isDir()).second) << "listed twice";
    }
    return out;
}

// Fills a tree with names holding a space, a line feed, bytes that are not UTF-8 and 255 repeated
// bytes. It adds two directories, links to a directory, to a file, to a missing target and to
// themselves, and a FIFO.
void fillMixedTree(const ScratchTree& tree) {
    tree.file("plain");
    tree.file("with space");
    tree.file("line\nfeed");
    tree.file("\x80\xff not utf-8");
    tree.file(std::string(255, 'n'));
    tree.directory("sub");
    tree.directory("sub dir");
    tree.link("toSub", tree.path("sub"));
    tree.link("toPlain", tree.path("plain"));
    tree.link("broken", tree.path("missing"));
    // "loop" points at its own path, so following it never ends; the reference therefore sees it
    // as a non-directory.
    tree.link("loop", tree.path("loop"));
    ::mkfifo(tree.path("pipe").c_str(), 0600);
}

} // namespace

TEST(TdirIterator, ListsWhatTheFileSystemLists) {
    ScratchTree tree("iterator-list");
    fillMixedTree(tree);
    TdirIterator it(bytes(tree.root()));
    // A freshly built iterator already stands on its first entry, so no next() is needed before
    // the first read.
    EXPECT_FALSE(it.isDone());
    EXPECT_EQ(walk(it), referenceListing(tree.root()));
    EXPECT_TRUE(it.isDone());
    // Once done, the name is empty and both isDir and isFile are false. The isDir == !isFile rule
    // in walk therefore holds only while an entry is current.
    EXPECT_TRUE(it.name().isEmpty());
    EXPECT_FALSE(it.isDir());
    EXPECT_FALSE(it.isFile());
    it.next(); // nothing once done
    EXPECT_TRUE(it.isDone());
}

TEST(TdirIterator, NextFileAndNextDirSkipTheOtherKind) {
    ScratchTree tree("iterator-kinds");
    fillMixedTree(tree);
    std::map<std::string, bool> expected = referenceListing(tree.root());
    // The same check runs twice: once stepping with nextFile and expecting only files, once with
    // nextDir and expecting only directories.
    for (bool directories : {false, true}) {
        SCOPED_TRACE(directories ? "directories" : "files");
        std::map<std::string, bool> want;
        // want keeps only the reference entries of the kind being tested; for directories that
        // includes ".", ".." and "toSub".
        for (const auto& [name, isDir] : expected)
            if (isDir == directories)
                want[name] = isDir;
        std::map<std::string, bool> got;
        // Built from a TfilePath rather than raw bytes, to cover that constructor as well.
        TdirIterator it{TfilePath(tree.root().c_str())};
        // The constructor stops on the first entry whatever its kind. One step is taken only when
        // that entry is of the other kind, and it must skip ahead to a matching entry rather than
        // stay put.
        if (!it.isDone() && it.isDir() != directories)
            directories ? it.nextDir() : it.nextFile();
        for (; !it.isDone(); directories ? it.nextDir() : it.nextFile()) {
            EXPECT_EQ(it.isDir(), directories);
            got[text(it.name())] = it.isDir();
        }
        EXPECT_EQ(got, want);
    }
}

TEST(TdirIterator, NamesPathsAndItems) {
    ScratchTree tree("iterator-names");
    tree.file("only");
    // Each directory is given both without and with a trailing slash. dirName must echo the text
    // exactly as given, while fullName of the entry must not double the separator.
    for (const std::string& given : {tree.root(), tree.root() + "/"}) {
        SCOPED_TRACE(given);
        TdirIterator it(bytes(given));
        EXPECT_EQ(text(it.dirName()), given);
        // The first entry may be "." or "..", so nextFile is used to reach "only", the single file
        // in the tree.
        if (it.name() != Tstring("only"))
            it.nextFile();
        ASSERT_FALSE(it.isDone());
        EXPECT_EQ(text(it.fullName()), tree.path("only"));
        // nameLength counts the bytes of the current name: "only" has 4.
        EXPECT_EQ(it.nameLength(), 4u);
        // item() builds an entity for the current entry, with the same full name as the iterator
        // reports.
        EXPECT_EQ(text(it.item().fullName()), tree.path("only"));
        EXPECT_TRUE(it.item().isValid());
    }
}

TEST(TdirIterator, PositionsCountDeliveredEntries) {
    ScratchTree tree("iterator-position");
    for (int i = 0; i < 20; ++i)
        tree.file(std::string("f").append(std::to_string(i)));
    TdirIterator it{TdirectoryPath(tree.root().c_str())};
    std::vector<std::string> order;
    // position() is zero-based and index() is one-based for the current entry: on the first entry
    // they are 0 and 1.
    for (; !it.isDone(); it.next()) {
        EXPECT_EQ(it.position(), static_cast<long>(order.size()));
        EXPECT_EQ(it.index(), order.size() + 1);
        order.push_back(text(it.name()));
    }
    // 22 entries are 20 files plus "." and "..".
    ASSERT_EQ(order.size(), 22u);
    // Once done, position() equals the number of entries delivered (22). index() stays at the last
    // one-based index, 22, and does not move on to 23.
    EXPECT_EQ(it.position(), 22);
    EXPECT_EQ(it.index(), 22u);
    // Seeking to k must land on the k-th entry of the first walk, so the order is stable between a
    // walk and a later seek; 21 is the last entry.
    for (long k : {0L, 1L, 7L, 21L}) {
        SCOPED_TRACE(k);
        it.setPosition(k);
        ASSERT_FALSE(it.isDone());
        EXPECT_EQ(it.position(), k);
        EXPECT_EQ(text(it.name()), order[static_cast<size_t>(k)]);
    }
    // Seeking to the entry count, one past the last entry, leaves the iterator done.
    it.setPosition(22);
    EXPECT_TRUE(it.isDone());
    // A negative position clamps to the first entry rather than failing.
    it.setPosition(-5);
    EXPECT_EQ(text(it.name()), order[0]);
    it.next();
    it.next();
    // Two steps forward and then a rewind bring the position back to 0 and the name back to the
    // first one.
    it.rewind();
    EXPECT_EQ(it.position(), 0);
    EXPECT_EQ(text(it.name()), order[0]);

    // Rewinding sees the directory as it is now.
    tree.file("late");
    std::map<std::string, bool> seen;
    // rewind rereads the directory, so "late", created after the first walk, is delivered.
    for (it.rewind(); !it.isDone(); it.next())
        seen[text(it.name())] = it.isDir();
    EXPECT_EQ(seen.count("late"), 1u);
}

TEST(TdirIterator, UnreadableDirectoriesAreDoneAtOnce) {
    ScratchTree tree("iterator-unreadable");
    std::string file = tree.file("file");
    // A default-built iterator has no directory. Every step, rewind and seek on it is harmless,
    // leaves it done and keeps its position at 0.
    TdirIterator nothing;
    EXPECT_TRUE(nothing.isDone());
    nothing.next();
    nothing.nextFile();
    nothing.rewind();
    nothing.setPosition(3);
    EXPECT_TRUE(nothing.isDone());
    EXPECT_EQ(nothing.position(), 0);

    // None of these can be opened as a directory: a missing path, a regular file, empty text, the
    // root followed by a NUL byte and "x" (the two-byte std::string constructor keeps the NUL),
    // and a 5000-byte name.
    const std::string rows[] = {tree.path("missing"), file, "", tree.root() + std::string("\0x", 2),
                                tree.path(std::string(5000, 'x'))};
    for (const std::string& row : rows) {
        // The trace is cut to 80 bytes so the 5000-byte row stays readable.
        SCOPED_TRACE(row.substr(0, 80));
        TdirIterator it(bytes(row));
        EXPECT_TRUE(it.isDone());
        // index() is 0 when no entry has been delivered.
        EXPECT_EQ(it.index(), 0u);
    }
    {
        // The fault callback returns EACCES only for opening this exact directory and 0, meaning
        // no fault, for everything else. An existing directory must therefore come out done at
        // once. The fault lasts only for this block.
        InjectedFaults faults([&](FileOperation op, const std::string& path) {
            return op == FileOperation::openDirectory && path == tree.root() ? EACCES : 0;
        });
        TdirIterator it(bytes(tree.root()));
        EXPECT_TRUE(it.isDone());
    }
    // reset reuses the iterator for another directory.
    TdirIterator it(bytes(tree.path("missing")));
    // reset with a path starts over on that directory even though the first one was missing.
    // reset() with no argument empties the iterator, and a TdirectoryPath that names a file leaves
    // it done.
    it.reset(TfilePath(tree.root().c_str()));
    EXPECT_FALSE(it.isDone());
    it.reset();
    EXPECT_TRUE(it.isDone());
    it.reset(bytes(tree.root()));
    EXPECT_FALSE(it.isDone());
    it.reset(TdirectoryPath(file.c_str()));
    EXPECT_TRUE(it.isDone());
}

TEST(TdirIterator, WalksADirectoryEntity) {
    ScratchTree tree("iterator-entity");
    tree.file("a");
    tree.directory("b");
    Tdirectory dir;
    // The directory entity has to be given the tree's root before an iterator can walk it.
    ASSERT_TRUE(dir.setFullName(bytes(tree.root()), 0));
    TdirIterator it(dir);
    EXPECT_EQ(walk(it), referenceListing(tree.root()));
    Tdirectory unset;
    // An entity that was never given a name yields an iterator that is done at once.
    TdirIterator none(unset);
    EXPECT_TRUE(none.isDone());
    // reset(dir) reopens the same directory after walk drained it.
    it.reset(dir);
    EXPECT_FALSE(it.isDone());
}

TEST(TdirIterator, KeptNamesSurviveLaterSteps) {
    ScratchTree tree("iterator-kept");
    for (int i = 0; i < 10; ++i)
        tree.file(std::string("name").append(std::to_string(i)));
    std::vector<Tstring> kept;
    // Each name is copied out while the iterator keeps stepping, and the iterator itself is
    // destroyed at the end of the loop.
    for (TdirIterator it(bytes(tree.root())); !it.isDone(); it.next())
        kept.push_back(it.name());
    std::map<std::string, bool> names;
    for (const Tstring& name : kept)
        names[text(name)] = true;
    // 12 distinct names are the 10 files plus "." and "..". Fewer would mean kept names were
    // changed by later steps or by the iterator's destruction.
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(names.count("name9"), 1u);
}
