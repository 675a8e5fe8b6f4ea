// The chunk-file name forms: what the library writes through one form (files, commands on pipes,
// descriptors, mapped files, compression filters, host drivers) must read back chunk for chunk
// through another; children are always reaped and a child that dies early is reported, not fatal;
// hostile names answer their codes; and the name utilities follow their stated rules.
#include <foundation/iff/chunkFile.h>

#include "foundation/iff/chunkFilePrivate.h"
#include "foundation/platform/process.h"
#include "tests/testing/chunkTree.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace foundation::testing;
namespace fs = std::filesystem;

namespace {

int32_t id(const char (&s)[5]) {
    return int32_t(ckId(s));
}

/// A tree with every alignment, nesting through LIST and PROP, odd and empty chunks and one
/// chunk larger than a pipe's buffer, so that writer and child really run side by side.
std::vector<Seen> sampleTree() {
    auto data = [](size_t n, unsigned seed) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<unsigned char>((i * 131 + seed * 17) >> 3);
        return b;
    };
    return {
        {0, id("FORM"), 0, id("TEST"), {}}, {1, id("AAAA"), 0, 0, data(3, 1)},
        {1, id("FOR4"), 0, id("SUBT"), {}}, {2, id("BBBB"), 0, 0, data(9, 2)},
        {2, id("LIST"), 0, id("LST1"), {}}, {3, id("PROP"), 0, id("PRP1"), {}},
        {4, id("CCCC"), 0, 0, data(1, 3)},  {3, id("FORM"), 0, id("INNR"), {}},
        {4, id("DDDD"), 0, 0, {}},          {1, id("FOR8"), 0, id("EIGH"), {}},
        {2, id("EEEE"), 0, 0, data(13, 4)}, {0, id("CAT "), 0, id("CATS"), {}},
        {1, id("FORM"), 0, id("BIGG"), {}}, {2, id("FFFF"), 0, 0, data(200001, 5)},
    };
}

/// The chunks without their size words, which legitimately differ between a size that was known,
/// patched or marked.
std::vector<Seen> withoutSizes(std::vector<Seen> chunks) {
    for (Seen& s : chunks)
        s.fSize = 0;
    return chunks;
}

/// Walks `name` and gives what it met, or the code that stopped the walk.
std::vector<Seen> readTree(const std::string& name, const std::vector<Seen>& expected,
                           int* code = nullptr, const char* mode = "r") {
    std::vector<Seen> seen;
    CKfile* f = CKopen(name.c_str(), mode);
    EXPECT_NE(f, nullptr) << name << ": " << ckerrno;
    if (!f)
        return seen;
    const int rc = walk(f, &seen, &expected);
    if (code)
        *code = rc;
    EXPECT_EQ(rc, 0) << name;
    EXPECT_EQ(CKclose(f), 0) << name << ": " << ckerrno;
    return withoutSizes(seen);
}

int writeTreeTo(const std::string& name, const char* mode, const std::vector<Seen>& tree,
                bool unknownSizes) {
    CKfile* f = CKopen(name.c_str(), mode);
    if (!f)
        return ckerrno;
    const int rc = writeTree(f, tree, unknownSizes);
    const int closed = CKclose(f);
    return rc ? rc : closed ? ckerrno : 0;
}

/// The bytes of the tree as written to memory (sizes patched).
Bytes bytesOf(const std::vector<Seen>& tree, bool unknownSizes) {
    Bytes buffer(1 << 20);
    CKfile* f = CKopen(memName(buffer.data()).c_str(), "w");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(writeTree(f, tree, unknownSizes), 0);
    const int64_t length = CKtell(f);
    EXPECT_EQ(CKclose(f), 0);
    buffer.resize(size_t(length));
    return buffer;
}

Bytes fileBytes(const std::string& path) {
    const std::string s = TempDirectory::read(path);
    return Bytes(s.begin(), s.end());
}

/// Every child the library started has been waited for.
bool noChildLeft() {
    int status = 0;
    errno = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

bool brokenPipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

using ScopedEnv = foundation::testing::ScopedVariable;

void writeScript(const std::string& path, const std::string& body) {
    fs::create_directories(fs::path(path).parent_path());
    TempDirectory::write(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

/// A host driver that serves files of this machine: "HOST read PATH" and "HOST write PATH".
const char* kDriver = "case \"$1\" in read) exec cat \"$2\";; write) exec cat > \"$2\";; esac\n"
                      "exit 2\n";

bool resolveNothing(const char*) {
    return false;
}
bool resolveEverything(const char*) {
    return true;
}

/// Installs a host resolver for the test's duration, so that nothing leaves the machine.
class ScopedResolver {
public:
    explicit ScopedResolver(foundation::platform::HostResolver r)
        : fOld(foundation::platform::setHostResolver(r)) {}
    ~ScopedResolver() { foundation::platform::setHostResolver(fOld); }
    ScopedResolver(const ScopedResolver&) = delete;
    ScopedResolver& operator=(const ScopedResolver&) = delete;

private:
    foundation::platform::HostResolver fOld;
};

class chunkFileNames : public ::testing::Test {
protected:
    TempDirectory fDir{"chunkNames"};
    // Temporary copies go to the test's own directory, where a leftover would be seen.
    ScopedEnv fTmp{"CKTMPDIR", fDir.path().c_str()};
    ScopedEnv fCkio{"CKIO", (fDir.path() / "ckio").c_str()};
    std::string file(const char* name) const { return fDir.file(name); }
    size_t entries() const {
        return size_t(std::distance(fs::directory_iterator(fDir.path()), {}));
    }
};

} // namespace

TEST_F(chunkFileNames, EveryFormReadsBackChunkForChunk) {
    const struct {
        const char* fWrite;
        const char* fWriteMode;
        const char* fRead;
    } rows[] = {
        {"@F", "w", "@F"},
        {"|cat > @F", "w", "@F"},
        {"pipe:cat > @F", "w", "|cat @F"},
        {"@F", "w", "pipe:cat @F"},
        {"@F", "w", "|cat < @F"},
        {"@F", "w+", "|cat '@F'"},
        {"|cat > @F", "w+", "@F"},
        {"@F", "w", "mmap:@F"},
        {"@F.Z", "w", "@F.Z"},
        {"@F.Z", "w+", "|cat @F.Z"},
        {"|compress > @F", "w", "@F"},
        {"@F", "w", "|compress < @F"},
        {"fd:@W", "w", "fd:@R"},
        {"testhost:@F", "w", "testhost:@F"},
        {"user@testhost:@F", "w", "@F"},
    };
    writeScript(file("ckio/drivers/testhost"), kDriver);
    const std::vector<Seen> tree = sampleTree();
    const std::vector<Seen> expected = withoutSizes(tree);
    for (const bool unknownSizes : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.fWrite) + " " + row.fWriteMode + " -> " + row.fRead +
                         (unknownSizes ? " (sizes unknown)" : ""));
            const std::string path = file("t.iff");
            std::string writeName = replaceAll(row.fWrite, "@F", path);
            std::string readName = replaceAll(row.fRead, "@F", path);
            if (writeName.rfind("fd:", 0) == 0) {
                // Both ends of one file, opened by the caller and handed over as descriptors.
                const int w = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ASSERT_GE(w, 0);
                writeName = "fd:" + std::to_string(w);
                ASSERT_EQ(writeTreeTo(writeName, row.fWriteMode, tree, unknownSizes), 0);
                EXPECT_EQ(fcntl(w, F_GETFD), -1) << "the handle owns the descriptor";
                const int r = open(path.c_str(), O_RDONLY);
                ASSERT_GE(r, 0);
                readName = "fd:" + std::to_string(r);
            } else {
                ASSERT_EQ(writeTreeTo(writeName, row.fWriteMode, tree, unknownSizes), 0);
            }
            EXPECT_EQ(readTree(readName, tree), expected);
            EXPECT_TRUE(noChildLeft());
            fs::remove(path);
            fs::remove(path + ".Z");
            EXPECT_EQ(entries(), 1u) << "only ckio/ remains: no temporary file is left";
        }
    }
    EXPECT_FALSE(brokenPipePending());
}

TEST_F(chunkFileNames, CompressedFilesCarryTheSignatureAndReadLikeTheOriginal) {
    const std::vector<Seen> tree = sampleTree();
    ASSERT_EQ(writeTreeTo(file("a.iff.Z"), "w", tree, false), 0);
    const Bytes compressed = fileBytes(file("a.iff.Z"));
    ASSERT_GE(compressed.size(), 2u);
    EXPECT_EQ(compressed[0], 0x1F);
    EXPECT_EQ(compressed[1], 0x9D);
    EXPECT_LT(compressed.size(), bytesOf(tree, false).size());
    // The system's own decompressor gives exactly what a stream writer produces.
    ASSERT_EQ(std::system(("zcat < " + file("a.iff.Z") + " > " + file("plain")).c_str()), 0);
    {
        // A writer on a stream marks sizes instead of patching them: compare with that.
        std::string out;
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        std::thread reader([&] {
            char buf[4096];
            for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
                out.append(buf, size_t(n));
            close(p[0]);
        });
        EXPECT_EQ(writeTreeTo("fd:" + std::to_string(p[1]), "w", tree, false), 0);
        reader.join();
        EXPECT_EQ(TempDirectory::read(file("plain")), out);
    }
    // Found through the search list like any relative name.
    const std::string previous = CKsetpath(fDir.path().c_str());
    EXPECT_EQ(readTree("a.iff.Z", tree), withoutSizes(tree));
    CKsetpath(previous.c_str());
    // Updating a compressed file works on a temporary copy of its contents.
    CKfile* f = CKopen(file("a.iff.Z").c_str(), "r+");
    ASSERT_NE(f, nullptr) << ckerrno;
    EXPECT_TRUE(f->fStream.fSeekable);
    EXPECT_EQ(CKclose(f), 0);
    EXPECT_TRUE(noChildLeft());
}

TEST_F(chunkFileNames, UpdatingAPipeGoesThroughATemporaryFile) {
    const std::vector<Seen> tree = sampleTree();
    // "w+" on a command: sizes are patched in the copy, so the bytes equal a file's.
    ASSERT_EQ(writeTreeTo("|cat > " + file("piped"), "w+", tree, true), 0);
    ASSERT_EQ(writeTreeTo(file("direct"), "w", tree, true), 0);
    EXPECT_EQ(fileBytes(file("piped")), fileBytes(file("direct")));
    EXPECT_EQ(fileBytes(file("piped")), bytesOf(tree, true));

    // "r+" on a command: the copy is seekable and its size known.
    CKfile* f = CKopen(("|cat " + file("direct")).c_str(), "r+");
    ASSERT_NE(f, nullptr) << ckerrno;
    EXPECT_EQ(f->fStream.fSize, int64_t(fileBytes(file("direct")).size()));
    EXPECT_EQ(CKseek(f, 4, 2), 0);
    EXPECT_EQ(CKseek(f, 0, 0), 0) << "backwards, which a pipe refuses with 20";
    std::vector<Seen> seen;
    EXPECT_EQ(walk(f, &seen), 0);
    EXPECT_EQ(withoutSizes(seen), withoutSizes(tree));
    EXPECT_EQ(CKclose(f), 0);

    // Nothing to copy is a broken pipe.
    ckerrno = 0;
    EXPECT_EQ(CKopen("|true", "r+"), nullptr);
    EXPECT_EQ(ckerrno, 7);
    EXPECT_TRUE(noChildLeft());
    EXPECT_EQ(entries(), 2u) << "the temporary copies were unlinked at once";
}

TEST_F(chunkFileNames, DescriptorsOfAPipe) {
    const std::vector<Seen> tree = sampleTree();
    for (const bool unknownSizes : {false, true}) {
        SCOPED_TRACE(unknownSizes ? "sizes unknown" : "sizes known");
        // Writing into a pipe(2) whose other end a thread drains.
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        Bytes out;
        std::thread reader([&] {
            unsigned char buf[4096];
            for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
                out.insert(out.end(), buf, buf + n);
        });
        CKfile* f = CKopen(("fd:" + std::to_string(p[1])).c_str(), "w");
        ASSERT_NE(f, nullptr) << ckerrno;
        EXPECT_FALSE(f->fStream.fSeekable);
        EXPECT_EQ(writeTree(f, tree, unknownSizes), 0);
        EXPECT_EQ(CKclose(f), 0);
        reader.join(); // ends only because closing the handle closed the descriptor
        // Reading from a pipe(2) that a thread fills with those bytes.
        int q[2];
        ASSERT_EQ(pipe(q), 0);
        std::thread writer([&] {
            for (size_t at = 0; at < out.size();) {
                const ssize_t n = write(q[1], out.data() + at, out.size() - at);
                if (n <= 0)
                    break;
                at += size_t(n);
            }
            close(q[1]);
        });
        EXPECT_EQ(readTree("fd:" + std::to_string(q[0]), tree), withoutSizes(tree));
        writer.join();
        close(p[0]);
    }
    // A descriptor with nothing to read is a missing file, and stays the caller's.
    int e[2];
    ASSERT_EQ(pipe(e), 0);
    close(e[1]);
    errno = 0;
    EXPECT_EQ(CKopen(("fd:" + std::to_string(e[0])).c_str(), "r"), nullptr);
    EXPECT_EQ(ckerrno, 40);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(fcntl(e[0], F_GETFD), 0);
    close(e[0]);
}

TEST_F(chunkFileNames, StandardDescriptorsAreNeverClosed) {
    CKfile* f = CKopen("fd:2", "w");
    ASSERT_NE(f, nullptr) << ckerrno;
    EXPECT_EQ(CKclose(f), 0);
    EXPECT_NE(fcntl(2, F_GETFD), -1);
}

TEST_F(chunkFileNames, AChildThatDiesEarlyIsReportedNotFatal) {
    const struct {
        const char* fName;
        const char* fFilter; // a stand-in filter program, or null
    } rows[] = {
        {"|head -c 16 > /dev/null", nullptr}, // reads a little, then goes away
        {"pipe:false", nullptr},              // reads nothing and fails
        {"|sh -c 'exit 3'", nullptr},
        {"@F.Z", "exit 1"},                  // a compressor that fails at once
        {"@F.Z", "head -c 100 > /dev/null"}, // one that stops reading
    };
    Bytes big(1 << 20, 0x5A);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        if (row.fFilter)
            writeScript(file("ckio/filters/compress"), std::string(row.fFilter) + "\n");
        const std::string name = replaceAll(row.fName, "@F", file("t"));
        CKfile* f = CKopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr) << ckerrno;
        int failed = CKbgngroup(f, id("FORM"), id("TEST"));
        failed = failed ? failed : CKbgnput(f, id("DATA"), int32_t(big.size()));
        failed = failed ? failed : CKput(f, big.data(), int32_t(big.size()));
        if (failed) {
            EXPECT_EQ(failed, 7);
        }
        EXPECT_EQ(CKclose(f), -1);
        EXPECT_EQ(ckerrno, 7) << CKstrerror(ckerrno);
        EXPECT_TRUE(noChildLeft());
        EXPECT_FALSE(brokenPipePending());
        fs::remove(file("ckio/filters/compress"));
    }
    // A reader that stops early ends its command without a failure.
    CKfile* f = CKopen("|yes FORM", "r");
    ASSERT_NE(f, nullptr) << ckerrno;
    unsigned char buf[100];
    EXPECT_EQ(CKread(f, buf, sizeof buf), 100);
    EXPECT_EQ(CKclose(f), 0);
    EXPECT_TRUE(noChildLeft());
    // A decompressor that dies at once leaves an empty stream, never a hang.
    writeScript(file("ckio/filters/zcat"), "exit 1\n");
    ASSERT_EQ(std::system(("printf '\\037\\235\\220FORM' > " + file("c")).c_str()), 0);
    f = CKopen(file("c").c_str(), "r");
    ASSERT_NE(f, nullptr) << ckerrno;
    EXPECT_EQ(CKbgnget(f, nullptr, nullptr), 1);
    EXPECT_EQ(CKclose(f), 0);
    EXPECT_TRUE(noChildLeft());
}

TEST_F(chunkFileNames, HandlesOnCommandsDoNotHoldEachOthersPipes) {
    // If the second command inherited the first one's pipe, the first would never see the end
    // of its input and closing it would wait for ever.
    CKfile* a = CKopen(("|cat > " + file("a")).c_str(), "w");
    CKfile* b = CKopen(("|cat > " + file("b")).c_str(), "w");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CKwrite(a, "first", 5), 5);
    EXPECT_EQ(CKwrite(b, "second", 6), 6);
    EXPECT_EQ(CKclose(a), 0);
    EXPECT_EQ(TempDirectory::read(file("a")), "first");
    EXPECT_EQ(CKclose(b), 0);
    EXPECT_EQ(TempDirectory::read(file("b")), "second");
    EXPECT_TRUE(noChildLeft());
}

TEST_F(chunkFileNames, MappedFiles) {
    const std::vector<Seen> tree = sampleTree();
    const Bytes expected = bytesOf(tree, true);
    // Written in place into a file of fixed size, sizes patched in memory.
    TempDirectory::write(file("m"), std::string(expected.size() + 100, '\0'));
    CKfile* f = CKopen(("mmap:" + file("m")).c_str(), "w");
    ASSERT_NE(f, nullptr) << ckerrno;
    EXPECT_EQ(writeTree(f, tree, true), 0);
    EXPECT_EQ(CKclose(f), 0);
    Bytes written = fileBytes(file("m"));
    ASSERT_EQ(written.size(), expected.size() + 100);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + int64_t(expected.size())), expected);
    EXPECT_EQ(Bytes(written.begin() + int64_t(expected.size()), written.end()), Bytes(100, 0));

    // Never past the file's end.
    TempDirectory::write(file("small"), std::string(40, '\0'));
    f = CKopen(("mmap:" + file("small")).c_str(), "r+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CKbgngroup(f, id("FORM"), id("TEST")), 0);
    EXPECT_EQ(CKbgnput(f, id("DATA"), -1), 0);
    const unsigned char junk[64] = {};
    EXPECT_EQ(CKput(f, junk, 64), 13);
    CKclose(f);
    EXPECT_EQ(fileBytes(file("small")).size(), 40u);

    // Reading gets a private copy: a stray write stays in memory.
    TempDirectory::write(file("ro"), std::string("FORM\0\0\0\4TEST", 12));
    f = CKopen(("mmap:" + file("ro")).c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CKwrite(f, "XXXX", 4), 4);
    EXPECT_EQ(CKclose(f), 0);
    EXPECT_EQ(TempDirectory::read(file("ro")), std::string("FORM\0\0\0\4TEST", 12));

    // An empty file maps to an empty handle.
    TempDirectory::write(file("empty"), "");
    f = CKopen(("mmap:" + file("empty")).c_str(), "r");
    ASSERT_NE(f, nullptr) << ckerrno;
    EXPECT_EQ(CKbgnget(f, nullptr, nullptr), 1);
    EXPECT_EQ(CKclose(f), 0);
}

TEST_F(chunkFileNames, HostNames) {
    const std::vector<Seen> tree = sampleTree();
    ScopedResolver resolver(resolveEverything);
    // The remote-copy program on PATH gets the whole name, with -w when writing.
    writeScript(file("bin/ckrcp"), "w=\nif [ \"$1\" = -w ]; then w=1; shift; fi\n"
                                   "p=\"${1#*:}\"\n"
                                   "if [ -n \"$w\" ]; then exec cat > \"$p\"; fi\n"
                                   "exec cat \"$p\"\n");
    {
        const char* systemPath = std::getenv("PATH");
        const std::string path = file("bin") + ":" + (systemPath ? systemPath : "/usr/bin:/bin");
        ScopedEnv onPath("PATH", path.c_str());
        ASSERT_EQ(writeTreeTo("farhost:" + file("r.iff"), "w", tree, false), 0);
        CKfile* f = CKopen(("farhost:" + file("r.iff")).c_str(), "r");
        ASSERT_NE(f, nullptr) << ckerrno;
        EXPECT_TRUE(f->fRemote);
        std::vector<Seen> seen;
        EXPECT_EQ(walk(f, &seen, &tree), 0);
        EXPECT_EQ(withoutSizes(seen), withoutSizes(tree));
        EXPECT_EQ(CKclose(f), 0);
    }
    // Without it, the remote shell command; a path it would interpret is refused first.
    {
        ScopedEnv onPath("PATH", "/usr/bin:/bin");
        ckerrno = 0;
        EXPECT_EQ(CKopen("farhost:/tmp/a;rm x", "r"), nullptr);
        EXPECT_EQ(ckerrno, 21);
        EXPECT_EQ(CKopen("farhost:/tmp/$(id)", "w"), nullptr);
        EXPECT_EQ(ckerrno, 21);
        // This machine has no remote shell: the command fails and nothing arrives (EPIPE).
        errno = 0;
        EXPECT_EQ(CKopen(("farhost:" + file("nothing")).c_str(), "r"), nullptr);
        EXPECT_EQ(ckerrno, 40);
        EXPECT_EQ(errno, EPIPE);
    }
    // A host that does not resolve and has no driver.
    ScopedResolver none(resolveNothing);
    ckerrno = 0;
    EXPECT_EQ(CKopen("nosuchhost:/x", "r"), nullptr);
    EXPECT_EQ(ckerrno, 41);
    EXPECT_TRUE(noChildLeft());
}

TEST_F(chunkFileNames, DriversAreFoundOnTheProgramSearchList) {
    const std::vector<Seen> tree = sampleTree();
    ASSERT_EQ(writeTreeTo(file("data.iff"), "w", tree, false), 0);
    ScopedResolver none(resolveNothing); // only a driver can open these names
    const std::string home = file("home"), graph = file("graph"), norda = file("norda");
    ScopedEnv h("HOME", home.c_str()), g("GRAPH", nullptr), n("NORDA", norda.c_str());
    const struct {
        const char* fWhere; // the driver's directory under the test's directory
        bool fGraph;        // made known through CKsetwork
    } rows[] = {
        {"ckio/drivers", false},
        {"home/.ckio/drivers", false},
        {"home/.norda/drivers", false},
        {"graph/ckio/drivers", true},
        {"graph/norda/drivers", true},
        {"norda/drivers", false},
        {".", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fWhere);
        const std::string driver = file(row.fWhere) + "/onhost";
        writeScript(driver, kDriver);
        if (row.fGraph)
            CKsetwork(graph.c_str(), nullptr);
        ChangeDirectory here(fDir.path());
        EXPECT_EQ(readTree("onhost:" + file("data.iff"), tree), withoutSizes(tree));
        fs::remove(driver);
        unsetenv("GRAPH");
    }
    ckerrno = 0;
    EXPECT_EQ(CKopen(("onhost:" + file("data.iff")).c_str(), "r"), nullptr);
    EXPECT_EQ(ckerrno, 41);
}

TEST_F(chunkFileNames, CommandsCanBeRefused) {
    const std::vector<Seen> tree = sampleTree();
    ASSERT_EQ(writeTreeTo(file("c.iff.Z"), "w", tree, false), 0);
    ASSERT_EQ(writeTreeTo(file("p.iff"), "w", tree, false), 0);
    writeScript(file("ckio/drivers/testhost"), kDriver);
    EXPECT_EQ(CKrefusecommands(1), 0);
    const struct {
        std::string fName;
        const char* fMode;
        std::string fDetail; // what CKerrordetail says of the form that would run a command
    } rows[] = {
        {"|cat " + file("p.iff"), "r",
         "the name was taken as a program to run (|COMMAND or pipe:COMMAND), which is refused"},
        {"pipe:cat > " + file("q"), "w",
         "the name was taken as a program to run (|COMMAND or pipe:COMMAND), which is refused"},
        {"testhost:" + file("p.iff"), "r",
         "the name was taken as a host path (\"testhost\" before the ':' names a host) and "
         "reaching a host runs a command, which is refused; write \"./testhost:" +
             file("p.iff") + "\" for a file of that name"},
        {file("c.iff.Z"), "r",
         "the file is compressed with compress and reading it runs \"zcat\", which is refused"},
        {file("d.iff.Z"), "w",
         "the name ends in \".Z\" and writing it runs \"compress\", which is refused"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        ckerrno = 0;
        EXPECT_EQ(CKopen(row.fName.c_str(), row.fMode), nullptr);
        EXPECT_EQ(ckerrno, 17);
        EXPECT_EQ(std::string(CKerrordetail()), row.fDetail);
    }
    EXPECT_NE(CKopen(file("p.iff").c_str(), "r"), nullptr) << "opens and forgets the detail";
    EXPECT_STREQ(CKerrordetail(), "");
    EXPECT_FALSE(fs::exists(file("q")));
    EXPECT_EQ(readTree(file("p.iff"), tree), withoutSizes(tree)) << "plain files still open";
    EXPECT_EQ(CKrefusecommands(0), 1);
    EXPECT_EQ(readTree(file("c.iff.Z"), tree), withoutSizes(tree));
    EXPECT_TRUE(noChildLeft());
}

TEST_F(chunkFileNames, HostileNamesAnswerTheirCodes) {
    ScopedResolver none(resolveNothing);
    const struct {
        const char* fName;
        const char* fMode;
        int fCode;
    } rows[] = {
        {"|", "w", 17},
        {"pipe:", "r", 17},
        {"|   \t", "w", 17},
        {"|cat 'unclosed", "r", 17},
        {"|no-such-program-anywhere", "r", 40},
        {"fd:", "r", 21},
        {"fd:abc", "r", 21},
        {"fd:-1", "r", 21},
        {"fd:3x", "r", 21},
        {"fd:99999999999999999999999", "r", 21},
        {"fd:2147483648", "r", 21},
        {"fd:2147483647", "r", 40},
        {"fd:1000000", "w", 40},
        {"mmap:", "r", 21},
        {"mmap:/no/such/file", "r", 40},
        {"mmap:/tmp", "r", 11},
        {"mmap:/dev/null", "r", 11},
        {"mem:1,99999999999999999999", "r", 21},
        {"mem:18446744073709551615,2", "r", 21},
        {"bad host!:x", "r", 41},
        {"@host:x", "r", 41},
        {"-oProxy=x:y", "r", 41},
        {"user@:x", "r", 41},
        {"somehost:", "r", 21},
        {"somehost:/x", "r", 41},
        {"c:/no/such/file", "r", 40},   // a drive letter: a plain name
        {"/no/such:dir/file", "r", 40}, // a path, not a host
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        ckerrno = 0;
        EXPECT_EQ(CKopen(row.fName, row.fMode), nullptr);
        EXPECT_EQ(ckerrno, row.fCode) << CKstrerror(ckerrno);
    }
    EXPECT_TRUE(noChildLeft());
}

TEST_F(chunkFileNames, TemporaryFlag) {
    TempDirectory::write(file("t1"), "x");
    TempDirectory::write(file("t2"), "x");
    CKfile* a = CKopen(file("t1").c_str(), "r+");
    CKfile* b = CKopen(file("t2").c_str(), "r+");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CKsettmp(a, 1), 0);
    EXPECT_EQ(CKsettmp(b, 1), 0);
    EXPECT_EQ(CKsettmp(b, 0), 0);
    EXPECT_EQ(CKclose(a), 0);
    EXPECT_EQ(CKclose(b), 0);
    EXPECT_FALSE(fs::exists(file("t1")));
    EXPECT_TRUE(fs::exists(file("t2")));
    // Ignored where there is no file of that name to remove.
    Bytes mem(16);
    CKfile* m = CKopen(memName(mem.data(), 16).c_str(), "w");
    CKfile* p = CKopen(("|cat > " + file("t3")).c_str(), "w");
    ASSERT_TRUE(m && p);
    EXPECT_EQ(CKsettmp(m, 1), -1);
    EXPECT_EQ(CKsettmp(p, 1), -1);
    EXPECT_EQ(CKclose(m), 0);
    EXPECT_EQ(CKclose(p), 0);
    EXPECT_TRUE(fs::exists(file("t3")));
    EXPECT_EQ(CKsettmp(nullptr, 1), -1);
    EXPECT_EQ(ckerrno, 42);
}

TEST(chunkFileNameUtilities, Terminals) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(CKistty(("fd:" + std::to_string(terminal)).c_str()), 1);
    EXPECT_EQ(CKistty(("fd:" + std::to_string(p[0])).c_str()), 0);
    EXPECT_EQ(CKistty("stdin"), isatty(0) ? 1 : 0);
    EXPECT_EQ(CKistty("stderr"), isatty(2) ? 1 : 0);
    // Only the descriptor forms ask: a file named like a terminal is not one.
    EXPECT_EQ(CKistty(ptsname(master)), 0);
    EXPECT_EQ(CKistty("fd:x"), 0);
    EXPECT_EQ(CKistty("fd:99999999999"), 0);
    EXPECT_EQ(CKistty(nullptr), 0);
    close(p[0]);
    close(p[1]);
    close(terminal);
    close(master);
}

TEST(chunkFileNameUtilities, CheckExtension) {
    const struct {
        const char* fName;
        const char* fExt;
        int fAnswer;
    } rows[] = {
        {"a.iff.Z", "Z", 1},
        {"a.iff.Z", "iff", 1},
        {"a.iff,opt", "iff", 1},
        {"a.iffx", "iff", 0},
        {"a.ZZ", "Z", 0},
        {"aZ", "Z", 0},
        {"dir.Z/file", "Z", 0},
        {"x.Z.Z", "Z", 1},
        {"|cat a.Z", "Z", 0},
        {"pipe:cat a.Z", "Z", 0},
        {"fd:3", "Z", 0},
        {"a.", "", 1},
        {"", "Z", 0},
        {"a.z", "Z", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fName) + " " + row.fExt);
        EXPECT_EQ(CKcheckext(row.fName, row.fExt), row.fAnswer);
    }
    EXPECT_EQ(CKcheckext(nullptr, "Z"), 0);
    EXPECT_EQ(CKcheckext("a.Z", nullptr), 0);
}

TEST(chunkFileNameUtilities, SplitExtensions) {
    const struct {
        const char* fPath;
        const char* fBase;
        std::vector<std::string> fFields;
    } rows[] = {
        {"dir/shot.0012.iff", "shot", {"0012", "iff"}},
        {"c:\\dir\\a.b.c.d", "a", {"b", "c", "d"}},
        {"plain", "plain", {}},
        {".profile", ".profile", {}},
        {".hidden.Z", ".hidden", {"Z"}},
        {"a..b", "a", {"", "b"}},
        {"trailing.", "trailing", {""}},
        {"dir.d/noext", "noext", {}},
        {"dir/", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fPath);
        char buffer[64];
        const char* base = nullptr;
        const char* fields[8];
        const int n = CKgetext(row.fPath, buffer, sizeof buffer, &base, fields, 8);
        ASSERT_EQ(n, int(row.fFields.size()));
        EXPECT_STREQ(base, row.fBase);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(fields[i], row.fFields[size_t(i)]);
    }
    // More fields than room: counted, the first ones stored.
    char buffer[64];
    const char* base = nullptr;
    const char* fields[1];
    EXPECT_EQ(CKgetext("a.b.c", buffer, sizeof buffer, &base, fields, 1), 2);
    EXPECT_STREQ(fields[0], "b");
    EXPECT_EQ(CKgetext("longer.name", buffer, 5, &base, fields, 1), -1);
    EXPECT_EQ(ckerrno, 16);
    EXPECT_EQ(CKgetext(nullptr, buffer, 5, &base, fields, 1), -1);
    EXPECT_EQ(ckerrno, 42);
}

TEST(chunkFileNameUtilities, ReplaceFrame) {
    const struct {
        const char* fName;
        int fFrame;
        const char* fOut; // null: fails with fCode
        int fCode;
    } rows[] = {
        {"shot.0012.iff", 13, "shot.0013.iff", 0},
        {"dir.7/shot.0012.iff", 5, "dir.7/shot.0005.iff", 0},
        {"shot.12.iff", 12345, "shot.12345.iff", 0},
        {"shot.0001", 0, "shot.0000", 0},
        {"a.1.2.iff", 9, "a.1.9.iff", 0},
        {"shot12.iff", 7, "shot07.iff", 0},
        {"12", 3, "03", 0},
        {"c:\\img\\f.010.tga", 11, "c:\\img\\f.011.tga", 0},
        {"shot.iff", 1, nullptr, 21},
        {"frame12/shot.iff", 1, nullptr, 21},
        {"shot.0012.iff", -1, nullptr, 42},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        char out[64] = "unchanged";
        ckerrno = 0;
        const int n = CKreplaceframe(row.fName, row.fFrame, out, sizeof out);
        if (row.fOut) {
            EXPECT_EQ(n, int(std::strlen(row.fOut)));
            EXPECT_STREQ(out, row.fOut);
        } else {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(ckerrno, row.fCode);
        }
    }
    char small[8];
    EXPECT_EQ(CKreplaceframe("shot.0012.iff", 1, small, sizeof small), -1);
    EXPECT_EQ(ckerrno, 16);
    EXPECT_STREQ(small, "");
}

TEST(chunkFileNameUtilities, WorkEnvironment) {
    ScopedEnv g("GRAPH", "before"), p("PROJ", "before");
    CKsetwork("/graph/dir", nullptr);
    EXPECT_STREQ(std::getenv("GRAPH"), "/graph/dir");
    EXPECT_STREQ(std::getenv("PROJ"), "before");
    CKsetwork(nullptr, "proj");
    EXPECT_STREQ(std::getenv("GRAPH"), "/graph/dir");
    EXPECT_STREQ(std::getenv("PROJ"), "proj");
}

TEST(chunkFileMemory, BlocksAndLists) {
    EXPECT_EQ(CKmalloc(0, nullptr), nullptr);
    void* list = nullptr;
    std::vector<unsigned char*> blocks;
    for (size_t n : {1u, 16u, 1000u, 3u}) {
        auto* b = static_cast<unsigned char*>(CKcalloc(n, &list));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        EXPECT_EQ(Bytes(b, b + n), Bytes(n, 0));
        std::memset(b, 0xEE, n);
        blocks.push_back(b);
    }
    // Unlinking from the middle, the head and the tail keeps the rest of the list intact
    // (AddressSanitizer sees a broken link as a double free or a leak).
    CKfree(blocks[1], &list);
    CKfree(blocks[3], &list);
    CKfree(blocks[0], &list);
    void* single = CKmalloc(7, nullptr);
    ASSERT_NE(single, nullptr);
    CKfree(single, nullptr);
    CKfreelist(&list);
    EXPECT_EQ(list, nullptr);
    CKfree(nullptr, &list);
    CKfreelist(nullptr);
    ckerrno = 0;
    EXPECT_EQ(CKmalloc(SIZE_MAX - 8, &list), nullptr);
    EXPECT_EQ(ckerrno, 33);
    EXPECT_EQ(list, nullptr);
}

TEST_F(chunkFileNames, CommandLinesRunWithoutAShellUnlessTheyNeedOne) {
    fs::create_directories(file("with space"));
    TempDirectory::write(file("with space/f"), "spaced");
    const std::string spaced = file("with space/f");
    const struct {
        std::string fName;
        std::string fOutput;
    } rows[] = {
        {"|echo $HOME a;b", "$HOME a;b\n"}, // no interpreter: nothing is expanded
        {"|echo 'one  two' \"three\"\\ four", "one  two three four\n"},
        {"pipe:cat '" + spaced + "'", "spaced"},
        {"|cat \"" + spaced + "\"", "spaced"},
        {"|echo x | tr x y", "y\n"}, // a pipeline: through /bin/sh -c
        {"|cat < '" + spaced + "'", "spaced"},
        {"|  echo leading", "leading\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        CKfile* f = CKopen(row.fName.c_str(), "r");
        ASSERT_NE(f, nullptr) << ckerrno;
        std::string out(256, '\0');
        out.resize(size_t(CKread(f, out.data(), int32_t(out.size()))));
        EXPECT_EQ(out, row.fOutput);
        EXPECT_EQ(CKclose(f), 0);
    }
    EXPECT_TRUE(noChildLeft());
}

TEST_F(chunkFileNames, CommandsDoNotInheritOpenFiles) {
    // A command started while a FIFO or a file is open must not hold them: a reader of the FIFO
    // would wait for an end that never comes while the command runs.
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    const int reader = open(file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    CKfile* fifo = CKopen(file("fifo").c_str(), "w");
    ASSERT_NE(fifo, nullptr) << ckerrno;
    CKfile* plain = CKopen(file("plain").c_str(), "w");
    ASSERT_NE(plain, nullptr) << ckerrno;
    CKfile* command = CKopen(("|cat > " + file("out")).c_str(), "w");
    ASSERT_NE(command, nullptr) << ckerrno;
    ASSERT_EQ(command->fChildren.size(), 1u);
    // The child has run its program by the time the open returns: what it holds is final.
    const fs::path fds = "/proc/" + std::to_string(command->fChildren[0].fPid) + "/fd";
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(fds)) {
        std::error_code ec;
        held.push_back(fs::read_symlink(entry.path(), ec).string());
    }
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(std::count(held.begin(), held.end(), file("fifo")), 0);
    EXPECT_EQ(std::count(held.begin(), held.end(), file("plain")), 0);
    EXPECT_EQ(CKclose(command), 0);
    EXPECT_EQ(CKclose(plain), 0);
    EXPECT_EQ(CKclose(fifo), 0);
    close(reader);
    EXPECT_TRUE(noChildLeft());
}

// gzip files read through "zcat" like compress files, chunks of unknown length included (as
// gzip itself compressed what a writer on a pipe produced); other compressions are named, not
// mistaken for a damaged file. Standard input reads the same stream format.
TEST_F(chunkFileNames, GzipFilesReadAndOtherCompressionsAreNamed) {
    const std::vector<Seen> tree = sampleTree();
    ASSERT_EQ(writeTreeTo("|gzip -c > " + file("t.iff.gz"), "w", tree, true), 0);
    ASSERT_EQ(writeTreeTo("|cat > " + file("plain.iff"), "w", tree, true), 0);
    const Bytes gz = fileBytes(file("t.iff.gz"));
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(gz[0], 0x1F);
    EXPECT_EQ(gz[1], 0x8B);
    EXPECT_EQ(readTree(file("t.iff.gz"), tree), withoutSizes(tree));
    EXPECT_EQ(readTree("|gzip -dc " + file("t.iff.gz"), tree), withoutSizes(tree));
    {
        // Standard input: descriptor 0 stands for the plain stream-format file meanwhile.
        const int saved = dup(0);
        const int in = open(file("plain.iff").c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        ASSERT_EQ(dup2(in, 0), 0);
        close(in);
        std::clearerr(stdin);
        EXPECT_EQ(readTree("stdin", tree), withoutSizes(tree));
        std::clearerr(stdin);
        dup2(saved, 0);
        close(saved);
    }
    for (const char* program : {"bzip2", "xz", "zstd"}) {
        SCOPED_TRACE(program);
        const std::string packed = file("t.packed");
        if (std::system((std::string(program) + " -c < " + file("plain.iff") + " > " + packed +
                         " 2>/dev/null")
                            .c_str()) != 0) {
            fs::remove(packed);
            continue; // that program is not installed here
        }
        ckerrno = 0;
        EXPECT_EQ(CKopen(packed.c_str(), "r"), nullptr);
        EXPECT_EQ(ckerrno, 23);
        EXPECT_EQ(std::string(CKerrordetail()),
                  std::string("compressed with ") + program + ", not supported");
        fs::remove(packed);
    }
    EXPECT_TRUE(noChildLeft());
}

// A name whose prefix could be a host is taken as a host path; the detail says so and names the
// file form. A host name that cannot be one is refused before anything runs.
TEST_F(chunkFileNames, NamesTakenForHostsSaySo) {
    ScopedResolver none(resolveNothing);
    ckerrno = 0;
    EXPECT_EQ(CKopen("shot:1.iff", "r"), nullptr);
    EXPECT_EQ(ckerrno, 41);
    EXPECT_EQ(std::string(CKerrordetail()),
              "the name was taken as a host path (\"shot\" before the ':' names a host) and no "
              "such host is known; write \"./shot:1.iff\" for a file of that name");
    EXPECT_EQ(CKopen("my shot:1.iff", "r"), nullptr);
    EXPECT_EQ(ckerrno, 41);
    EXPECT_NE(std::string(CKerrordetail()).find("but that is no valid host name"),
              std::string::npos);
    ckerrno = 0;
}
