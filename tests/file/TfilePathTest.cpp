// Tests of TfilePath, TfilePathList and TsearchPath: variable expansion, full paths against
// std::filesystem's canonical forms, failures and their statuses, hostile names (spaces, quotes,
// line feeds, bytes that are not UTF-8, 4096-byte components, link loops, NUL bytes), push and
// pop, equality by name and by identity, wildcard lists against a directory listing matched by
// fnmatch(3), and search paths.
#include <foundation/container/TstringArray.h>
#include <foundation/environment/TQuonRegNT.h>
#include <foundation/file/TdirIterator.h>
#include <foundation/file/TfilePath.h>
#include <foundation/file/TsearchPath.h>

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/platform/messageBox.h"
#include "foundation/platform/userEnvironment.h"
#include "tests/file/pathTestSupport.h"
#include "tests/testing/settingsSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fnmatch.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using foundation::platform::FileOperation;
using foundation::testing::bytes;
using foundation::testing::InjectedFaults;
using foundation::testing::ScopedVariable;
using foundation::testing::ScratchTree;
using foundation::testing::SettingsSandbox;
using foundation::testing::text;

namespace {

// The current directory, which relative paths are expected to be prefixed with.
std::string cwd() {
    return fs::current_path().string();
}

// The status that setPath without allowInvalid throws for `path`, or -1 when it does not throw.
int refusalStatus(const Tstring& path) {
    // Only TfileException is caught. Any other exception goes on to the test, and a path that is
    // accepted returns -1.
    TfilePath p;
    try {
        p.setPath(path, 0);
    } catch (const TfileException& e) {
        // A refused setPath must leave the path empty, not half-set.
        EXPECT_TRUE(p.isEmpty()) << "a refused path is cleared";
        return e.status();
    }
    return -1;
}

// std::filesystem's weakly canonical form without a trailing separator: the reference for full
// paths of trees without links.
std::string reference(const std::string& path) {
    // absolute adds the current directory. weakly_canonical then resolves the longest existing
    // prefix through links and normalises the missing rest by text. It can keep a trailing
    // separator (for example after a final "." or empty part), which is stripped here; "/" alone
    // is kept by the size > 1 test.
    std::string out = fs::weakly_canonical(fs::absolute(path)).string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

TEST(TfilePath, EmptyTextIsTheEmptyPath) {
    EXPECT_TRUE(TfilePath().isEmpty());
    EXPECT_TRUE(TfilePath("").isEmpty());
    // A null character pointer gives the empty path rather than a crash.
    EXPECT_TRUE(TfilePath(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_FALSE(TfilePath().isValid());
    // Empty text is refused with status 4, the same status the error-number table gives ENOENT.
    EXPECT_EQ(refusalStatus(Tstring()), 4);
}

TEST(TfilePath, ExistingPathsAreResolvedAsCanonical) {
    ScratchTree tree("path-canonical");
    tree.file("a/b/file.txt");
    tree.directory("a/c");
    tree.link("a/toB", tree.path("a/b"));
    // The rows cover ".", "..", a doubled separator, a trailing slash, a path through the link
    // "toB", and ".." after that link. Since a/toB is a/b, "a/toB/../c" resolves to a/c. The last
    // row climbs above "a" and back.
    const char* rows[] = {"a/b/file.txt",   "a/./b/../b/file.txt", "a//c/",
                          "a/toB/file.txt", "a/toB/../c",          "a/b/../../a"};
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        std::string path = tree.path(row);
        TfilePath p(path.c_str());
        // fs::canonical resolves links before applying "..", so the expected text is the physical
        // path.
        EXPECT_EQ(text(p.fullName()), fs::canonical(path).string());
        EXPECT_TRUE(p.isValid());
        // Every row exists, so the strict setPath (allowInvalid 0) must accept it too.
        EXPECT_NO_THROW(TfilePath().setPath(path.c_str(), 0));
    }
}

TEST(TfilePath, RelativePathsAreMadeAbsolute) {
    ScratchTree tree("path-relative");
    tree.file("d/f");
    // The relative rows below resolve against the tree's root while this object lives.
    foundation::testing::ChangeDirectory here(tree.root());
    EXPECT_EQ(text(TfilePath("d/f").fullName()), tree.path("d/f"));
    // The missing tail is kept after normalising: "./d/../d/missing" becomes d/missing even though
    // "missing" does not exist.
    EXPECT_EQ(text(TfilePath("./d/../d/missing").fullName()), tree.path("d/missing"));
    // "." gives the root itself, with no trailing slash.
    EXPECT_EQ(text(TfilePath(".").fullName()), tree.root());
}

TEST(TfilePath, MissingPathsMatchWeaklyCanonicalForm) {
    // Random spellings over a small tree, with missing names and ".." anywhere; fixed seed.
    ScratchTree tree("path-weak");
    tree.file("a/b/f");
    tree.directory("a/c/d");
    tree.directory("x y");
    // "" produces doubled separators, "f" is a file so any name below it is missing, and "x y" has
    // a space.
    const char* parts[] = {"a", "b", "c", "d", "f", "..", ".", "", "missing", "x y", "zz"};
    // The fixed seed is printed in every trace, so a failing spelling can be replayed.
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    for (int i = 0; i < 500; ++i) {
        std::string relative;
        // Each spelling has 1 to 7 components joined by "/".
        int n = 1 + static_cast<int>(random() % 7);
        for (int k = 0; k < n; ++k) {
            if (k)
                relative += '/';
            relative += parts[random() % std::size(parts)];
        }
        std::string path = tree.path(relative);
        SCOPED_TRACE(
            std::string("seed ").append(std::to_string(seed)).append(" path ").append(path));
        TfilePath p(path.c_str());
        std::string expected = reference(path);
        // A name under a file has no weakly canonical form of its own in std::filesystem when
        // ".." follows it; both sides agree everywhere else.
        EXPECT_EQ(text(p.fullName()), expected);
        // The path is valid exactly when its reference form exists on disk.
        EXPECT_EQ(p.isValid(), fs::exists(expected));
    }
}

TEST(TfilePath, VariablesExpandFromTheProcessEnvironment) {
    ScratchTree tree("path-variables");
    tree.directory("home/sub");
    {
        // HOME points into the tree for this block only.
        ScopedVariable home("HOME", tree.path("home").c_str());
        EXPECT_EQ(text(TfilePath("$HOME/sub").fullName()), tree.path("home/sub"));
        EXPECT_EQ(text(TfilePath("$HOME").fullName()), tree.path("home"));
        // "$HOME" after the leading "/" is still the first character of a component, so it
        // expands. The "/" before the absolute value collapses into "/tree/home/sub/x".
        EXPECT_EQ(text(TfilePath("/$HOME/sub/x").fullName()), tree.path("home/sub/x"));
    }
    {
        // A null value unsets HOME for this block.
        ScopedVariable home("HOME", nullptr);
        // An unset variable stays as literal text. Alone it is a relative name, so it gets the
        // current directory in front.
        EXPECT_EQ(text(TfilePath("/$HOME/x").fullName()), "/$HOME/x");
        EXPECT_EQ(text(TfilePath("$HOME").fullName()), cwd() + "/$HOME");
    }
    {
        // Only a component's first character introduces a variable; "$" alone stays.
        ScopedVariable v("FOUNDATION_PATH_TEST", "value");
        // In "a$FOUNDATION_PATH_TEST" the "$" is not the component's first character, and a lone
        // "$" names no variable, so the whole text is kept.
        EXPECT_EQ(text(TfilePath("/a$FOUNDATION_PATH_TEST/$/b").fullName()),
                  "/a$FOUNDATION_PATH_TEST/$/b");
        EXPECT_EQ(text(TfilePath("/p/$FOUNDATION_PATH_TEST/q").fullName()), "/p/value/q");
    }
    {
        // A value with separators and ".." is normalised like the rest of the path.
        ScopedVariable v("FOUNDATION_PATH_TEST", (tree.root() + "/home/../home/sub/").c_str());
        // Trace: "<root>/home/../home/sub/" + "/../sub" normalises to "<root>/home/sub/../sub",
        // then to "<root>/home/sub".
        EXPECT_EQ(text(TfilePath("$FOUNDATION_PATH_TEST/../sub").fullName()),
                  tree.path("home/sub"));
    }
}

TEST(TfilePath, VariablesSetToNothingDropOut) {
    // A variable set to the empty text takes its component away: the rest of a relative path
    // stays relative (it must not become absolute at the root).
    ScopedVariable empty("FOUNDATION_PATH_EMPTY", "");
    struct Case {
        const char* given;
        std::string expected;
    };
    // An absolute path keeps its root when the variable drops out: "/$FOUNDATION_PATH_EMPTY" gives
    // "/". The variable alone gives empty text, not the current directory.
    const Case cases[] = {
        {"$FOUNDATION_PATH_EMPTY/x", cwd() + "/x"},
        {"$FOUNDATION_PATH_EMPTY/$FOUNDATION_PATH_EMPTY/x/y", cwd() + "/x/y"},
        {"a/$FOUNDATION_PATH_EMPTY/b", cwd() + "/a/b"},
        {"/$FOUNDATION_PATH_EMPTY/x", "/x"},
        {"/$FOUNDATION_PATH_EMPTY", "/"},
        {"$FOUNDATION_PATH_EMPTY", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(text(TfilePath(c.given).fullName()), c.expected);
    }
    // Since the variable alone expands to nothing, the strict setPath refuses it with status 4, as
    // it does empty text.
    EXPECT_EQ(refusalStatus("$FOUNDATION_PATH_EMPTY"), 4);
}

TEST(TfilePath, EscapedComponentsAreTakenAsWritten) {
    ScopedVariable home("HOME", "/somewhere/else");
    struct Case {
        const char* given;
        const char* escaped;
        std::string named; // the path the escaped text gives
    };
    // escape doubles a "$" only at the start of a component: "/a$HOME/$" changes only its lone
    // final "$". Reading the escaped text turns a leading "$$" back into one literal "$". So
    // "/x/$$$y" reads as "$" followed by the literal "$y", which is "/x/$$y".
    const Case cases[] = {
        {"/x/$HOME", "/x/$$HOME", "/x/$HOME"},         {"$HOME/a", "$$HOME/a", cwd() + "/$HOME/a"},
        {"/a$HOME/$", "/a$HOME/$$", "/a$HOME/$"},      {"/x/$$y", "/x/$$$y", "/x/$$y"},
        {"/plain/path", "/plain/path", "/plain/path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(text(TfilePath::escape(c.given)), c.escaped);
        EXPECT_EQ(text(TfilePath(TfilePath::escape(c.given)).fullName()), c.named);
    }
    // Escaping empty text gives empty text.
    EXPECT_TRUE(TfilePath::escape(Tstring()).isEmpty());
    // A leading "$$" is read as a literal "$", so HOME's value is not used.
    EXPECT_EQ(text(TfilePath("/x/$$HOME").fullName()), "/x/$HOME");
}

TEST(TfilePath, NamesReadFromTheDiskAreNotExpanded) {
    // Entries whose names look like variables, with those variables set to other places: every
    // way a name comes back from the disk gives that entry, not the variable's value.
    ScratchTree tree("path-dollar-names");
    tree.directory("elsewhere");
    ScopedVariable home("HOME", tree.path("elsewhere").c_str());
    ScopedVariable other("FOUNDATION_PATH_TEST", tree.path("elsewhere").c_str());
    tree.file("$HOME");
    // "$FOUNDATION_PATH_TEST" becomes a directory holding "inner", so the second "$" entry is a
    // directory.
    tree.file("$FOUNDATION_PATH_TEST/inner");
    const TfilePath root(tree.root().c_str());

    std::set<std::string> items;
    // Only entries whose names start with "$" are kept. Their full names must point into the tree,
    // not to "elsewhere".
    for (TdirIterator it(root); !it.isDone(); it.next())
        if (it.name()[0] == '$')
            items.insert(text(it.item().fullName()));
    EXPECT_EQ(items,
              (std::set<std::string>{tree.path("$HOME"), tree.path("$FOUNDATION_PATH_TEST")}));

    TfilePath pushed(root);
    // A component pushed onto an existing path is taken literally and not expanded.
    pushed.push("$HOME", 0);
    EXPECT_EQ(text(pushed.fullName()), tree.path("$HOME"));
    // The stored path is not expanded again by a later push.
    TfilePath deeper(root);
    deeper.push("$FOUNDATION_PATH_TEST", 0);
    deeper.push("inner", 0);
    EXPECT_EQ(text(deeper.fullName()), tree.path("$FOUNDATION_PATH_TEST/inner"));

    // findFile looks in the root for the literal name "$HOME".
    TsearchPath search;
    search.addLast(root);
    TfilePath found;
    ASSERT_TRUE(search.findFile("$HOME", found));
    EXPECT_EQ(text(found.fullName()), tree.path("$HOME"));

    TfilePathList listed;
    // The pattern starts a component with "$" but must be matched literally against the listing,
    // and it catches both "$" entries.
    listed.addByPattern(bytes(tree.path("$*")));
    std::set<std::string> matches;
    for (const TfilePath& match : listed)
        matches.insert(text(match.fullName()));
    EXPECT_EQ(matches,
              (std::set<std::string>{tree.path("$HOME"), tree.path("$FOUNDATION_PATH_TEST")}));
}

TEST(TfilePath, RefusalsCarryTheStatusOfTheErrorNumber) {
    ScratchTree tree("path-refusal");
    tree.file("file");
    tree.link("loop1", tree.path("loop2"));
    tree.link("loop2", tree.path("loop1"));
    struct Row {
        std::string path;
        int status;
    } rows[] = {
        {tree.path("missing"), 4},              // ENOENT
        {tree.path("missing/deeper"), 4},       // ENOENT
        {tree.path("file/below"), 5},           // ENOTDIR
        {tree.path("loop1"), 9},                // ELOOP
        {tree.path(std::string(4096, 'n')), 9}, // ENAMETOOLONG
    };
    // The trace is cut to 200 bytes so the 4096-byte row stays readable.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.substr(0, 200));
        EXPECT_EQ(refusalStatus(bytes(row.path)), row.status);
    }
    // A refused setPath on a path that held something clears it.
    TfilePath held(tree.path("file").c_str());
    EXPECT_THROW(held.setPath(tree.path("missing").c_str(), 0), TfileException);
    EXPECT_TRUE(held.isEmpty());
}

TEST(TfileException, StatusTableThroughTheFileSystem) {
    // Every row of the error-number table, raised by a resolution that fails with it.
    struct Row {
        int error;
        int status;
    } rows[] = {{EPERM, 0}, {EACCES, 0},  {EINTR, 1},  {EMLINK, 3}, {ENOENT, 4},
                {EXDEV, 4}, {ENOTDIR, 5}, {EEXIST, 6}, {ENOSPC, 7}, {EPIPE, 8},
                {EIO, 9},   {ELOOP, 9},   {EINVAL, 9}};
    ScratchTree tree("path-errno");
    const std::string missing = tree.path("missing");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        // The fault is built inside the loop, so each row's fault is removed before the next row.
        // It applies only to resolving the missing path.
        InjectedFaults faults([&](FileOperation op, const std::string& p) {
            return op == FileOperation::resolve && p == missing ? row.error : 0;
        });
        EXPECT_EQ(refusalStatus(bytes(missing)), row.status);
        // Building the exception straight from the error number must give the same status as the
        // failing resolution.
        EXPECT_EQ(TfileException(row.error).status(), row.status);
    }
}

TEST(TfilePath, HostileNamesRoundTrip) {
    ScratchTree tree("path-hostile");
    // The names cover quotes, a line feed, a tab, bytes that are not UTF-8, a backslash, a leading
    // "$", glob characters, a leading dash and a 255-byte name.
    const std::string names[] = {
        "with space",    "quote\"d",     "single'quote", "line\nfeed",
        "tab\there",     "\xff\xfe bad", "back\\slash",  "$notAVariable",
        "dollar$inside", "star*?[x]",    "-leadingDash", std::string(255, 'L'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        std::string path = tree.file(name);
        TfilePath p(bytes(path));
        EXPECT_EQ(text(p.fullName()), path);
        EXPECT_TRUE(p.isValid());
        // None of these names holds "/", so rfind returns npos, npos + 1 wraps to 0, and the whole
        // name is expected.
        EXPECT_EQ(text(p.baseName()), name.substr(name.rfind('/') + 1));
        TfilePath pushed(bytes(tree.root()));
        if (name[0] != '$') {
            pushed.push(bytes(name), 0);
            // Building the path by push must give a path equal to the one read from its full text.
            EXPECT_EQ(pushed, p);
        }
    }
}

TEST(TfilePath, OverlongAndDegenerateTextNeitherCrashNorOverrun) {
    ScratchTree tree("path-long");
    // A 4096-byte component, a path of 40000 bytes, many ".." above the root, a NUL byte.
    const std::string longComponent = tree.path(std::string(4096, 'c'));
    TfilePath a(bytes(longComponent));
    EXPECT_EQ(text(a.fullName()), longComponent);
    // A 4096-byte component is kept as text but does not name a usable file.
    EXPECT_FALSE(a.isValid());

    // "/" plus 4000 times "abcdefghi/" is 40001 bytes.
    std::string deep = "/";
    for (int i = 0; i < 4000; ++i)
        deep += "abcdefghi/";
    TfilePath b(bytes(deep));
    // The full name drops the trailing separator: 40000 bytes.
    EXPECT_EQ(b.fullName().size(), deep.size() - 1);
    EXPECT_FALSE(b.isValid());

    std::string up;
    for (int i = 0; i < 5000; ++i)
        up += "../";
    // ".." at the root stays at the root, so 5000 of them before "etc" still give "/etc".
    EXPECT_EQ(text(TfilePath(bytes("/" + up + "etc")).fullName()), "/etc");

    // The four-byte constructor keeps the NUL inside the name.
    const std::string withNul = tree.root() + std::string("/a\0b", 4);
    TfilePath c(bytes(withNul));
    EXPECT_EQ(text(c.fullName()), withNul) << "kept as expanded: no file has this name";
    EXPECT_FALSE(c.isValid());
    // The strict setPath refuses the NUL path with status 9.
    EXPECT_EQ(refusalStatus(bytes(withNul)), 9);
}

TEST(TfilePath, SymbolicLinkLoopsAreInvalidButKept) {
    ScratchTree tree("path-loop");
    tree.link("self", tree.path("self"));
    tree.link("l1", tree.path("l2"));
    tree.link("l2", tree.path("l1"));
    // "self/../x" puts ".." after a looping link, so it cannot be resolved either.
    for (const char* name : {"self", "l1", "l2/below", "self/../x"}) {
        SCOPED_TRACE(name);
        TfilePath p(tree.path(name).c_str());
        EXPECT_FALSE(p.isValid());
        EXPECT_FALSE(p.isDirectory());
        // pop on an invalid path gives empty text, as it does on a missing one.
        EXPECT_EQ(p.pop(), Tstring());
        // size and modifyTime on a path that names nothing throw instead of returning a value.
        EXPECT_THROW(p.size(), TfileException);
        EXPECT_THROW(p.modifyTime(), TfileException);
    }
}

TEST(TfilePath, PushAndPop) {
    ScratchTree tree("path-push");
    tree.file("a/b/c");
    TfilePath p(tree.path("a").c_str());
    p.push("b", 0);
    EXPECT_EQ(text(p.fullName()), tree.path("a/b"));
    p.push("c", 0);
    EXPECT_EQ(text(p.fullName()), tree.path("a/b/c"));
    // With allowInvalid 0, pushing below a file fails and leaves the path empty.
    EXPECT_THROW(p.push("d", 0), TfileException) << "c is a file";
    EXPECT_TRUE(p.isEmpty());

    // Assigning plain text sets the path again after it was cleared.
    p = tree.path("a/b/c").c_str();
    EXPECT_EQ(p.pop(), Tstring("c"));
    EXPECT_EQ(text(p.fullName()), tree.path("a/b"));
    EXPECT_EQ(p.pop(), Tstring("b"));
    EXPECT_EQ(text(p.fullName()), tree.path("a"));

    // Popping the root's child leaves "/"; "/" itself gives nothing.
    TfilePath top("/tmp");
    ASSERT_TRUE(top.isValid());
    // The popped component is only required to be non-empty.
    Tstring last = top.pop();
    EXPECT_FALSE(last.isEmpty());
    EXPECT_EQ(text(top.fullName()), "/");
    // pop on "/" returns empty text and leaves "/".
    EXPECT_EQ(top.pop(), Tstring());
    EXPECT_EQ(text(top.fullName()), "/");

    // A missing path is left alone.
    TfilePath missing(tree.path("a/nothing/here").c_str());
    EXPECT_EQ(missing.pop(), Tstring());
    EXPECT_EQ(text(missing.fullName()), tree.path("a/nothing/here"));
    TfilePath empty;
    EXPECT_EQ(empty.pop(), Tstring());

    // Push with allowInvalid keeps a missing name.
    TfilePath q(tree.path("a").c_str());
    // With allowInvalid 1, a missing name with a space is kept as given.
    q.push("new name", 1);
    EXPECT_EQ(text(q.fullName()), tree.path("a/new name"));
}

TEST(TfilePath, EqualityByNameAndByIdentity) {
    ScratchTree tree("path-equality");
    std::string file = tree.file("File");
    // A hard link gives the same file a second name.
    ASSERT_EQ(::link(file.c_str(), tree.path("hard").c_str()), 0);
    tree.link("soft", file);
    tree.file("other");
    TfilePath p(file.c_str());
    // Existing paths compare by the file they name, so an extra "./", a hard link and a symbolic
    // link all compare equal.
    EXPECT_TRUE(p == TfilePath(tree.path("./File").c_str()));
    EXPECT_TRUE(p == TfilePath(tree.path("hard").c_str())) << "one file, two names";
    EXPECT_TRUE(p == TfilePath(tree.path("soft").c_str())) << "links resolve";
    // Comparison also works directly against Tstring and character-pointer text.
    EXPECT_TRUE(p == bytes(tree.path("hard")));
    EXPECT_TRUE(p == tree.path("hard").c_str());
    EXPECT_FALSE(p == TfilePath(tree.path("other").c_str()));
    EXPECT_TRUE(p != tree.path("other").c_str());
    // Case matters: "file" is another name, and no file has it here.
    EXPECT_FALSE(p == TfilePath(tree.path("file").c_str()));
    // Missing paths are equal exactly when their normalised names are.
    EXPECT_TRUE(TfilePath(tree.path("m/../n").c_str()) == TfilePath(tree.path("n").c_str()));
    // Missing paths compare by their normalised text, with case counting: "n" and "N" differ.
    EXPECT_FALSE(TfilePath(tree.path("n").c_str()) == TfilePath(tree.path("N").c_str()));
    // Two empty paths are equal, and an empty path differs from one that names a file.
    EXPECT_TRUE(TfilePath() == TfilePath());
    EXPECT_FALSE(TfilePath() == p);
}

TEST(TfilePath, AttributesFromTheFileSystem) {
    ScratchTree tree("path-attributes");
    // The file holds exactly 12345 bytes.
    std::string file = tree.file("data.bin", std::string(12345, 'z'));
    TfilePath p(file.c_str());
    EXPECT_EQ(p.size(), 12345u);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The reported time is compared with the stat modification time cast to 32 bits.
    EXPECT_EQ(p.modifyTime().osTime(), static_cast<uint32_t>(st.st_mtime));
    // Owner and group are expected to be the fixed texts "User" and "Group", whatever account
    // created the file.
    EXPECT_EQ(p.owner(), Tstring("User"));
    EXPECT_EQ(p.group(), Tstring("Group"));
    EXPECT_FALSE(p.isDirectory());
    EXPECT_TRUE(TfilePath(tree.root().c_str()).isDirectory());
    EXPECT_EQ(p.extension(), Tstring("bin"));
    EXPECT_EQ(text(p.baseName()), "data.bin");
    EXPECT_EQ(text(p.dirName()), tree.root());
    // The extension is the last component's: a dot in a directory name is none.
    tree.directory("dir.d");
    EXPECT_EQ(TfilePath(tree.path("dir.d/plain").c_str()).extension(), Tstring());
    // Sizes beyond 32 bits are not cut.
    std::string big = tree.path("sparse");
    { std::ofstream out(big); }
    // 2^32 + 7 = 4294967303 bytes; a size cut to 32 bits would read 7.
    fs::resize_file(big, (uint64_t(1) << 32) + 7);
    EXPECT_EQ(TfilePath(big.c_str()).size(), (uint64_t(1) << 32) + 7);
    // size on a missing path throws.
    EXPECT_THROW(TfilePath(tree.path("missing").c_str()).size(), TfileException);
}

TEST(TfilePath, ComponentsSplitAtSlashesOnly) {
    struct Row {
        const char* path;
        const char* dir;
        const char* base;
        const char* extension;
    } rows[] = {{"/", "/", "/", ""},
                {"/a", "/", "a", ""},
                {"/a/b.c", "/a", "b.c", "c"},
                {"/a.d/b", "/a.d", "b", ""},
                {"/x/back\\slash.t", "/x", "back\\slash.t", "t"},
                {"/x/.hidden", "/x", ".hidden", "hidden"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        TfilePath p(row.path);
        EXPECT_EQ(text(p.dirName()), row.dir);
        EXPECT_EQ(text(p.baseName()), row.base);
        EXPECT_EQ(text(p.extension()), row.extension);
    }
    // The empty path gives "." for both dirName and baseName.
    EXPECT_EQ(text(TfilePath().dirName()), ".");
    EXPECT_EQ(text(TfilePath().baseName()), ".");
}

TEST(TdirectoryPath, IsAPathUnderAnotherName) {
    ScratchTree tree("path-directory");
    TdirectoryPath d(tree.root().c_str());
    EXPECT_EQ(text(d.fullName()), tree.root());
    // A TdirectoryPath converts to a TfilePath and stays equal to it.
    TfilePath asPath = d;
    EXPECT_EQ(asPath, d);
    // Building from a path that names nothing keeps its text without throwing.
    TdirectoryPath fromPath(TfilePath(tree.path("x").c_str()));
    EXPECT_EQ(text(fromPath.fullName()), tree.path("x"));
    d = "/";
    EXPECT_EQ(text(d.fullName()), "/");
}

// ---------------------------------------------------------------------------------------------

TEST(TfilePathList, AddByPatternMatchesFnmatchOverTheListing) {
    ScratchTree tree("path-pattern");
    // The files include a hidden one and one with an upper-case extension, to test the leading-dot
    // rule and case.
    for (const char* name : {"a.txt", "b.txt", "c.dat", "d d.txt", ".hidden.txt", "e.TXT"})
        tree.file(name);
    tree.directory("sub.txt");
    tree.directory("other");
    for (const char* pattern : {"*.txt", "?.*", "[ab]*", "*", "none*", "sub.txt", "*.TXT"}) {
        SCOPED_TRACE(pattern);
        std::vector<std::string> expected;
        for (const auto& entry : fs::directory_iterator(tree.root())) {
            std::string name = entry.path().filename().string();
            // With FNM_PERIOD, "*" and "?.*" do not match the leading dot of ".hidden.txt".
            // "sub.txt" is a directory yet still matches "*.txt", so directories are listed too.
            if (::fnmatch(pattern, name.c_str(), FNM_PERIOD) == 0)
                expected.push_back(entry.path().string());
        }
        // The expected paths are sorted, so the list must come back in sorted order as well.
        std::sort(expected.begin(), expected.end());
        TfilePathList list;
        // addByPattern returns how many paths it added.
        long added = list.addByPattern(bytes(tree.root() + "/" + pattern));
        ASSERT_EQ(added, static_cast<long>(expected.size()));
        ASSERT_EQ(list.length(), expected.size());
        for (unsigned i = 0; i < list.length(); ++i)
            EXPECT_EQ(text(list[i].fullName()), expected[i]);
    }
    TfilePathList nested;
    // This nested pattern adds nothing here, and empty text adds nothing either; the list stays
    // empty.
    EXPECT_EQ(nested.addByPattern(bytes(tree.root() + "/*/nothing")), 0);
    EXPECT_EQ(nested.addByPattern(Tstring()), 0);
    EXPECT_EQ(nested.length(), 0u);
}

TEST(TfilePathList, FindByPathOrText) {
    ScratchTree tree("path-find");
    tree.file("one");
    tree.file("two");
    TfilePathList list;
    list.addLast(bytes(tree.path("one")));
    list.addLast(tree.path("two").c_str());
    list.addLast(TdirectoryPath(tree.root().c_str()));
    // The index starts at 99 to show that find writes it on a miss as well as a hit.
    unsigned index = 99;
    EXPECT_EQ(list.find(bytes(tree.path("two")), index), 0);
    EXPECT_EQ(index, 1u);
    // "./one" is found at entry 0 by its normalised path.
    EXPECT_EQ(list.find(tree.path("./one").c_str(), index), 0);
    EXPECT_EQ(index, 0u);
    // A TfilePath of the root matches the TdirectoryPath stored at entry 2.
    EXPECT_EQ(list.find(TfilePath(tree.root().c_str()), index), 0);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(list.find(tree.path("three").c_str(), index), -1);
    // A miss returns -1 and sets the index to the list length, 3.
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(list.find(tree.path("one").c_str()), 0);
    EXPECT_EQ(list.find(bytes(tree.path("none"))), -1);
}

// ---------------------------------------------------------------------------------------------

TEST(TsearchPath, KeepsOnlyDirectoriesInOrder) {
    ScratchTree tree("search-order");
    tree.directory("first");
    tree.directory("third dir");
    tree.file("file");
    TsearchPath path;
    // Only existing directories are kept, in their given order. Missing names, empty items, a file
    // and the trailing separator are all dropped.
    path.setFromString(bytes(tree.path("first") + ";" + tree.path("missing") + ";;" +
                             tree.path("file") + ";" + tree.path("third dir") + ";"));
    ASSERT_EQ(path.length(), 2u);
    EXPECT_EQ(text(path[0].fullName()), tree.path("first"));
    EXPECT_EQ(text(path[1].fullName()), tree.path("third dir"));

    // addLast returns -1 and refuses a file or a missing path. It returns 0 when the path is
    // added.
    EXPECT_EQ(path.addLast(tree.path("file").c_str()), -1);
    EXPECT_EQ(path.addLast(bytes(tree.path("nothing"))), -1);
    EXPECT_EQ(path.addLast(TfilePath(tree.root().c_str())), 0);
    EXPECT_EQ(path.addLast(TdirectoryPath(tree.path("first").c_str())), 0);
    EXPECT_EQ(path.length(), 4u);
    // Setting from empty text empties the list.
    path.setFromString(Tstring());
    EXPECT_EQ(path.length(), 0u);

    TstringArray texts;
    texts.addLast(bytes(tree.path("missing")));
    texts.addLast(bytes(tree.path("third dir")));
    texts.addLast(bytes(tree.path("first")));
    // Building from a TstringArray filters the same way and keeps the given order, so "third dir"
    // comes first.
    TsearchPath fromArray(texts);
    ASSERT_EQ(fromArray.length(), 2u);
    EXPECT_EQ(text(fromArray[0].fullName()), tree.path("third dir"));
    fromArray.clear();
    EXPECT_TRUE(fromArray.isEmpty());
}

TEST(TsearchPath, ColonsSeparateAsSemicolonsDo) {
    ScratchTree tree("search-colons");
    tree.directory("a");
    tree.directory("b");
    tree.directory("c");
    struct Case {
        std::string list;
        std::vector<std::string> expected;
    };
    // ":" and ";" may be mixed. Leading, doubled and trailing separators make empty items, which
    // are dropped along with missing directories.
    const Case cases[] = {
        {tree.path("a") + ":" + tree.path("b"), {tree.path("a"), tree.path("b")}},
        {tree.path("a") + ":" + tree.path("gone") + ";" + tree.path("c") + "::",
         {tree.path("a"), tree.path("c")}},
        {":" + tree.path("b") + ";;" + tree.path("a"), {tree.path("b"), tree.path("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        TsearchPath path;
        path.setFromString(bytes(c.list));
        std::vector<std::string> got;
        for (unsigned i = 0; i < path.length(); ++i)
            got.push_back(text(path[i].fullName()));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TsearchPath, FindFileTakesTheFirstDirectoryWithTheExactName) {
    ScratchTree tree("search-find");
    tree.file("one/only-in-one");
    tree.file("two/shared");
    tree.file("three/shared");
    tree.file("three/Upper");
    tree.directory("three/subdir");
    TsearchPath path;
    path.setFromString(bytes(tree.path("one") + ";" + tree.path("two") + ";" + tree.path("three")));
    // The result starts as "/untouched" so a failed search can be seen to leave it unchanged.
    TfilePath result("/untouched");
    // "shared" exists in two and three. The first directory in list order wins.
    EXPECT_TRUE(path.findFile("shared", result));
    EXPECT_EQ(text(result.fullName()), tree.path("two/shared"));
    EXPECT_TRUE(path.findFile("only-in-one", result));
    EXPECT_EQ(text(result.fullName()), tree.path("one/only-in-one"));
    // A directory entry is found as well as a file.
    EXPECT_TRUE(path.findFile("subdir", result));
    EXPECT_EQ(text(result.fullName()), tree.path("three/subdir"));

    result = "/untouched";
    EXPECT_FALSE(path.findFile("upper", result)) << "names are compared exactly";
    EXPECT_FALSE(path.findFile("absent", result));
    // A name with a slash is found nowhere, even though one/only-in-one exists as a path.
    EXPECT_FALSE(path.findFile("one/only-in-one", result)) << "an entry name has no slash";
    EXPECT_FALSE(path.findFile(Tstring(), result));
    EXPECT_EQ(text(result.fullName()), "/untouched");

    // A broken link is listed but names nothing: the search goes on to the next directory.
    tree.link("one/shared", tree.path("nowhere"));
    // "one" now lists a broken link named "shared". It is passed over and "two" wins again.
    EXPECT_TRUE(path.findFile("shared", result));
    EXPECT_EQ(text(result.fullName()), tree.path("two/shared"));
}

TEST(TsearchPath, FindFileAgreesWithAReferenceSearch) {
    // Random names spread over random directories; the reference looks for each name with
    // std::filesystem in the same order. Fixed seed.
    ScratchTree tree("search-random");
    const unsigned seed = 7;
    std::mt19937 random(seed);
    std::vector<std::string> dirs;
    std::string list;
    // Six directories, d0 to d5, are joined with a trailing ";".
    for (int d = 0; d < 6; ++d) {
        dirs.push_back(tree.directory(std::string("d").append(std::to_string(d))));
        list += dirs.back() + ";";
    }
    // 60 files draw from 40 names, so some names sit in several directories and some in none.
    for (int f = 0; f < 60; ++f) {
        std::string name = "n";
        name.append(std::to_string(random() % 40));
        std::string where = "d";
        where.append(std::to_string(random() % 6)).append("/").append(name);
        tree.file(where);
    }
    TsearchPath path;
    path.setFromString(bytes(list));
    for (int n = 0; n < 40; ++n) {
        std::string name = "n";
        name.append(std::to_string(n));
        SCOPED_TRACE(
            std::string("seed ").append(std::to_string(seed)).append(" name ").append(name));
        std::string expected;
        // The reference takes the first directory, in list order, that holds the name.
        for (const std::string& dir : dirs)
            if (fs::exists(dir + "/" + name)) {
                expected = dir + "/" + name;
                break;
            }
        TfilePath result;
        // On a miss the result stays the empty path, whose full name is "", matching the empty
        // expectation.
        EXPECT_EQ(path.findFile(bytes(name), result), !expected.empty());
        EXPECT_EQ(text(result.fullName()), expected);
    }
}

namespace {

// Installed as the question handler: any question the settings store asks fails the test and is
// answered cancel.
foundation::platform::QuestionAnswer refuseQuestions(const char*, const char*,
                                                     foundation::platform::QuestionButtons) {
    ADD_FAILURE() << "the settings store asked a question";
    return foundation::platform::QuestionAnswer::cancel;
}

} // namespace

TEST(TsearchPath, SetFromVariableReadsTheSetting) {
    // The settings store works on files in a scratch tree, never on the user's own.
    ScratchTree tree("search-setting");
    tree.directory("install/quon/bin");
    tree.directory("plugins a");
    tree.directory("plugins b");
    // The previous handler is kept so it can be put back at the end.
    auto previous = foundation::platform::setQuestionHandler(refuseQuestions);
    SettingsSandbox sandbox(tree.root());
    {
        // The store lives only in this block, inside the scratch-tree sandbox.
        TQuonRegNT store;
        // Separated as the system's PATH is, by ":".
        std::string assignment = "FOUNDATION_TEST_SEARCH=" + tree.path("plugins a") + ":" +
                                 tree.path("gone") + ":" + tree.path("plugins b");
        EXPECT_EQ(PUTENV(assignment.data()), 0);
        TsearchPath path;
        // The list holds the root before setFromVariable. Afterwards it holds only the two
        // existing directories from the variable, so the variable's list takes the place of the
        // old contents.
        path.addLast(tree.root().c_str());
        path.setFromVariable("FOUNDATION_TEST_SEARCH");
        ASSERT_EQ(path.length(), 2u);
        EXPECT_EQ(text(path[0].fullName()), tree.path("plugins a"));
        EXPECT_EQ(text(path[1].fullName()), tree.path("plugins b"));
        // An unset variable leaves the list empty.
        path.setFromVariable("FOUNDATION_TEST_SEARCH_UNSET");
        EXPECT_EQ(path.length(), 0u);
    }
    // The settings store is reset and the earlier question handler is put back, so later tests
    // start from the same state.
    foundation::detail::resetSettingsStore();
    foundation::platform::setQuestionHandler(previous);
}
