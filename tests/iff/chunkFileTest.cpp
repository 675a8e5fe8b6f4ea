// The chunk-file library: the message table, the byte layout the writer produces (compared byte
// for byte), reading back what was written over memory, files and a FIFO, and hostile input
// built byte by byte, each malformed case with the code it must give.
#include <foundation/iff/chunkFile.h>

#include "foundation/iff/chunkFilePrivate.h"
#include "tests/testing/captureErrorStream.h"
#include "tests/testing/chunkTree.h"
#include "tests/testing/fifoFeeder.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using foundation::detail::ckId;
using foundation::detail::getBE32;
using foundation::detail::putBE32;

using namespace foundation::testing;

// CKstrerror maps each code to fixed text. The rows cover the defined codes and also the gaps
// between and beyond them (36, 39, 49, 115, 136, 278, 999 and -1), which all fall back to the same
// text.
TEST(chunkFileErrors, MessagesOfTheLibraryAndItsLayers) {
    const struct {
        int fCode;
        const char* fText;
    } rows[] = {
        {0, "no error"},
        {1, "end of group or file"},
        {5, "bad block"},
        {12, "bad root block"},
        {13, "IO past block boundary"},
        {16, "bad size"},
        {19, "bad block end"},
        {27, "file in use"},
        {31, "group header read"},
        {34, "illegal use of a reserved id"},
        {35, "marker not defined"},
        {36, "unknown error code"},
        {39, "unknown error code"},
        {41, "host error"},
        {48, "internal error"},
        {49, "unknown error code"},
        {100, "no image in file"},
        {114, "buffers have different number of byte per pixel"},
        {115, "unknown error code"},
        {133, "no hypertext in file"},
        {136, "unknown error code"},
        {137, "link has no associated item"},
        {139, "no model in file"},
        {142, "header already written"},
        {155, "polygon has no mormal"},
        {159, "incoherent break on edge or vertex"},
        {203, "not a widget description file"},
        {211, "unqdevice called before qdevice"},
        {256, "undefined symbol"},
        {273, "internal, unknown ucode in compiled expression"},
        {277, "unterminated string"},
        {278, "unknown error code"},
        {999, "unknown error code"},
        {-1, "unknown error code"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fCode);
        EXPECT_STREQ(CKstrerror(row.fCode), row.fText);
    }
    // Code 40 has no fixed text: CKstrerror gives the system's message for the current errno, so
    // the expectation is strerror's text once errno is ENOENT.
    errno = ENOENT;
    EXPECT_STREQ(CKstrerror(40), std::strerror(ENOENT));
}

// CKperror writes to the error stream that the capture collects. A non-empty prefix gives "prefix
// : (code) text", and an empty or null prefix gives "Error code : text". Both forms read ckerrno,
// the value CKerror returns.
TEST(chunkFileErrors, PerrorFormats) {
    foundation::testing::CaptureErrorStream capture;
    ckerrno = 16;
    CKperror("reader");
    CKperror("");
    CKperror(nullptr);
    EXPECT_EQ(capture.text(), "reader : (16) bad size\nError 16 : bad size\nError 16 : bad size\n");
    EXPECT_EQ(CKerror(), 16);
    // ckerrno stays set after the test, so it is put back to 0 before the next test on this thread
    // reads it.
    ckerrno = 0;
}

// Each thread keeps its own code and its own detail sentence: a thread that fails never changes
// what another reads back, however the two interleave. The barrier makes both store before
// either reads, which is where a code shared by the process shows the other thread's value.
TEST(chunkFileErrors, EachThreadReadsItsOwnCode) {
    // Row 0 fails on mode "x" with 24 and then stores a detail sentence. Row 1 fails on a null
    // name with 21 and stores none, so its detail must read back empty while thread 0 holds one.
    const struct {
        const char* fName;
        const char* fMode;
        int fCode;
        const char* fDetail;
    } rows[] = {
        {"a.iff", "x", 24, "first thread"}, // a bad mode
        {nullptr, "r", 21, ""},             // a missing name
    };
    // std::barrier is reusable, so stored is waited on twice: once before the reads and once after
    // each thread changes its code. The read barrier keeps either thread from changing its code
    // before both have read.
    std::barrier stored(2), read(2);
    int codes[2] = {-1, -1};
    int afterwards[2] = {-1, -1};
    std::string details[2];
    auto work = [&](int i) {
        EXPECT_EQ(CKopen(rows[i].fName, rows[i].fMode), nullptr);
        if (*rows[i].fDetail)
            foundation::detail::setErrorDetail(rows[i].fDetail);
        stored.arrive_and_wait();
        codes[i] = CKerror();
        details[i] = CKerrordetail();
        read.arrive_and_wait();
        // The other thread now succeeds at something that clears its code; ours stays.
        ckerrno = i == 0 ? ckerrno : 0;
        stored.arrive_and_wait();
        afterwards[i] = ckerrno;
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[i], rows[i].fCode);
        EXPECT_EQ(details[i], rows[i].fDetail);
    }
    EXPECT_EQ(afterwards[0], 24);
    EXPECT_EQ(afterwards[1], 0);
    // Nothing of either thread reached this one.
    ckerrno = 5;
    EXPECT_EQ(CKerror(), 5);
    ckerrno = 0;
}

// putBE32 stores the most significant byte first, so 0x464F524D lays out as the characters of
// FORM, and getBE32 and ckId both give that value back. The value 0x80000002 checks that the high
// bit lands in byte 0 and the low bits in byte 3.
TEST(chunkFileFormat, BigEndianWordsAndIdentifiers) {
    unsigned char b[4];
    putBE32(b, 0x464F524Du);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "FORM");
    EXPECT_EQ(getBE32(b), 0x464F524Du);
    EXPECT_EQ(ckId("FORM"), 0x464F524Du);
    putBE32(b, 0x80000002u);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[3], 0x02);
}

// Per the rows, FORM and CAT ids give alignment mask 1 (pad to 2), a final 4 gives 3 and a final 8
// gives 7. Other digits after a group prefix (2, 9, 0, 5) give 34, while a letter or underscore
// there makes an ordinary chunk. PROP-family ids are groups that are not top-level, and GEND is
// reserved with mask 3.
TEST(chunkFileFormat, IdentifierClasses) {
    using namespace foundation::detail;
    const struct {
        const char* fId;
        uint32_t fFlags;
        uint32_t fAlign;
        int fError;
    } rows[] = {
        {"FORM", kClassForm | kClassGroup | kClassTopLevel, 1, 0},
        {"FOR4", kClassForm | kClassGroup | kClassTopLevel, 3, 0},
        {"FOR8", kClassForm | kClassGroup | kClassTopLevel, 7, 0},
        {"CAT ", kClassCat | kClassGroup | kClassTopLevel, 1, 0},
        {"LIS8", kClassList | kClassGroup | kClassTopLevel, 7, 0},
        {"PRO4", kClassProp | kClassGroup, 3, 0},
        {"GEND", kClassReserved, 3, 0},
        {"FOR2", 0, 0, 34},
        {"CAT9", 0, 0, 34},
        {"LIS0", 0, 0, 34},
        {"PRO5", 0, 0, 34},
        {"FORX", kClassOrdinary, 0, 0},
        {"CAT_", kClassOrdinary, 0, 0},
        {"DATA", kClassOrdinary, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fId);
        unsigned char b[4];
        // The id is copied into four bytes and read with getBE32, building the value the way it
        // would be built from a file.
        std::memcpy(b, row.fId, 4);
        const CkClass c = classifyId(getBE32(b));
        EXPECT_EQ(c.fFlags, row.fFlags);
        EXPECT_EQ(c.fAlignMask, row.fAlign);
        EXPECT_EQ(c.fError, row.fError);
    }
}

// The exact bytes of small files, written once on a seekable memory file (sizes patched) and
// once flagged as a stream (sizes marked, GEND and EOVC written).
TEST(chunkFileFormat, WrittenBytes) {
    // Nine data bytes is an odd count, so every alignment in the rows needs padding: 1 byte to
    // reach 10, 3 to reach 12, 7 to reach 16.
    const Bytes nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // fKnownSize chooses between declaring 9 to CKbgnput and declaring -1, which leaves the size
    // for the writer to patch or mark. fStream chooses seekable or stream output.
    struct Row {
        const char* fName;
        const char* fOuter;
        const char* fInner; // nested group or null
        bool fStream;
        bool fKnownSize;
        // Group sizes count the 4-byte type, each 8-byte chunk header, the data and the padding:
        // 4+8+9+1 = 22 (0x16) for FORM, 4+8+9+3 = 24 (0x18) for FOR4 and 4+8+9+7 = 28 (0x1c) for
        // FOR8. In the nested row the inner FORM's 0x18 = 4+8+9+3 pads to four, and the outer size
        // is 0x24 = 4+8+24.
        const char* fHex;
    } rows[] = {
        {"FORM pads 9 to 10", "FORM", nullptr, false, true,
         "464f524d00000016"
         "54595045"
         "4441544100000009"
         "010203040506070809"
         "00"},
        {"FOR4 pads 9 to 12", "FOR4", nullptr, false, true,
         "464f523400000018"
         "54595045"
         "4441544100000009"
         "010203040506070809"
         "000000"},
        {"FOR8 pads 9 to 16", "FOR8", nullptr, false, true,
         "464f52380000001c"
         "54595045"
         "4441544100000009"
         "010203040506070809"
         "00000000000000"},
        {"FORM in FOR4 pads to 4", "FOR4", "FORM", false, true,
         "464f523400000024"
         "54595045"
         "464f524d00000018"
         "494e4e52"
         "4441544100000009"
         "010203040506070809"
         "000000"},
        {"unknown size on a seekable file is patched", "FORM", nullptr, false, false,
         "464f524d00000016"
         "54595045"
         "4441544100000009"
         "010203040506070809"
         "00"},
        {"stream: EOVC after the chunk, GEND ends the group", "FORM", nullptr, true, false,
         "464f524d80000002"
         "54595045"
         "4441544180000002"
         "010203040506070809"
         "000000"
         "454f564380000000"
         "47454e4400000000"},
        {"stream with known chunk size", "FOR4", nullptr, true, true,
         "464f523480000002"
         "54595045"
         "4441544100000009"
         "010203040506070809"
         "000000"
         "47454e4400000000"},
    };
    // In the stream rows the group size stays kCKsizeStream and is never patched. A chunk of
    // unknown size also carries that marker, its data are padded to four even inside a FORM, and
    // an EOVC with size 0x80000000 follows. A GEND of size 0 ends the group.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The buffer is filled with 0xEE and is larger than any output, so the byte just past the
        // reported end must still be 0xEE.
        Bytes mem(256, 0xEE);
        CKfile* f = CKopen(memName(mem.data(), long(mem.size())).c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Clearing fSeekable on an open memory file makes the writer treat it as a stream that
        // cannot go back to patch sizes.
        if (row.fStream)
            f->fStream.fSeekable = false;
        unsigned char outer[5] = {}, inner[5] = {};
        std::memcpy(outer, row.fOuter, 4);
        ASSERT_EQ(CKbgngroup(f, int32_t(getBE32(outer)), int32_t(ckId("TYPE"))), 0);
        if (row.fInner) {
            std::memcpy(inner, row.fInner, 4);
            ASSERT_EQ(CKbgngroup(f, int32_t(getBE32(inner)), int32_t(ckId("INNR"))), 0);
        }
        ASSERT_EQ(CKbgnput(f, int32_t(ckId("DATA")), row.fKnownSize ? 9 : -1), 0);
        ASSERT_EQ(CKput(f, nine.data(), 9), 0);
        ASSERT_EQ(CKendput(f), 0);
        // The groups are ended innermost first, one CKendgroup per level. The position after the
        // last one is the length of the output.
        const int64_t end = [&] {
            int depth = row.fInner ? 2 : 1;
            while (depth--)
                EXPECT_EQ(CKendgroup(f), 0);
            return CKtell(f);
        }();
        EXPECT_EQ(CKclose(f), 0);
        EXPECT_EQ(hex(Bytes(mem.begin(), mem.begin() + end)), row.fHex);
        EXPECT_EQ(mem[size_t(end)], 0xEE) << "nothing written past the end";
    }
}

// CKclose ends whatever is still open (the TEXT chunk, the FOR4 and the FORM) and patches each
// size. TEXT holds 4 bytes because CKputs writes "abc" followed by its terminating zero.
TEST(chunkFileFormat, CloseFinishesOpenGroupsAndPatchesAFile) {
    foundation::testing::TempDirectory dir("ckclose");
    const std::string path = dir.file("open.iff");
    CKfile* f = CKopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("TEST"))), 0);
    ASSERT_EQ(CKbgngroup(f, int32_t(ckId("FOR4")), int32_t(ckId("SUBS"))), 0);
    ASSERT_EQ(CKbgnput(f, int32_t(ckId("TEXT")), -1), 0);
    ASSERT_EQ(CKputs(f, "abc"), 0);
    ckerrno = 7;
    EXPECT_EQ(CKclose(f), 0);
    EXPECT_EQ(ckerrno, 7) << "a successful close keeps the earlier code";
    ckerrno = 0;
    const std::string bytes = foundation::testing::TempDirectory::read(path);
    // The sizes work out as FOR4 0x10 = 4+8+4 and FORM 0x1c = 4+8+16. No padding is needed, since
    // TEXT already fills a word.
    EXPECT_EQ(hex(Bytes(bytes.begin(), bytes.end())), "464f524d0000001c"
                                                      "54455354"
                                                      "464f523400000010"
                                                      "53554253"
                                                      "5445585400000004"
                                                      "61626300");
}

// All the calls run in order on one handle. Each refused call leaves the handle as it was, so
// later calls see only the state that the successful calls built.
TEST(chunkFileWrite, StructureChecks) {
    Bytes mem(64);
    CKfile* f = CKopen(memName(mem.data(), long(mem.size())).c_str(), "w");
    ASSERT_NE(f, nullptr);
    // With no group open, any chunk is refused with 12, whether its id is ordinary or PROP. A
    // negative group type makes CKbgngroup answer 3.
    EXPECT_EQ(CKbgnput(f, int32_t(ckId("DATA")), 4), 12);
    EXPECT_EQ(CKbgnput(f, int32_t(ckId("PROP")), -1), 12);
    EXPECT_EQ(CKbgngroup(f, int32_t(ckId("FORM")), -5), 3);
    ASSERT_EQ(CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("TEST"))), 0);
    // A PROP cannot open directly inside a FORM (14), the same code a reader gives for that
    // layout.
    EXPECT_EQ(CKbgngroup(f, int32_t(ckId("PROP")), int32_t(ckId("TEST"))), 14);
    // A reserved-looking id such as FOR2, and the reserved GEND, cannot name a chunk (34).
    EXPECT_EQ(CKbgnput(f, int32_t(ckId("FOR2")), 4), 34);
    EXPECT_EQ(CKbgnput(f, int32_t(ckId("GEND")), 0), 34);
    // CKput with no chunk open answers 26, the code whose text is "no current chunk".
    EXPECT_EQ(CKput(f, "x", 1), 26);
    ASSERT_EQ(CKbgnput(f, int32_t(ckId("DATA")), 4), 0);
    // A second chunk cannot begin while one is still open (29).
    EXPECT_EQ(CKbgnput(f, int32_t(ckId("MORE")), 4), 29);
    EXPECT_EQ(CKput(f, "12345", 5), 13) << "more than the declared size writes nothing";
    // The position is 20: the FORM header (8), its type (4) and the DATA header (8). The refused
    // five-byte put added nothing.
    EXPECT_EQ(CKtell(f), 20);
    EXPECT_EQ(CKput(f, "12", 2), 0);
    EXPECT_EQ(CKendput(f), 16) << "fewer bytes than declared";
    // The chunk is gone after the failed ending, so this second call finds no current chunk (26).
    EXPECT_EQ(CKendput(f), 26) << "a failed ending still ends the chunk";
    ASSERT_EQ(CKbgngroup(f, int32_t(ckId("LIST")), int32_t(ckId("TEST"))), 0);
    // Inside a LIST a PROP group is accepted, unlike directly in the FORM above.
    EXPECT_EQ(CKbgngroup(f, int32_t(ckId("PROP")), int32_t(ckId("TEST"))), 0);
    EXPECT_EQ(CKclose(f), -1) << "the chunk still claims 4 bytes: the file is unsound";
    EXPECT_EQ(ckerrno, 6);
}

// Forward moves on a file: short ones read when the file is readable, and a file opened only for
// writing, or a move past the end of the data, is moved by the system instead.
TEST(chunkFileWrite, ForwardSeeksOnFiles) {
    foundation::testing::TempDirectory dir("ckseek");
    const std::string path = dir.file("seek.iff");
    CKfile* f = CKopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CKwrite(f, "abcd", 4), 4);
    // After four bytes, a forward move of 10 on a file opened only for writing leaves a gap. The
    // gap reads back as zeros once z is written at offset 14, so the position becomes 15.
    EXPECT_EQ(CKseek(f, 10, 1), 0);
    EXPECT_EQ(CKwrite(f, "z", 1), 1);
    EXPECT_EQ(CKtell(f), 15);
    EXPECT_EQ(CKclose(f), 0);
    EXPECT_EQ(foundation::testing::TempDirectory::read(path),
              std::string("abcd") + std::string(10, '\0') + "z");
    f = CKopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Whence 0 is absolute: offset 2 holds c, and reading it leaves the position at 3.
    EXPECT_EQ(CKseek(f, 2, 0), 0);
    char c = 0;
    EXPECT_EQ(CKread(f, &c, 1), 1);
    EXPECT_EQ(c, 'c');
    // Whence 1 is relative to the current position: 3 + 11 = 14, where z stands.
    EXPECT_EQ(CKseek(f, 11, 1), 0);
    EXPECT_EQ(CKread(f, &c, 1), 1);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(CKseek(f, 100, 1), 0) << "past the end of the data";
    // The position is 15 + 100 = 115, even though the file holds only 15 bytes.
    EXPECT_EQ(CKtell(f), 115);
    // With whence 2 the offset counts back from the end: 15 - 1 = 14, which is z again.
    EXPECT_EQ(CKseek(f, 1, 2), 0);
    EXPECT_EQ(CKread(f, &c, 1), 1);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(CKclose(f), 0);
}

TEST(chunkFileWrite, MemoryOfGivenSizeIsNeverOverrun) {
    Bytes mem(40, 0xEE);
    // The name declares 24 bytes of the 40-byte buffer, so the 16 bytes of 0xEE past that length
    // show whether anything was written beyond it.
    CKfile* f = CKopen(memName(mem.data(), 24).c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("TEST"))), 0);
    ASSERT_EQ(CKbgnput(f, int32_t(ckId("DATA")), -1), 0);
    const Bytes data(30, 0x11);
    // After the FORM header, its type and the DATA header, 20 of the 24 bytes are used. The
    // 30-byte put answers 13, and the raw write that follows moves no bytes and also sets 13.
    EXPECT_EQ(CKput(f, data.data(), int32_t(data.size())), 13);
    EXPECT_EQ(CKwrite(f, data.data(), 4), 0);
    EXPECT_EQ(ckerrno, 13);
    CKclose(f);
    for (size_t i = 24; i < mem.size(); ++i)
        ASSERT_EQ(mem[i], 0xEE) << i;
}

TEST(chunkFileOpen, NamesAndModes) {
    Bytes mem(16);
    // A bad mode answers 24. A malformed memory name (no number, trailing letters, zero, an empty
    // or negative length, a number too large) or an empty name answers 21. A missing path, or a
    // command that writes nothing, answers 40 with the system's error, and a directory answers 11.
    const struct {
        std::string fName;
        const char* fMode;
        int fCode;
    } rows[] = {
        {memName(mem.data()), "x", 24},
        {memName(mem.data()), "", 24},
        {"mem:", "r", 21},
        {"mem:12ab", "r", 21},
        {"mem:0", "r", 21},
        {"mem:4096,", "r", 21},
        {"mem:4096,-3", "r", 21},
        {"mem:99999999999999999999999", "r", 21},
        {"", "r", 21},
        {"/nonexistent-dir/none.iff", "r", 40},
        {"/tmp", "r", 11},
        // A command that writes nothing is a broken pipe (the system's EPIPE).
        {"|true", "r", 40},
        {"pipe:true", "r", 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        // ckerrno is cleared before each open, so the code compared is the one that this open set.
        ckerrno = 0;
        EXPECT_EQ(CKopen(row.fName.c_str(), row.fMode), nullptr);
        EXPECT_EQ(ckerrno, row.fCode);
    }
    CKfile* f = CKopen(memName(mem.data()).c_str(), "r");
    ASSERT_NE(f, nullptr);
    // A memory name given without a length opens for reading, but a move counted from its end is
    // refused with 28.
    EXPECT_EQ(CKseek(f, 0, 2), 28);
    EXPECT_EQ(CKclose(f), 0);
    EXPECT_EQ(CKclose(nullptr), 0);
}

// What a reader meets in files built byte by byte: each row gives the first code a full walk
// stops with.
TEST(chunkFileRead, MalformedInput) {
    // Each row's Builder appends chunk headers (an id and a size word), bare ids or fill bytes in
    // the order called. The size words therefore need not match what actually follows them.
    const struct Row {
        const char* fName;
        // Size words 0x80000000 to 0x80000002 are the end, placeholder and stream markers. Per the
        // rows, 0x80000003 is an undefined marker (35); 0x80000004, 0x80000007 and 0xFFFFFFFF as
        // top-level sizes give 12; and 0x90000000 or 0xFFFFFFFF as a chunk size gives 16. A group
        // of size 0 reads as one ended by GEND or by the end of the file.
        Builder fFile;
        // Some worked cases: FORM 20 cannot hold 4+8+9 = 21 bytes (16). FORM 10 leaves 6 bytes
        // after its type, fewer than a header needs (5). FORM 13 = 4+8+1 lacks only the pad byte
        // and still walks cleanly (0).
        int fCode;
    } rows[] = {
        {"top-level ordinary chunk", Builder().chunk("DATA", 4).fill(4), 12},
        {"top-level PROP", Builder().chunk("PROP", 4).id("TYPE"), 12},
        {"PROP directly in a FORM",
         Builder().chunk("FORM", 16).id("TYPE").chunk("PROP", 4).id("TYPE"), 14},
        {"reserved-looking group id", Builder().chunk("FOR2", 4).id("TYPE"), 34},
        {"CAT9 inside a group", Builder().chunk("FORM", 12).id("TYPE").chunk("CAT9", 0), 34},
        {"chunk larger than its group",
         Builder().chunk("FORM", 20).id("TYPE").chunk("DATA", 9).fill(9), 16},
        {"fewer than 8 bytes left in the group",
         Builder().chunk("FORM", 10).id("TYPE").fill(6).fill(2), 5},
        {"group claims more than the file holds", Builder().chunk("FORM", 100).id("TYPE"), 8},
        {"undefined marker at top level", Builder().chunk("FORM", 0x80000007u).id("TYPE"), 12},
        {"undefined marker inside",
         Builder().chunk("FORM", 12).id("TYPE").chunk("DATA", 0x90000000u), 16},
        {"fourth marker at top level", Builder().chunk("FORM", 0x80000003u).id("TYPE"), 35},
        {"first value past the markers", Builder().chunk("FORM", 0x80000004u).id("TYPE"), 12},
        {"EOVC size word as a chunk size",
         Builder().chunk("FORM", 12).id("TYPE").chunk("DATA", 0x80000000u), 35},
        {"unpatched placeholder in an ordinary chunk",
         Builder().chunk("FORM", 16).id("TYPE").chunk("DATA", 0x80000001u).fill(4), 27},
        {"GEND disagreeing with the declared size",
         Builder().chunk("FORM", 24).id("TYPE").chunk("DATA", 0).chunk("GEND", 0).fill(4), 19},
        {"GEND with a size", Builder().chunk("FORM", 0).id("TYPE").chunk("GEND", 4).fill(4), 18},
        {"GEND at top level", Builder().chunk("GEND", 0), 12},
        {"INCL", Builder().chunk("FORM", 12).id("TYPE").chunk("INCL", 0), 10},
        {"group too short for its type", Builder().chunk("FORM", 2).fill(2), 5},
        {"unknown-length chunk cut before its end marker",
         Builder().chunk("FORM", 0x80000002u).id("TYPE").chunk("DATA", 0x80000002u).fill(64), 9},
        {"unknown-length chunk without end marker in its group",
         Builder().chunk("FORM", 76).id("TYPE").chunk("DATA", 0x80000002u).fill(64), 15},
        {"header cut short at the end of the file",
         Builder().chunk("FORM", 0x80000002u).id("TYPE").fill(5), 8},
        {"group awaiting its GEND at the end of the file",
         Builder().chunk("FORM", 0x80000002u).id("TYPE").chunk("DATA", 2).fill(2), 8},
        {"group cut at a chunk boundary",
         Builder().chunk("FORM", 40).id("TYPE").chunk("DATA", 2).fill(2), 8},
        {"chunk cut inside its data",
         Builder().chunk("FORM", 40).id("TYPE").chunk("DATA", 20).fill(7), 9},
        {"chunk cut after its header", Builder().chunk("FORM", 40).id("TYPE").chunk("DATA", 20), 8},
        {"group of size 0 closed by GEND",
         Builder().chunk("FORM", 0).id("TYPE").chunk("DATA", 1).fill(2).chunk("GEND", 0), 0},
        {"group of size 0 closed by the end of the file",
         Builder().chunk("FORM", 0).id("TYPE").chunk("DATA", 1).fill(2), 0},
        {"missing padding after the last chunk",
         Builder().chunk("FORM", 13).id("TYPE").chunk("DATA", 1).fill(1), 0},
        {"stray zero bytes after the last group", Builder().chunk("FORM", 4).id("TYPE").fill(3, 0),
         0},
        {"second group's header cut short", Builder().chunk("FORM", 4).id("TYPE").fill(3, 'F'), 9},
        {"first group's header cut after its size", Builder().chunk("FORM", 40).fill(2, 'T'), 9},
        {"first group's header cut inside its size", Builder().id("FORM").fill(2, 0), 9},
        {"chunk size 0x7FFFFFFF", Builder().chunk("FORM", 12).id("TYPE").chunk("DATA", 0x7FFFFFFFu),
         16},
        {"chunk size 0xFFFFFFFF", Builder().chunk("FORM", 12).id("TYPE").chunk("DATA", 0xFFFFFFFFu),
         16},
        {"group size 0x7FFFFFFF", Builder().chunk("FORM", 0x7FFFFFFFu).id("TYPE"), 16},
        {"group size 0xFFFFFFFF", Builder().chunk("FORM", 0xFFFFFFFFu).id("TYPE"), 12},
        {"group size 1", Builder().chunk("FORM", 1).fill(4), 5},
        {"group size 3", Builder().chunk("FORM", 3).fill(4), 5},
        {"odd chunk size, padding cut off at the end of the file",
         Builder().chunk("FORM", 0).id("TYPE").chunk("DATA", 3).fill(3), 0},
        {"nested group larger than its parent",
         Builder().chunk("FORM", 24).id("TYPE").chunk("FORM", 40).id("INNR").fill(8), 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The row is const, so its bytes are copied and the copy is what gets opened.
        Bytes bytes = row.fFile.fBytes;
        CKfile* f = CKopen(memName(bytes.data(), long(bytes.size())).c_str(), "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(walk(f), row.fCode);
        EXPECT_EQ(CKclose(f), 0);
    }
}

TEST(chunkFileRead, GetPastTheChunkReturnsTheRest) {
    Builder b;
    // The FORM size is 18 = 4 + 8 + 5 data bytes + 1 pad byte, so the DATA chunk is the only
    // content of the group.
    b.chunk("FORM", 18).id("TYPE").chunk("DATA", 5).fill(5, 0x42).fill(1, 0);
    CKfile* f = CKopen(memName(b.fBytes.data(), long(b.fBytes.size())).c_str(), "r");
    ASSERT_NE(f, nullptr);
    int32_t id, type, size;
    ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
    EXPECT_EQ(id, int32_t(ckId("FORM")));
    EXPECT_EQ(type, int32_t(ckId("TYPE")));
    ASSERT_EQ(CKbgnget(f, &id, &size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(CKbgnget(f, &id, &size), 0) << "the current chunk again";
    char buf[16] = {};
    ckerrno = 0;
    // Asking for 16 bytes from a 5-byte chunk returns the 5 that are there and sets 13 for the
    // part that could not be read.
    EXPECT_EQ(CKget(f, buf, 16), 5);
    EXPECT_EQ(ckerrno, 13);
    EXPECT_EQ(std::string(buf), "BBBBB");
    EXPECT_EQ(CKendget(f), 0);
    // Past the last chunk, CKbgnget answers 1. Once the group is left it answers 1 again, now for
    // the end of the file, and CKbgnrgroup does the same.
    EXPECT_EQ(CKbgnget(f, &id, &size), 1);
    EXPECT_EQ(CKendrgroup(f), 0);
    EXPECT_EQ(CKbgnget(f, &id, &size), 1);
    EXPECT_EQ(CKbgnrgroup(f, &id, &type), 1);
    CKclose(f);
}

// Each FORM of size 0 holds its type and then the next FORM, so every level adds 12 bytes:
// 12,000,000 bytes for a million levels.
TEST(chunkFileRead, NestingDepthIsBounded) {
    // A million nested groups of unknown length: the reader must stop cleanly at its limit.
    Builder b;
    for (int i = 0; i < 1000000; ++i)
        b.chunk("FORM", 0).id("DEEP");
    CKfile* f = CKopen(memName(b.fBytes.data(), long(b.fBytes.size())).c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The walk stops with 6 once the depth limit is reached.
    EXPECT_EQ(walk(f), 6);
    CKclose(f);
    // Leaving the outermost group walks every nested one without recursion, and fails the same.
    f = CKopen(memName(b.fBytes.data(), long(b.fBytes.size())).c_str(), "r");
    ASSERT_NE(f, nullptr);
    int32_t id, type;
    ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
    // CKendrgroup on the outermost group has to pass through every nested one, so it meets the
    // same limit and answers 6.
    EXPECT_EQ(CKendrgroup(f), 6);
    CKclose(f);
    // Writing is bounded the same way.
    Bytes mem(1 << 16);
    f = CKopen(memName(mem.data(), long(mem.size())).c_str(), "w");
    int rc = 0, depth = 0;
    // The loop stops at the first refused CKbgngroup, so depth counts exactly the levels that were
    // accepted.
    while ((rc = CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("DEEP")))) == 0)
        ++depth;
    EXPECT_EQ(rc, 6);
    EXPECT_EQ(depth, foundation::detail::kMaxDepth);
    // CKclose ends all the kMaxDepth open groups and succeeds.
    EXPECT_EQ(CKclose(f), 0);
}

namespace {

/// A random tree of groups and chunks of every family and alignment, as a walk reports it.
std::vector<Seen> randomTree(std::mt19937& rng) {
    // Nine group ids: the FORM, CAT and LIST families, each at alignments 2, 4 and 8.
    static const char* const kGroups[] = {"FORM", "FOR4", "FOR8", "CAT ", "CAT4",
                                          "CAT8", "LIST", "LIS4", "LIS8"};
    std::vector<Seen> out;
    // Each entry of inList tells whether the matching open group's id starts with L. A PROP or
    // PRO8 is chosen only directly inside such a list.
    std::vector<bool> inList;
    auto id = [](const char* s) {
        unsigned char b[4];
        std::memcpy(b, s, 4);
        return int32_t(getBE32(b));
    };
    // The budget caps the children added across all groups of one tree at 60, whatever their
    // depth.
    int budget = 60;
    std::function<void(int)> group = [&](int depth) {
        const bool prop = depth > 0 && inList.back() && rng() % 3 == 0;
        const char* g = prop ? (rng() % 2 ? "PROP" : "PRO8") : kGroups[rng() % 9];
        // A group records a type of TYPE plus 0 to 4, and size 0. A nonzero type is what marks an
        // entry as a group for the size helpers below.
        out.push_back({depth, id(g), 0, int32_t(ckId("TYPE")) + int32_t(rng() % 5), {}});
        inList.push_back(g[0] == 'L');
        const int n = int(rng() % 5);
        for (int i = 0; i < n && budget > 0; ++i, --budget) {
            // Nesting is allowed only below depth 6, so a tree has at most seven levels.
            if (depth < 6 && rng() % 4 == 0) {
                group(depth + 1);
            } else {
                // Data lengths run from 0 to 18, covering empty chunks and every remainder against
                // the 2, 4 and 8 alignments.
                Bytes data(rng() % 19);
                for (auto& c : data)
                    c = static_cast<unsigned char>(rng());
                // A chunk sits one level below its group, with id DATA plus 0 to 2, type 0 and
                // size 0; expectedSizes fills in the size.
                out.push_back({depth + 1, id("DATA") + int32_t(rng() % 3), 0, 0, data});
            }
        }
        inList.pop_back();
    };
    for (int top = 0; top < 3; ++top)
        group(0);
    return out;
}

/// Fills in the size words that a reader of `how` reports.
std::vector<Seen> expectedSizes(std::vector<Seen> tree, bool stream, bool unknownSizes) {
    // Group sizes are set to 0 because only the structure is compared. A chunk's expected size is
    // its data length.
    for (Seen& s : tree) {
        if (s.fType != 0) // groups: compared by structure only
            s.fSize = 0;
        else
            s.fSize = stream && unknownSizes ? int32_t(0x80000002u) : int32_t(s.fData.size());
    }
    return tree;
}

void clearGroupSizes(std::vector<Seen>& seen) {
    for (Seen& s : seen)
        if (s.fType != 0)
            s.fSize = 0;
}

} // namespace

// Everything written reads back chunk for chunk, for every combination of seekable or stream
// output and known or unknown chunk sizes, over memory and a real file.
TEST(chunkFileRoundTrip, RandomTrees) {
    // The fixed seed makes every tree reproducible. The trace prints the seed together with the
    // round and mode.
    const unsigned seed = 20261212;
    std::mt19937 rng(seed);
    foundation::testing::TempDirectory dir("ckround");
    for (int round = 0; round < 40; ++round) {
        const std::vector<Seen> tree = randomTree(rng);
        for (int mode = 0; mode < 6; ++mode) {
            // Mode bits: 1 selects stream output, 2 unknown chunk sizes and 4 a real file. Modes 0
            // to 3 use memory, mode 4 a seekable file, and mode 5 (a stream on disk) is skipped.
            const bool stream = mode & 1, unknown = mode & 2, onDisk = mode & 4;
            if (onDisk && stream)
                continue;
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed << " round " << round << " mode " << mode);
            Bytes mem(1 << 16);
            const std::string name =
                onDisk ? dir.file("round.iff") : memName(mem.data(), long(mem.size()));
            CKfile* f = CKopen(name.c_str(), "w");
            ASSERT_NE(f, nullptr);
            // The flag is set on every run, so the stream bit alone decides whether sizes are
            // patched or marked.
            f->fStream.fSeekable = !stream;
            ASSERT_EQ(writeTree(f, tree, unknown), 0);
            // The length is taken before closing, so the memory can be reopened with exactly that
            // many bytes and the reader meets the end of the data there.
            const int64_t length = CKtell(f);
            ASSERT_EQ(CKclose(f), 0);
            f = CKopen(onDisk ? name.c_str() : memName(mem.data(), length).c_str(), "r");
            ASSERT_NE(f, nullptr);
            std::vector<Seen> seen;
            const std::vector<Seen> expected = expectedSizes(tree, stream, unknown);
            ASSERT_EQ(walk(f, &seen, &expected), 0);
            CKclose(f);
            // Group sizes are cleared before comparing, as expectedSizes cleared them too.
            clearGroupSizes(seen);
            ASSERT_EQ(seen, expected);
        }
    }
}

// A FIFO is a real non-seekable stream: sizes are marked, short moves read, backward moves fail.
class chunkFileFifo : public ::testing::Test {
protected:
    // SetUp fails the test when the FIFO could not be made, before any test body tries to open it.
    void SetUp() override { ASSERT_TRUE(fFifo.made()); }
    /// Feeds `bytes` into the FIFO from another thread.
    void feed(const Bytes& bytes) { fFifo.feed(bytes); }
    foundation::testing::FifoFeeder fFifo;
    // fPath is declared after fFifo, so it is initialized only once the feeder has been
    // constructed.
    const std::string& fPath = fFifo.path();
};

TEST_F(chunkFileFifo, ReadsStreamFormatAndRefusesBackwardSeek) {
    Bytes mem(512);
    CKfile* w = CKopen(memName(mem.data(), long(mem.size())).c_str(), "w");
    w->fStream.fSeekable = false;
    std::vector<Seen> tree = {{0, int32_t(ckId("FOR8")), 0, int32_t(ckId("TYPE")), {}},
                              {1, int32_t(ckId("DATA")), 0, 0, Bytes(11, 7)},
                              {1, int32_t(ckId("FORM")), 0, int32_t(ckId("SUBS")), {}},
                              {2, int32_t(ckId("MORE")), 0, 0, Bytes(3, 9)},
                              {1, int32_t(ckId("LAST")), 0, 0, Bytes(1, 1)}};
    ASSERT_EQ(writeTree(w, tree, true), 0);
    const int64_t length = CKtell(w);
    CKclose(w);
    feed(Bytes(mem.begin(), mem.begin() + length));
    CKfile* f = CKopen(fPath.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // A move counted from the end of a FIFO is refused with 28, as it is for a memory file without
    // a length.
    EXPECT_EQ(CKseek(f, 0, 2), 28);
    int32_t id, type;
    ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
    int32_t size;
    ASSERT_EQ(CKbgnget(f, &id, &size), 0);
    EXPECT_EQ(size, int32_t(0x80000002u));
    // After the group header and type (12 bytes) and the chunk header (8), the reader is at 20. A
    // forward move of 2 reaches 22.
    EXPECT_EQ(CKseek(f, 2, 1), 0);
    // A FIFO cannot go back, so a backward move answers 20.
    EXPECT_EQ(CKseek(f, -1, 1), 20);
    // An absolute target ahead of the position (25, from 22) is a forward move, so it succeeds.
    EXPECT_EQ(CKseek(f, 25, 0), 0);
    EXPECT_EQ(CKtell(f), 25);
    // Leaving the group skips everything in it, including the nested group and the markers.
    EXPECT_EQ(CKendrgroup(f), 0);
    EXPECT_EQ(CKtell(f), length);
    EXPECT_EQ(CKbgnget(f, &id, &size), 1);
    CKclose(f);
}

TEST_F(chunkFileFifo, HugeClaimedSizeAllocatesOnlyWhatArrives) {
    Builder b;
    // The DATA chunk claims 0x7FFF0000 bytes on a stream, but only 1000 bytes follow.
    b.chunk("FORM", 0x80000002u).id("TYPE").chunk("DATA", 0x7FFF0000u).fill(1000);
    feed(b.fBytes);
    CKfile* f = CKopen(fPath.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int32_t id, type, size;
    ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
    // CKgetchunk fails with 7, the code a stream gives for a short read.
    EXPECT_EQ(CKgetchunk(f, &id, &size), nullptr);
    EXPECT_EQ(ckerrno, 7);
    // The scratch capacity stays under 1 MiB, so the allocation followed the bytes that arrived,
    // not the size the chunk claimed.
    EXPECT_LT(f->fScratch.capacity(), size_t(1) << 20);
    CKclose(f);
}

// CKbgnwrite hands out an area and CKendwrite commits it into the current chunk. The same steps
// run on memory and on a real file, and both must leave identical bytes.
TEST(chunkFileWrite, AreaCommittedIntoTheCurrentChunk) {
    foundation::testing::TempDirectory dir("ckarea");
    Bytes mem(64, 0xEE);
    const std::string names[] = {memName(mem.data(), long(mem.size())), dir.file("area.iff")};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CKfile* f = CKopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("TEST"))), 0);
        ASSERT_EQ(CKbgnput(f, int32_t(ckId("DATA")), 5), 0);
        EXPECT_EQ(CKendwrite(f, 3), 16) << "no area handed out";
        auto* area = static_cast<char*>(CKbgnwrite(f, 8));
        ASSERT_NE(area, nullptr);
        std::memcpy(area, "abcdefgh", 8);
        EXPECT_EQ(CKendwrite(f, 17), 16) << "beyond the area and its 8 spare bytes";
        area = static_cast<char*>(CKbgnwrite(f, 8));
        std::memcpy(area, "abcdefgh", 8);
        // A count of 0 commits the whole area, and 8 bytes would exceed the declared 5 (13).
        EXPECT_EQ(CKendwrite(f, 0), 13) << "all 8 do not fit the declared 5";
        area = static_cast<char*>(CKbgnwrite(f, 5));
        std::memcpy(area, "vwxyz", 5);
        EXPECT_EQ(CKendwrite(f, 0), 0);
        EXPECT_EQ(CKendput(f), 0);
        EXPECT_EQ(CKclose(f), 0);
        const std::string bytes = name == names[0] ? std::string(mem.begin(), mem.begin() + 26)
                                                   : foundation::testing::TempDirectory::read(name);
        // Only vwxyz reached the chunk, so the refused commits left nothing in the file. FORM 0x12
        // = 4+8+5+1, and the memory comparison takes 8 + 18 = 26 bytes.
        EXPECT_EQ(hex(Bytes(bytes.begin(), bytes.end())), "464f524d00000012"
                                                          "54455354"
                                                          "4441544100000005"
                                                          "767778797a"
                                                          "00");
    }
    // With only 16 bytes and no group open, an area of 17 is refused with 16, and a negative size
    // gives null.
    CKfile* f = CKopen(memName(mem.data(), 16).c_str(), "w");
    EXPECT_EQ(CKbgnwrite(f, 17), nullptr);
    EXPECT_EQ(ckerrno, 16);
    EXPECT_EQ(CKbgnwrite(f, -1), nullptr);
    CKclose(f);
}

// CKbasename returns what follows the last slash or backslash, the whole name when there is
// neither, and an empty string after a trailing slash.
TEST(chunkFileProcess, BaseNamesAndProgramErrors) {
    const struct {
        const char* fPath;
        const char* fBase;
    } rows[] = {{"a/b/c.iff", "c.iff"},
                {"c:\\dir\\x.iff", "x.iff"},
                {"plain", "plain"},
                {"dir/", ""},
                {"", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fPath);
        EXPECT_STREQ(CKbasename(row.fPath), row.fBase);
    }
    foundation::testing::CaptureErrorStream capture;
    CKprgname("/usr/bin/render");
    ckerrno = 0;
    // With ckerrno at 0, CKprgerror prints nothing. The first captured line comes from the call
    // with 12, where the program and the file both appear by their base names.
    CKprgerror("scenes/a.iff");
    ckerrno = 12;
    CKprgerror("scenes/a.iff");
    CKprgerror(nullptr);
    CKprgname(nullptr);
    CKprgerror("b.iff");
    ckerrno = 0;
    EXPECT_EQ(capture.text(), "render, file a.iff : (12) bad root block\n"
                              "renderError 12 : bad root block\n"
                              ", file b.iff : (12) bad root block\n");
}

// EXPECT_EXIT runs the block in a child process. CKexit ends it with code 3 after finishing the
// open file: the DATA chunk is ended and the FORM size patched to 0x10 = 4+8+3+1.
TEST(chunkFileProcessDeathTest, ExitFinishesOpenFiles) {
    foundation::testing::TempDirectory dir("ckexit");
    const std::string path = dir.file("exit.iff");
    EXPECT_EXIT(
        {
            CKfile* f = CKopen(path.c_str(), "w");
            CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("TEST")));
            CKbgnput(f, int32_t(ckId("DATA")), -1);
            CKput(f, "xyz", 3);
            CKexit(3);
        },
        ::testing::ExitedWithCode(3), "");
    const std::string bytes = foundation::testing::TempDirectory::read(path);
    EXPECT_EQ(hex(Bytes(bytes.begin(), bytes.end())), "464f524d00000010"
                                                      "54455354"
                                                      "4441544100000003"
                                                      "78797a"
                                                      "00");
}

TEST(chunkFileOpen, RelativeNamesFollowTheSearchList) {
    foundation::testing::TempDirectory dir("cksearch");
    std::filesystem::create_directories(dir.path() / "a" / "x.iff"); // a directory: skipped
    std::filesystem::create_directories(dir.path() / "b");
    std::filesystem::create_directories(dir.path() / "c");
    foundation::testing::TempDirectory::write(dir.file("b/x.iff"), "from b");
    foundation::testing::TempDirectory::write(dir.file("c/x.iff"), "from c");
    // Entries are joined with ';'. The entry for b carries a trailing slash, and that string is
    // what the open records in fDirectory.
    const std::string list =
        dir.file("none") + ";" + dir.file("a") + ";" + dir.file("b") + "/;" + dir.file("c");
    const std::string previous = CKsetpath(list.c_str());
    // No list was set before, so the previous list is empty; it is restored at the end.
    EXPECT_EQ(previous, "");
    CKfile* f = CKopen("x.iff", "r");
    ASSERT_NE(f, nullptr);
    // The missing entry is passed over, and so is a, whose x.iff is a directory. The file is found
    // in b, ahead of c.
    EXPECT_EQ(f->fDirectory, dir.file("b") + "/");
    char text[7] = {};
    EXPECT_EQ(CKread(f, text, 6), 6);
    EXPECT_STREQ(text, "from b");
    CKclose(f);
    errno = 0;
    // A name found in no entry fails with 40, with errno left at ENOENT.
    EXPECT_EQ(CKopen("missing.iff", "r"), nullptr);
    EXPECT_EQ(ckerrno, 40);
    EXPECT_EQ(errno, ENOENT);
    // Absolute names and names opened for writing are used unchanged.
    f = CKopen(dir.file("c/x.iff").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fDirectory, "");
    CKclose(f);
    {
        // The temporary directory is current only inside this block, so a relative name opened for
        // writing is created there and not in b.
        foundation::testing::ChangeDirectory here(dir.path());
        f = CKopen("x.iff", "w");
        ASSERT_NE(f, nullptr);
        CKclose(f);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "x.iff"));
    EXPECT_EQ(foundation::testing::TempDirectory::read(dir.file("b/x.iff")), "from b");
    EXPECT_EQ(std::string(CKsetpath(previous.c_str())), list);
}

namespace {

/// Old files whose FRAM, GRUP and SHAP sizes cannot be trusted.
Bytes legacyFile() {
    Builder b;
    // FORM size 43 = 4 type + 8+6 for FRAM + 8+4 for GRUP + 8+5 for SHAP. The chunks' own size
    // words (0xFFFFFFFF, 0x7FFFFFFF and 2) match none of these lengths.
    b.chunk("FORM", 4 + 8 + 6 + 8 + 4 + 8 + 5).id("OLDF");
    b.chunk("FRAM", 0xFFFFFFFFu).fBytes.insert(b.fBytes.end(), {'a', 'b', 'c', 'd', 'e', 'f'});
    b.chunk("GRUP", 0x7FFFFFFFu).fBytes.insert(b.fBytes.end(), {'x', 'y', 'z', 'w'});
    b.chunk("SHAP", 2).fBytes.insert(b.fBytes.end(), {'!', 'F', 'R', 'A', 'M'});
    return b.fBytes;
}

const std::vector<Seen> kLegacyChunks = {
    {0, int32_t(ckId("FORM")), 0, int32_t(ckId("OLDF")), {}},
    {1, int32_t(ckId("FRAM")), 6, 0, {'a', 'b', 'c', 'd', 'e', 'f'}},
    {1, int32_t(ckId("GRUP")), 4, 0, {'x', 'y', 'z', 'w'}},
    {1, int32_t(ckId("SHAP")), 5, 0, {'!', 'F', 'R', 'A', 'M'}}, // FRAM at an odd offset is data
};

} // namespace

TEST(chunkFileRead, LegacyChunksAreRescanned) {
    Bytes bytes = legacyFile();
    CKfile* f = CKopen(memName(bytes.data(), long(bytes.size())).c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<Seen> seen;
    EXPECT_EQ(walk(f, &seen), 0);
    CKclose(f);
    clearGroupSizes(seen);
    EXPECT_EQ(seen, kLegacyChunks);
}

// The same bytes through a FIFO, where the reader cannot move back, must give the same chunks.
TEST_F(chunkFileFifo, LegacyChunksAreRescannedOnAStream) {
    feed(legacyFile());
    CKfile* f = CKopen(fPath.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<Seen> seen;
    EXPECT_EQ(walk(f, &seen), 0);
    CKclose(f);
    clearGroupSizes(seen);
    EXPECT_EQ(seen, kLegacyChunks);
}

// Each block runs in a child process. After CKcatchall, a fault prints the program's base name and
// the signal number and exits with 1.
TEST(chunkFileProcessDeathTest, FaultsAreReportedAndFilesClosed) {
    foundation::testing::TempDirectory dir("ckfault");
    const std::string path = dir.file("fault.iff");
    // Writes are not finished after a fault: the placeholder size stays.
    EXPECT_EXIT(
        {
            CKcatchall("/opt/bin/modeler");
            CKfile* f = CKopen(path.c_str(), "w");
            CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("TEST")));
            CKflush(f);
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "^\nmodeler : \\(11\\) Segmentation fault - quitting\n\n$");
    // The 12 bytes are the flushed group header: FORM, the size word 0x80000001 and the type TEST.
    EXPECT_EQ(foundation::testing::TempDirectory::read(path),
              std::string("FORM\x80\0\0\x01TEST", 12));
    // CKsilentcatch returns the previous setting, 0 and then 1. Once it is set, a fault exits with
    // 1 and prints nothing.
    EXPECT_EXIT(
        {
            CKcatchall(nullptr);
            EXPECT_EQ(CKsilentcatch(1), 0);
            EXPECT_EQ(CKsilentcatch(1), 1);
            std::raise(SIGILL);
        },
        ::testing::ExitedWithCode(1), "^$");
    // With a null program name, the message starts at the signal number.
    EXPECT_EXIT(
        {
            CKcatchall(nullptr);
            std::raise(SIGILL);
        },
        ::testing::ExitedWithCode(1), "^\n\\(4\\) Illegal instruction - quitting\n\n$");
    EXPECT_EXIT(
        {
            CKcatchall("x");
            std::raise(SIGINT);
        },
        ::testing::ExitedWithCode(1), "^$");
    // Debugging: the message is never silenced and the process aborts.
    EXPECT_EXIT(
        {
            setenv("CKDEBUG", "1", 1);
            CKcatchall("dbg");
            CKsilentcatch(1);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGABRT),
        "^\ndbg : \\(11\\) Segmentation fault - core dumped\n\n$");
}

// The library cannot seek on a FIFO, so it marks sizes itself without fStream being touched.
// "hello" with its zero takes 6 bytes and is padded with two zeros to eight, followed by EOVC and
// then GEND.
TEST_F(chunkFileFifo, WritingMarksSizesAndEndsWithMarkers) {
    std::string received;
    // Opening the FIFO for reading lets the writer's open complete. The thread then reads until
    // the writer closes.
    std::thread reader([&] {
        std::FILE* in = std::fopen(fPath.c_str(), "rb");
        if (!in)
            return;
        char buf[256];
        for (size_t got; (got = std::fread(buf, 1, sizeof buf, in)) > 0;)
            received.append(buf, got);
        std::fclose(in);
    });
    CKfile* f = CKopen(fPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("PIPE"))), 0);
    EXPECT_EQ(CKbgnput(f, int32_t(ckId("TEXT")), -1), 0);
    EXPECT_EQ(CKputs(f, "hello"), 0);
    EXPECT_EQ(CKendput(f), 0);
    EXPECT_EQ(CKseek(f, 0, 2), 28);
    EXPECT_EQ(CKclose(f), 0);
    reader.join();
    EXPECT_EQ(hex(Bytes(received.begin(), received.end())), "464f524d80000002"
                                                            "50495045"
                                                            "5445585480000002"
                                                            "68656c6c6f00"
                                                            "0000"
                                                            "454f564380000000"
                                                            "47454e4400000000");
}

// CKbgnread hands out the memory itself for a memory file and the scratch buffer for a file;
// CKgetchunk reads whole chunks inside a group.
TEST(chunkFileRead, ReadAreasAndWholeChunks) {
    Builder b;
    // FORM 38 = 4 type + 8+3+1 for ONE with its pad + 8+2 for TWO + 12 for the nested FORM, whose
    // size 4 covers only its type.
    b.chunk("FORM", 4 + 8 + 4 + 8 + 2 + 12).id("TYPE").chunk("ONE ", 3).fill(3, 'a').fill(1, 0);
    b.chunk("TWO ", 2).fill(2, 'b').chunk("FORM", 4).id("SUBS");
    foundation::testing::TempDirectory dir("ckarea");
    const std::string path = dir.file("area.iff");
    foundation::testing::TempDirectory::write(path, std::string(b.fBytes.begin(), b.fBytes.end()));
    const std::string names[] = {memName(b.fBytes.data(), long(b.fBytes.size())), path};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool memory = name == names[0];
        CKfile* f = CKopen(name.c_str(), "r");
        ASSERT_NE(f, nullptr);
        int32_t id, size, type;
        // Before any group has been entered, CKgetchunk gives null with 25.
        EXPECT_EQ(CKgetchunk(f, &id, &size), nullptr);
        EXPECT_EQ(ckerrno, 25);
        ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
        ASSERT_EQ(CKbgnget(f, &id, &size), 0);
        // ONE holds 3 bytes, so asking for 4 is a size error (16), and -1 is refused as well.
        EXPECT_EQ(CKbgnread(f, 4), nullptr) << "more than the chunk holds";
        EXPECT_EQ(ckerrno, 16);
        EXPECT_EQ(CKbgnread(f, -1), nullptr);
        const auto* area = static_cast<const unsigned char*>(CKbgnread(f, 3));
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(std::string(area, area + 3), "aaa");
        if (memory) {
            // On memory the area is the buffer itself at offset 20, past the group header and type
            // (12) and the chunk header (8). Taking it consumes the 3 bytes: 20 + 3 = 23.
            EXPECT_EQ(area, b.fBytes.data() + 20);
        }
        EXPECT_EQ(CKtell(f), 23);
        EXPECT_EQ(CKendget(f), 0);
        const auto* two = static_cast<const unsigned char*>(CKgetchunk(f, &id, &size));
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(id, int32_t(ckId("TWO ")));
        EXPECT_EQ(std::string(two, two + size), "bb");
        EXPECT_EQ(CKgetchunk(f, &id, &size), nullptr);
        EXPECT_EQ(ckerrno, 31) << "a group stands there";
        // CKskipgroup passes over the nested FORM, after which the outer group has nothing left
        // (1).
        EXPECT_EQ(CKskipgroup(f), 0);
        EXPECT_EQ(CKgetchunk(f, &id, &size), nullptr);
        EXPECT_EQ(ckerrno, 1);
        EXPECT_EQ(CKendrgroup(f), 0);
        EXPECT_EQ(CKclose(f), 0);
    }
}

// The public identifier helpers and size-marker names agree with the format.
TEST(chunkFileFormat, PublicIdentifiersAndMarkers) {
    static_assert(CKid("FORM") == 0x464F524D);
    static_assert(CKid('C', 'A', 'T', ' ') == kCKCAT);
    EXPECT_EQ(uint32_t(kCKFOR8), ckId("FOR8"));
    EXPECT_EQ(uint32_t(kCKLIS4), ckId("LIS4"));
    EXPECT_EQ(uint32_t(kCKPRO8), ckId("PRO8"));
    EXPECT_EQ(uint32_t(kCKEOVC), ckId("EOVC"));
    // These are the size words set aside: the placeholder for a size still to be patched, the
    // stream marker for an unknown size, and the end marker carried by EOVC.
    EXPECT_EQ(uint32_t(kCKsizePlaceholder), 0x80000001u);
    EXPECT_EQ(uint32_t(kCKsizeStream), 0x80000002u);
    EXPECT_EQ(uint32_t(kCKsizeEndMarker), 0x80000000u);
    // CKbgnget hands the marker back as the negative size it is in an int32_t.
    Builder b;
    // A stream-written group: DATA of unknown size with no data, its EOVC, and then GEND.
    b.chunk("FORM", 0x80000002u).id("TYPE").chunk("DATA", 0x80000002u).chunk("EOVC", 0x80000000u);
    b.chunk("GEND", 0);
    CKfile* f = CKopen(memName(b.fBytes.data(), long(b.fBytes.size())).c_str(), "r");
    ASSERT_NE(f, nullptr);
    int32_t id, size, type;
    ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
    EXPECT_EQ(id, kCKFORM);
    ASSERT_EQ(CKbgnget(f, &id, &size), 0);
    EXPECT_EQ(size, kCKsizeStream);
    EXPECT_LT(size, 0);
    EXPECT_EQ(CKclose(f), 0);
}

namespace {

/// A group of unknown length written to a stream: a chunk of unknown length whose data (`data`)
/// are followed by its padding and EOVC marker, then an ordinary chunk "xy" and GEND.
Bytes streamFile(const Bytes& data, const char (&group)[5] = "FORM") {
    // The buffer allows 256 bytes beyond the data for headers, padding and markers, and is cut to
    // the written length at the end.
    Bytes mem(256 + data.size());
    CKfile* w = CKopen(memName(mem.data(), long(mem.size())).c_str(), "w");
    w->fStream.fSeekable = false; // writes as on a pipe: sizes marked, markers written
    EXPECT_EQ(CKbgngroup(w, CKid(group), CKid("TEST")), 0);
    EXPECT_EQ(CKbgnput(w, CKid("TEXT"), -1), 0);
    EXPECT_EQ(CKput(w, data.data(), int32_t(data.size())), 0);
    EXPECT_EQ(CKendput(w), 0);
    EXPECT_EQ(CKbgnput(w, CKid("NEXT"), 2), 0);
    EXPECT_EQ(CKput(w, "xy", 2), 0);
    EXPECT_EQ(CKendput(w), 0);
    EXPECT_EQ(CKendgroup(w), 0);
    const int64_t length = CKtell(w);
    EXPECT_EQ(CKclose(w), 0);
    mem.resize(size_t(length));
    return mem;
}

/// Reads the group of streamFile with CKget in steps of `step` bytes: the data of the chunk of
/// unknown length, then what the next chunk holds; the codes met on the way are checked.
void readStreamFile(CKfile* f, size_t step, const Bytes& expected) {
    int32_t id, size, type;
    ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
    ASSERT_EQ(CKbgnget(f, &id, &size), 0);
    ASSERT_EQ(size, kCKsizeStream);
    Bytes data;
    std::vector<unsigned char> buf(step);
    ckerrno = 0;
    // CKget keeps delivering data until it returns 0, whatever the step, and each step's bytes are
    // appended in order.
    for (int32_t got; (got = CKget(f, buf.data(), int32_t(step))) > 0;)
        data.insert(data.end(), buf.begin(), buf.begin() + got);
    EXPECT_EQ(ckerrno, 13) << "the end of the chunk's data, as for a chunk of known size";
    EXPECT_EQ(hex(data), hex(expected));
    EXPECT_EQ(CKget(f, buf.data(), 1), 0) << "after the data, nothing";
    EXPECT_EQ(CKendget(f), 0);
    ASSERT_EQ(CKbgnget(f, &id, &size), 0);
    EXPECT_EQ(id, CKid("NEXT"));
    char next[8] = {};
    // NEXT holds 2 bytes, so asking for 8 returns 2.
    EXPECT_EQ(CKget(f, next, 8), 2);
    EXPECT_STREQ(next, "xy");
    EXPECT_EQ(CKendget(f), 0);
    EXPECT_EQ(CKbgnget(f, &id, &size), 1) << "GEND ends the group";
    EXPECT_EQ(CKendrgroup(f), 0);
    EXPECT_EQ(CKbgnget(f, &id, &size), 1);
}

} // namespace

// The data of a chunk of unknown length end at its EOVC marker: CKget gives them and then
// nothing, whatever the step, through memory, a file and a FIFO, and the chunks after it read
// as written. Data whose length is not a multiple of 4 keep the zeros that padded them.
TEST(chunkFileRead, UnknownLengthChunkEndsAtItsMarker) {
    const Bytes eight = {'u', 'n', 'k', 'n', 'o', 'w', 'n', '!'};
    const Bytes seven = {1, 2, 3, 4, 5, 6, 7};
    // A false marker in the data at an offset that is no word of it is data.
    Bytes tricky = {0, 'E', 'O', 'V', 'C', 0x80, 0, 0, 0, 9, 9, 9};
    // fRead is what CKget must deliver: the data followed by the zeros that padded them, to four
    // in FORM and FOR4 and to eight in FOR8.
    const struct Row {
        const char* fName;
        Bytes fData;
        const char* fGroup;
        Bytes fRead;
    } rows[] = {
        {"whole words", eight, "FORM", eight},
        {"padded to a word", seven, "FORM", {1, 2, 3, 4, 5, 6, 7, 0}},
        {"padded to 8 in a FOR8", {1, 2, 3, 4, 5}, "FOR8", {1, 2, 3, 4, 5, 0, 0, 0}},
        {"empty", {}, "FORM", {}},
        {"marker bytes off the words", tricky, "FORM", tricky},
        {"larger than a step", Bytes(5000, 0x5A), "FOR4", Bytes(5000, 0x5A)},
    };
    foundation::testing::TempDirectory dir("ckeovc");
    const std::string path = dir.file("stream.iff");
    foundation::testing::FifoFeeder fifo;
    ASSERT_TRUE(fifo.made());
    for (const Row& row : rows) {
        // The group name is stored as a const char*, so it is cast back to the array reference
        // that streamFile takes.
        const Bytes bytes = streamFile(row.fData, *reinterpret_cast<const char(*)[5]>(row.fGroup));
        foundation::testing::TempDirectory::write(path, std::string(bytes.begin(), bytes.end()));
        // Steps of 1 and 3 split words, 4 matches them, and 256 and 65536 take whole chunks or
        // more at once.
        for (const size_t step : {size_t(1), size_t(3), size_t(4), size_t(256), size_t(65536)}) {
            for (const std::string route : {"mem", "file", "fifo"}) {
                SCOPED_TRACE(std::string(row.fName) + ", steps of " + std::to_string(step) +
                             " through " + route);
                std::string name = path;
                if (route == "mem")
                    name = memName(bytes.data(), long(bytes.size()));
                else if (route == "fifo") {
                    // The FIFO is fed again for each read, since its bytes are consumed by the one
                    // reader.
                    fifo.feed(bytes);
                    name = fifo.path();
                }
                CKfile* f = CKopen(name.c_str(), "r");
                ASSERT_NE(f, nullptr);
                readStreamFile(f, step, row.fRead);
                EXPECT_EQ(CKclose(f), 0);
                fifo.join();
            }
        }
    }
}

// Data of unknown length that end without their marker: cut by the end of the file (a short
// read's codes) or by the end of their group (15), with every byte there delivered.
TEST(chunkFileRead, UnknownLengthChunkWithoutItsMarker) {
    const struct Row {
        const char* fName;
        Builder fFile;
        int fCode;
    } rows[] = {
        {"cut by the end of the file",
         Builder().chunk("FORM", 0x80000002u).id("TYPE").chunk("DATA", 0x80000002u).fill(10), 9},
        {"cut inside the marker",
         Builder()
             .chunk("FORM", 0x80000002u)
             .id("TYPE")
             .chunk("DATA", 0x80000002u)
             .fill(8)
             .id("EOVC"),
         9},
        {"ended by its group",
         Builder().chunk("FORM", 4 + 8 + 12).id("TYPE").chunk("DATA", 0x80000002u).fill(12), 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        const Bytes& bytes = row.fFile.fBytes;
        CKfile* f = CKopen(memName(bytes.data(), long(bytes.size())).c_str(), "r");
        ASSERT_NE(f, nullptr);
        int32_t id, size, type;
        ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
        ASSERT_EQ(CKbgnget(f, &id, &size), 0);
        unsigned char buf[64];
        ckerrno = 0;
        // The data start 20 bytes in (12 for the group header and type, 8 for the chunk header),
        // so the expected count is every byte after them. In the marker row that is 8 data bytes
        // plus the EOVC id without its size word; the group row's FORM 24 = 4 + 8 + 12.
        EXPECT_EQ(CKget(f, buf, sizeof buf), int32_t(bytes.size() - 20));
        EXPECT_EQ(ckerrno, row.fCode);
        CKclose(f);
    }
}

// A handle the library does not hold is answered with 42 and never followed: null, closed
// (also closed twice), a closed handle whose successor was opened meanwhile, and null buffers.
TEST(chunkFileHandles, HandlesNotHeldAreRefused) {
    foundation::testing::TempDirectory dir("ckhandles");
    const std::string path = dir.file("a.iff");
    Bytes mem(64);
    // A handle that is opened and closed at once serves as the closed handle for every call.
    CKfile* closed = CKopen(path.c_str(), "w");
    ASSERT_NE(closed, nullptr);
    ASSERT_EQ(CKclose(closed), 0);
    unsigned char buf[8] = {};
    int32_t id, size;
    const struct Call {
        const char* fName;
        // Calls that return a code return it directly. Calls that return a count or a pointer map
        // failure to ckerrno and success to -1, a value no expectation uses.
        std::function<int(CKfile*)> fCall; // the code the call answered with
    } calls[] = {
        {"CKclose", [](CKfile* f) { return CKclose(f) == -1 ? ckerrno : -1; }},
        {"CKquickclose", [](CKfile* f) { return CKquickclose(f) == -1 ? ckerrno : -1; }},
        {"CKflush", [](CKfile* f) { return CKflush(f); }},
        {"CKread", [&](CKfile* f) { return CKread(f, buf, 4) == 0 ? ckerrno : -1; }},
        {"CKwrite", [&](CKfile* f) { return CKwrite(f, buf, 4) == 0 ? ckerrno : -1; }},
        {"CKseek", [](CKfile* f) { return CKseek(f, 0, 0); }},
        {"CKtell", [](CKfile* f) { return CKtell(f) == -1 ? ckerrno : -1; }},
        {"CKputs", [](CKfile* f) { return CKputs(f, "x"); }},
        {"CKbgnget", [&](CKfile* f) { return CKbgnget(f, &id, &size); }},
        {"CKget", [&](CKfile* f) { return CKget(f, buf, 4) == 0 ? ckerrno : -1; }},
        {"CKendget", [](CKfile* f) { return CKendget(f); }},
        {"CKbgnrgroup", [&](CKfile* f) { return CKbgnrgroup(f, &id, &size); }},
        {"CKendrgroup", [](CKfile* f) { return CKendrgroup(f); }},
        {"CKskipgroup", [](CKfile* f) { return CKskipgroup(f); }},
        {"CKgetchunk", [&](CKfile* f) { return CKgetchunk(f, &id, &size) ? -1 : ckerrno; }},
        {"CKbgnread", [](CKfile* f) { return CKbgnread(f, 4) ? -1 : ckerrno; }},
        {"CKbgnput", [](CKfile* f) { return CKbgnput(f, kCKFORM, -1); }},
        {"CKput", [&](CKfile* f) { return CKput(f, buf, 4); }},
        {"CKendput", [](CKfile* f) { return CKendput(f); }},
        {"CKbgngroup", [](CKfile* f) { return CKbgngroup(f, kCKFORM, CKid("TEST")); }},
        {"CKendgroup", [](CKfile* f) { return CKendgroup(f); }},
        {"CKbgnwrite", [](CKfile* f) { return CKbgnwrite(f, 4) ? -1 : ckerrno; }},
        {"CKendwrite", [](CKfile* f) { return CKendwrite(f, 0); }},
        {"CKsettmp", [](CKfile* f) { return CKsettmp(f, 1) == -1 ? ckerrno : -1; }},
        {"CKunread", [&](CKfile* f) { return CKunread(f, buf, 1); }},
        {"CKunget", [&](CKfile* f) { return CKunget(f, buf, 1); }},
        {"CKmemoryinfo", [](CKfile* f) { return CKmemoryinfo(f, nullptr) == -1 ? ckerrno : -1; }},
        {"CKinsert", [](CKfile* f) { return CKinsert(f, 4); }},
        {"CKbgnputchunk",
         [](CKfile* f) { return CKbgnputchunk(f, CKid("DATA"), 4) ? -1 : ckerrno; }},
        {"CKendputchunk", [](CKfile* f) { return CKendputchunk(f, 0); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.fName);
        ckerrno = 0;
        // CKclose takes null as nothing to close, CKmemoryinfo as every handle.
        const std::string name = call.fName;
        if (name.find("close") == std::string::npos && name != "CKmemoryinfo") {
            EXPECT_EQ(call.fCall(nullptr), 42) << "a null handle";
            ckerrno = 0;
        }
        // For CKclose and CKquickclose this is a second close of the same handle.
        EXPECT_EQ(call.fCall(closed), 42) << "a closed handle";
    }
    // A handle opened after a close never takes the closed one's place.
    CKfile* a = CKopen(memName(mem.data(), long(mem.size())).c_str(), "w");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(CKclose(a), 0);
    CKfile* b = CKopen(memName(mem.data(), long(mem.size())).c_str(), "w");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(CKclose(a), -1);
    EXPECT_EQ(ckerrno, 42);
    EXPECT_EQ(CKbgngroup(b, kCKFORM, CKid("TEST")), 0) << "the open handle is untouched";
    // Null buffers and negative counts on an open handle.
    ASSERT_EQ(CKbgnput(b, CKid("DATA"), -1), 0);
    // A null buffer with a positive count gives 42 from CKput. CKwrite reports it as 0 bytes
    // written and sets 42.
    EXPECT_EQ(CKput(b, nullptr, 4), 42);
    EXPECT_EQ(CKwrite(b, nullptr, 4), 0);
    EXPECT_EQ(ckerrno, 42);
    EXPECT_EQ(CKput(b, "abcd", 4), 0);
    EXPECT_EQ(CKclose(b), 0);
    CKfile* r = CKopen(memName(mem.data(), long(mem.size())).c_str(), "r");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(CKbgnrgroup(r, &id, &size), 0);
    ASSERT_EQ(CKbgnget(r, &id, &size), 0);
    // When reading back, null buffers and a negative count give 0 bytes with 42, and the chunk's
    // four bytes stay unread for the last get.
    EXPECT_EQ(CKget(r, nullptr, 4), 0);
    EXPECT_EQ(ckerrno, 42);
    EXPECT_EQ(CKread(r, nullptr, 4), 0);
    EXPECT_EQ(ckerrno, 42);
    EXPECT_EQ(CKget(r, buf, -1), 0);
    EXPECT_EQ(ckerrno, 42);
    EXPECT_EQ(CKget(r, buf, 4), 4) << "the handle still reads";
    EXPECT_EQ(std::string(buf, buf + 4), "abcd");
    EXPECT_EQ(CKclose(r), 0);
    EXPECT_EQ(CKclose(nullptr), 0) << "a null handle is accepted by CKclose";
    ckerrno = 0;
}

// A write failure or a chunk left claiming a size it does not hold makes the file unsound, and
// CKclose says so; a file whose failures wrote nothing closes as sound.
TEST(chunkFileWrite, CloseReportsAnUnsoundFile) {
    foundation::testing::TempDirectory dir("ckunsound");
    // Twenty bytes hold exactly the FORM header, its type and the DATA header, so any data at all
    // meets the bound.
    Bytes small(20);
    const struct Row {
        const char* fName;
        std::string fFile;
        std::function<void(CKfile*)> fWrite;
        int fClose;
        int fCode;
    } rows[] = {
        {"chunk shorter than declared, in a group", dir.file("short.iff"),
         [](CKfile* f) {
             CKbgngroup(f, kCKFORM, CKid("TEST"));
             // FORX is an ordinary chunk id, so the chunk opens and then holds only 2 of the
             // declared 4 bytes.
             CKbgnput(f, CKid("FORX"), 4);
             CKput(f, "12", 2);
             EXPECT_EQ(CKendput(f), 16);
         },
         -1, 6},
        {"memory bound met", memName(small.data(), long(small.size())),
         [](CKfile* f) {
             CKbgngroup(f, kCKFORM, CKid("TEST"));
             CKbgnput(f, CKid("DATA"), -1);
             EXPECT_EQ(CKput(f, "0123456789", 10), 13);
         },
         -1, 6},
        {"refused before writing", dir.file("sound.iff"),
         [](CKfile* f) {
             CKbgngroup(f, kCKFORM, CKid("TEST"));
             // The refused PROP (14) and the refused three-byte put write nothing, so DATA ends
             // holding 2 of 2 and the file closes as sound.
             EXPECT_EQ(CKbgnput(f, CKid("PROP"), 4), 14);
             CKbgnput(f, CKid("DATA"), 2);
             EXPECT_EQ(CKput(f, "123", 3), 13) << "writes nothing";
             CKput(f, "12", 2);
         },
         0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        CKfile* f = CKopen(row.fFile.c_str(), "w");
        ASSERT_NE(f, nullptr);
        row.fWrite(f);
        // ckerrno is cleared after the writes, so only the close's own code is compared.
        ckerrno = 0;
        EXPECT_EQ(CKclose(f), row.fClose);
        EXPECT_EQ(ckerrno, row.fCode);
    }
}

// After a successful walk ckerrno tells where the reader stands (31, 1): the reporting functions
// print nothing for it, and still print a real failure.
TEST(chunkFileErrors, ReportingIsSilentAfterSuccess) {
    Builder b;
    // FORM 14 = 4 + 8 + 2 holds a single two-byte chunk.
    b.chunk("FORM", 4 + 8 + 2).id("TYPE").chunk("DATA", 2).fill(2);
    CKfile* f = CKopen(memName(b.fBytes.data(), long(b.fBytes.size())).c_str(), "r");
    ASSERT_NE(f, nullptr);
    foundation::testing::CaptureErrorStream capture;
    CKprgname("reader");
    int32_t id, type;
    ASSERT_EQ(CKbgnrgroup(f, &id, &type), 0);
    EXPECT_EQ(ckerrno, 31) << "the design's state after a group header";
    CKprgerror("a.iff");
    CKperror("reader");
    EXPECT_EQ(walk(f), 0);
    EXPECT_EQ(ckerrno, 1) << "the end of the file";
    CKprgerror("a.iff");
    CKperror(nullptr);
    EXPECT_EQ(capture.text(), "");
    // CKendget with no chunk open is a real failure (26), and CKprgerror prints it with the
    // program and file base names.
    EXPECT_EQ(CKendget(f), 26);
    CKprgerror("a.iff");
    EXPECT_EQ(capture.text(), "reader, file a.iff : (26) no current chunk\n");
    CKprgname(nullptr);
    EXPECT_EQ(CKclose(f), 0);
    ckerrno = 0;
}

// CKbgnread: asking for more than the chunk (or, outside a chunk, the file) holds is the
// caller's size error, 16, and consumes nothing; a chunk that declares more than the file holds
// is a cut file, reported as a short read (9 on a file or memory, 7 on a stream, 8 when nothing
// of it came).
TEST(chunkFileRead, ReadAreaSizeErrorsAndCutFiles) {
    // whole is FORM 18 = 4 + 8 + 6, complete. cut is FORM 32 = 4 + 8 + 20 but carries only 6 of
    // DATA's 20 bytes, and empty carries none of them.
    Builder whole;
    whole.chunk("FORM", 4 + 8 + 6).id("TYPE").chunk("DATA", 6).fill(6, 'd');
    Builder cut;
    cut.chunk("FORM", 4 + 8 + 20).id("TYPE").chunk("DATA", 20).fill(6, 'd');
    Builder empty;
    empty.chunk("FORM", 4 + 8 + 20).id("TYPE").chunk("DATA", 20);
    // fFileCode applies to memory and to the file, and fStreamCode to the FIFO. The two differ
    // only for the partly cut chunk, 9 against 7.
    const struct Row {
        const char* fName;
        const Builder* fFile;
        bool fInChunk;
        int32_t fAsk;
        int fFileCode, fStreamCode;
    } rows[] = {
        {"more than the chunk holds", &whole, true, 7, 16, 16},
        {"all the chunk holds", &whole, true, 6, 0, 0},
        {"more than the file holds, outside a chunk", &whole, false, 40, 16, 16},
        {"chunk declares more than the file holds", &cut, true, 10, 9, 7},
        {"chunk declares more, nothing of it came", &empty, true, 10, 8, 8},
        {"more than the cut chunk declares", &cut, true, 21, 16, 16},
    };
    foundation::testing::TempDirectory dir("ckbgnread");
    const std::string path = dir.file("a.iff");
    foundation::testing::FifoFeeder fifo;
    ASSERT_TRUE(fifo.made());
    for (const Row& row : rows) {
        const Bytes& bytes = row.fFile->fBytes;
        foundation::testing::TempDirectory::write(path, std::string(bytes.begin(), bytes.end()));
        for (const std::string route : {"mem", "file", "fifo"}) {
            SCOPED_TRACE(std::string(row.fName) + " through " + route);
            std::string name = path;
            if (route == "mem")
                name = memName(bytes.data(), long(bytes.size()));
            else if (route == "fifo") {
                fifo.feed(bytes);
                name = fifo.path();
            }
            CKfile* f = CKopen(name.c_str(), "r");
            ASSERT_NE(f, nullptr);
            int32_t id, size;
            // Rows outside a chunk ask at the start of the 26-byte file, so asking for 40 exceeds
            // it.
            if (row.fInChunk) {
                ASSERT_EQ(CKbgnrgroup(f, &id, &size), 0);
                ASSERT_EQ(CKbgnget(f, &id, &size), 0);
            }
            const int64_t before = CKtell(f);
            ckerrno = 0;
            const void* area = CKbgnread(f, row.fAsk);
            const int code = route == "fifo" ? row.fStreamCode : row.fFileCode;
            EXPECT_EQ(area == nullptr, code != 0);
            EXPECT_EQ(ckerrno, code);
            // After a size error, the next byte read must be the one that stood there before: the
            // chunk's first d, or the F that opens the file.
            if (code == 16) {
                EXPECT_EQ(CKtell(f), before) << "a size error consumes nothing";
                unsigned char first;
                EXPECT_EQ(CKread(f, &first, 1), 1);
                EXPECT_EQ(first, row.fInChunk ? 'd' : 'F');
            }
            CKclose(f);
            fifo.join();
        }
    }
    ckerrno = 0;
}
