// The IFF object layer: tags and their table, the tag array, and TiffFile's typed chunks, parser
// kernel, buffered group writing and handle services, checked against files spelled out byte
// by byte.
#include <foundation/iff/TiffFile.h>
#include <foundation/iff/TiffTable.h>
#include <foundation/iff/TiffTag.h>
#include <foundation/iff/TiffTagArray.h>

#include "tests/testing/chunkTree.h"
#include "tests/testing/fifoFeeder.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using foundation::testing::Builder;
using foundation::testing::Bytes;
using foundation::testing::memName;

namespace {

std::string text(TiffTag tag) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((tag.value() >> shift) & 0xFF);
    return out;
}

// ---- tags ----

TEST(TiffTag, PredefinedTagsSpellTheirNames) {
    // Every constant named after four characters holds them, first character most significant;
    // the rest are listed with their values.
    const std::map<std::string, uint32_t> special = {
        {"CAT", 0x43415420u},  {"CPRT", 0x28632920u}, {"FORx", 0x464F5200u}, {"CATx", 0x43415400u},
        {"LISx", 0x4C495300u}, {"PROx", 0x50524F00u}, {"GMSK", 0xFFFFFF00u}, {"ZERO", 0u},
    };
    std::map<std::string, uint32_t> constants;
#define FOUNDATION_TEST_TAG(name, chars) constants[#name] = TiffTag::k##name.value();
    FOUNDATION_IFF_TAGS(FOUNDATION_TEST_TAG)
#undef FOUNDATION_TEST_TAG
    EXPECT_EQ(constants.size(), 93u);
    for (const auto& [name, value] : constants) {
        SCOPED_TRACE(name);
        if (auto it = special.find(name); it != special.end())
            EXPECT_EQ(value, it->second);
        else
            EXPECT_EQ(value, TiffTag(name.c_str()).value());
    }
    EXPECT_EQ(TiffTag("FORM").value(), 0x464F524Du);
    EXPECT_EQ(TiffTag::kFORM.value(), 0x464F524Du);
}

TEST(TiffTag, ConstructionComparisonAndBytes) {
    EXPECT_EQ(TiffTag('F', 'O', 'R', '4'), TiffTag::kFOR4);
    EXPECT_EQ(TiffTag(0x464F5234ul), TiffTag::kFOR4);
    EXPECT_EQ(TiffTag("FORMAT"), TiffTag::kFORM); // only the first four characters count
    EXPECT_EQ(TiffTag("CAT"), TiffTag::kCATx);    // a short text ends in zero bytes
    EXPECT_EQ(TiffTag(static_cast<const char*>(nullptr)), TiffTag::kZERO);
    EXPECT_EQ(TiffTag("\xFF\xFE\x80\x01").value(), 0xFFFE8001u); // high bytes stay unsigned
    EXPECT_LT(TiffTag::kCAT, TiffTag::kFORM);
    EXPECT_GT(TiffTag::kPROP, TiffTag::kLIST);
    EXPECT_EQ(TiffTag::kFOR8.value() & TiffTag::kGMSK.value(), TiffTag::kFORx.value());
    EXPECT_EQ(TiffTag::kLIS4.value() & TiffTag::kGMSK.value(), TiffTag::kLISx.value());

    TiffTag tag(TiffTag::kFORM);
    tag.setValue(TiffTag::kBODY.value());
    EXPECT_EQ(text(tag), "BODY");
    // The stored value in machine order: last character first on this machine.
    EXPECT_EQ(std::string(TiffTag::kFORM.valueTchar(), 4), "MROF");
}

TEST(TiffTagArray, TypedArrayOperations) {
    TiffTagArray tags;
    tags.addLast(TiffTag::kFORM);
    tags.addLast(TiffTag::kBODY);
    tags.insert(TiffTag::kCAT, 0);
    ASSERT_EQ(tags.length(), 3u);
    EXPECT_EQ(tags[0], TiffTag::kCAT);
    EXPECT_EQ(tags.last(), TiffTag::kBODY);
    unsigned index = 99;
    EXPECT_EQ(tags.find(TiffTag::kFORM, index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_NE(tags.find(TiffTag::kLIST), 0);
    EXPECT_EQ(tags.remove(TiffTag::kFORM), 0);

    TiffTagArray more;
    more.createAndSet(TiffTag::kDATA, 3, 8);
    tags.catenate(more);
    void* block = nullptr;
    ASSERT_EQ(tags.copyTo(&block), 0);
    const auto* copied = static_cast<const TiffTag*>(block);
    const std::vector<TiffTag> expected = {TiffTag::kCAT, TiffTag::kBODY, TiffTag::kDATA,
                                           TiffTag::kDATA, TiffTag::kDATA};
    EXPECT_EQ(std::vector<TiffTag>(copied, copied + tags.length()), expected);
    std::free(block);

    TiffTagArray empty;
    ASSERT_EQ(empty.copyTo(&block), 0);
    EXPECT_EQ(block, nullptr);
}

TEST(TiffTable, MapsTagsToClassesLikeAMultimap) {
    // Table contents are compared with a multimap under a random mix of operations.
    static Tmetaclass* const classes[] = {reinterpret_cast<Tmetaclass*>(0x1000),
                                          reinterpret_cast<Tmetaclass*>(0x2000),
                                          reinterpret_cast<Tmetaclass*>(0x3000)};
    TiffTable table(8, 64);
    std::multimap<unsigned long, Tmetaclass*> model;
    std::mt19937 rng(11);
    for (int step = 0; step < 4000; ++step) {
        const unsigned long key = TiffTag::kFORM.value() + rng() % 40;
        Tmetaclass* cls = classes[rng() % 3];
        switch (rng() % 4) {
        case 0:
            table.insert(key, cls);
            model.emplace(key, cls);
            break;
        case 1:
            EXPECT_EQ(table.insertUnique(key, cls), model.count(key) == 0);
            if (model.count(key) == 0)
                model.emplace(key, cls);
            break;
        case 2: {
            const bool present = table.remove(key);
            EXPECT_EQ(present, model.count(key) > 0);
            if (present) {
                // The most recent entry of the key goes first; which one the model drops does
                // not matter once the values are compared as sets below.
                Tmetaclass* removed = nullptr;
                (void)removed;
                auto range = model.equal_range(key);
                auto last = range.first;
                for (auto it = range.first; it != range.second; ++it)
                    last = it;
                model.erase(last);
            }
            break;
        }
        default: {
            Tmetaclass* found = nullptr;
            EXPECT_EQ(table.find(key, found), model.count(key) > 0);
            EXPECT_EQ(table.find(key) != nullptr, model.count(key) > 0);
        }
        }
        ASSERT_EQ(table.entryCount(), model.size());
    }
    // Every entry once, keys and classes as in the model.
    std::multimap<unsigned long, Tmetaclass*> walked;
    for (TiffTable::Iterator it(table); !it.isDone(); it.next()) {
        unsigned long key = 0;
        ASSERT_TRUE(it.getKey(key));
        EXPECT_EQ(key, it.key());
        walked.emplace(key, it.data());
    }
    auto sorted = [](std::multimap<unsigned long, Tmetaclass*> m) {
        std::vector<std::pair<unsigned long, Tmetaclass*>> v(m.begin(), m.end());
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(walked), sorted(model));
}

TEST(TiffTable, ReplaceIteratorRemovalAndAppend) {
    auto* a = reinterpret_cast<Tmetaclass*>(0x10);
    auto* b = reinterpret_cast<Tmetaclass*>(0x20);
    TiffTable table;
    table.insert(TiffTag::kFORM.value(), a);
    EXPECT_TRUE(table.insertReplace(TiffTag::kFORM.value(), b));
    ASSERT_NE(table.find(TiffTag::kFORM.value()), nullptr);
    EXPECT_EQ(*table.find(TiffTag::kFORM.value()), b);
    table.insert(TiffTag::kLIST.value(), a);
    table.insert(TiffTag::kBODY.value(), a);

    TiffTable copy;
    TiffTable::Iterator it(table);
    EXPECT_TRUE(it.appendAllTo(copy));
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(copy.entryCount(), 3u);

    TiffTable::Iterator remover(copy);
    while (!remover.isDone())
        remover.removeThenNext();
    EXPECT_EQ(copy.entryCount(), 0u);
    table.reset();
    EXPECT_EQ(table.find(TiffTag::kLIST.value()), nullptr);
}

// ---- files ----

// The buffering state is process-wide: every test starts and ends with it off and empty.
class TiffFileTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        TiffFile::setBufferingMode(false);
        TiffFile::freeBuffers();
        ckerrno = 0;
    }

    /// A writable memory file over `fMemory`.
    TiffFile memoryFile(const char* mode = "w") {
        return TiffFile(memName(fMemory.data(), static_cast<long long>(fMemory.size())).c_str(),
                        mode);
    }
    /// The first `n` bytes of the memory.
    Bytes written(int64_t n) const { return Bytes(fMemory.begin(), fMemory.begin() + n); }

    Bytes fMemory = Bytes(1 << 18, 0xEE);
};

TEST_F(TiffFileTest, OpenCloseAndSharedHandles) {
    TiffFile closed;
    EXPECT_FALSE(closed.isActive());
    EXPECT_EQ(closed.close(), -1);
    EXPECT_EQ(closed.quickClose(), -1);

    TiffFile file = memoryFile();
    ASSERT_TRUE(file.isActive());
    {
        TiffFile copy(file);
        EXPECT_EQ(copy.handle(), file.handle());
    } // the copy goes; the handle stays open for the original
    EXPECT_TRUE(file.isActive());
    EXPECT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("TEST")), 0);

    TiffFile copy = file;
    EXPECT_EQ(copy.close(), 0); // closing through a copy closes it for both
    EXPECT_FALSE(file.isActive());
    EXPECT_EQ(file.close(), -1);
    // Closing finished the group: FOR4 with the type word only, size patched to 4.
    EXPECT_EQ(written(12), Builder().chunk("FOR4", 4).id("TEST").fBytes);

    EXPECT_FALSE(file.reopen(memName(fMemory.data(), 64).c_str(), "x"));
    EXPECT_EQ(ckerrno, 24);
    EXPECT_TRUE(file.reopen(memName(fMemory.data(), 12).c_str(), "r"));
    TiffTag id, type;
    EXPECT_EQ(file.beginReadGroup(&id, &type), 0);
    EXPECT_EQ(id, TiffTag::kFOR4);
    EXPECT_EQ(type, TiffTag("TEST"));

    EXPECT_EQ(TiffFile::swapWord(0x11223344u), 0x44332211u);
    EXPECT_EQ(TiffFile::swapHalf(uint16_t(0x1122)), uint16_t(0x2211));
}

TEST_F(TiffFileTest, OpenFailureAndInheritance) {
    TiffFile missing("/nonexistent/dir/file.iff", "r");
    EXPECT_FALSE(missing.isActive());

    CKfile* raw = CKopen(memName(fMemory.data(), 64).c_str(), "w");
    ASSERT_NE(raw, nullptr);
    TiffFile adopted;
    adopted.initInheritance(raw);
    EXPECT_EQ(adopted.handle(), raw);
    EXPECT_EQ(adopted.close(), 0);
}

TEST_F(TiffFileTest, TemporaryMarkAndTerminals) {
    foundation::testing::TempDirectory directory("tifffile");
    const std::string path = directory.file("scratch.iff");
    TiffFile file(path.c_str(), "w");
    ASSERT_TRUE(file.isActive());
    EXPECT_FALSE(file.isTtyFile());
    EXPECT_EQ(file.setTmp(true), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(foundation::testing::TempDirectory::read(path), "<missing>"); // removed on closing

    TiffFile memory = memoryFile();
    EXPECT_FALSE(memory.isTtyFile());
    EXPECT_EQ(memory.setTmp(true), -1); // nothing to remove
    EXPECT_FALSE(TiffFile::isTty(path.c_str()));
}

TEST_F(TiffFileTest, TypedChunkBytesAndReadBack) {
    const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TiffFile file = memoryFile();
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("TYPD")), 0);
    ASSERT_EQ(file.putTypedChunk(TiffTag::kDATA, 8, data, 5), 0);
    EXPECT_EQ(file.putTypedChunk(TiffTag::kDATA, -1, data, 5), 16);
    ASSERT_EQ(file.endWriteGroup(), 0);
    const int64_t length = file.tell();
    ASSERT_EQ(file.close(), 0);
    const Bytes expected = Builder()
                               .chunk("FOR4", 24)
                               .id("TYPD")
                               .chunk("DATA", 12)
                               .bytes({5, 0, 0, 0})
                               .bytes(Bytes(data, data + 8))
                               .fBytes;
    EXPECT_EQ(written(length), expected);

    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "readTypedChunk" : "getTypedChunk");
        TiffFile in(memName(fMemory.data(), length).c_str(), "r");
        ASSERT_EQ(in.beginReadGroup(nullptr, nullptr), 0);
        TiffTag id;
        int32_t size = 0, type = 0;
        void* got =
            copy ? in.readTypedChunk(&id, &size, &type) : in.getTypedChunk(&id, &size, &type);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(id, TiffTag::kDATA);
        EXPECT_EQ(size, 8);
        EXPECT_EQ(type, 5);
        EXPECT_EQ(std::memcmp(got, data, 8), 0);
        if (copy)
            std::free(got);
    }
}

TEST_F(TiffFileTest, ChunkReadingErrors) {
    // A FOR4 holding a 2-byte chunk (too short for a type word), then a chunk of unknown
    // length on a stream, which whole-chunk reads refuse.
    const Bytes file = Builder()
                           .chunk("FOR4", 4 + 12 + 8 + 4 + 8)
                           .id("ERRS")
                           .chunk("TINY", 2)
                           .bytes({1, 2, 0, 0})
                           .chunk("OPEN", 0x80000002u)
                           .bytes({9, 9, 9, 9})
                           .chunk("EOVC", 0x80000000u)
                           .fBytes;
    TiffFile in(memName(file.data(), static_cast<long long>(file.size())).c_str(), "r");
    ASSERT_TRUE(in.isActive());
    int32_t size = 0, type = 0;
    EXPECT_EQ(in.readChunk(nullptr, &size), nullptr);
    EXPECT_EQ(ckerrno, 25); // outside a group
    EXPECT_EQ(in.sharedGet(4), nullptr);
    EXPECT_EQ(ckerrno, 26); // no current chunk
    ASSERT_EQ(in.beginReadGroup(nullptr, nullptr), 0);
    EXPECT_EQ(in.getTypedChunk(nullptr, &size, &type), nullptr);
    EXPECT_EQ(ckerrno, 16);
    EXPECT_EQ(in.readChunk(nullptr, &size), nullptr);
    EXPECT_EQ(ckerrno, 16); // unknown length
}

TEST_F(TiffFileTest, StringsAndGivingBytesBack) {
    TiffFile file = memoryFile();
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFORM, TiffTag("TEXT")), 0);
    ASSERT_EQ(file.beginPut(TiffTag::kANNO, -1), 0);
    ASSERT_EQ(file.putString("one\ntwo\rthree"), 0);
    ASSERT_EQ(file.putString("four!", 4), 0);
    ASSERT_EQ(file.endPut(), 0);
    ASSERT_EQ(file.endWriteGroup(), 0);
    const int64_t length = file.tell();
    ASSERT_EQ(file.close(), 0);

    TiffFile in(memName(fMemory.data(), length).c_str(), "r");
    char line[16];
    EXPECT_EQ(in.getString(line, 1), nullptr);
    ASSERT_NE(in.getString(line, 5), nullptr); // outside a chunk: the raw header bytes
    EXPECT_STREQ(line, "FORM");
    ASSERT_EQ(in.unread(line, 4), 0);
    EXPECT_EQ(in.unread(line, 1000), 13);
    ASSERT_EQ(in.beginReadGroup(nullptr, nullptr), 0);
    TiffTag id;
    int32_t size = 0;
    ASSERT_EQ(in.beginGet(&id, &size), 0);
    EXPECT_EQ(id, TiffTag::kANNO);
    EXPECT_EQ(size, 19);
    // Lines end at a line feed or a carriage return only: the last read takes the rest of the
    // chunk, zero bytes and all, and its text ends at the first of them.
    std::vector<std::string> lines;
    while (in.getString(line, sizeof line))
        lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\r", "three"}));
    EXPECT_EQ(std::memcmp(line, "three\0four\0", 12), 0);

    // Giving bytes back inside the chunk: at most what was consumed of it.
    TiffFile again(memName(fMemory.data(), length).c_str(), "r");
    ASSERT_EQ(again.beginReadGroup(nullptr, nullptr), 0);
    ASSERT_EQ(again.beginGet(nullptr, nullptr), 0);
    char four[4];
    ASSERT_EQ(again.get(four, 4), 4);
    EXPECT_EQ(again.unget(four, 5), 13);
    ASSERT_EQ(again.unget(four + 2, 2), 0);
    char two[2];
    ASSERT_EQ(again.get(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "e\n");
    const auto* shared = static_cast<const char*>(again.sharedGet(3));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(std::string(shared, 3), "two");
}

// ---- parsing ----

std::vector<std::string> theEvents;

int formEvent(TiffFile&, TiffTag id, TiffTag type) {
    theEvents.push_back("form " + text(id) + " " + text(type));
    return 0;
}
int listEvent(TiffFile&, TiffTag id, TiffTag type) {
    theEvents.push_back("list " + text(id) + " " + text(type));
    return 0;
}
int leafEvent(TiffFile&, TiffTag id, int32_t size) {
    theEvents.push_back("leaf " + text(id) + " " + std::to_string(size));
    return 0;
}
int theStopCode = 0;
int stoppingLeaf(TiffFile& file, TiffTag id, int32_t size) {
    leafEvent(file, id, size);
    return id == TiffTag("STOP") ? theStopCode : 0;
}

/// A FORM with two chunks, a LIST holding a PROP and a FORM, then the end of the file.
Bytes parseSample() {
    return Builder()
        .chunk("FORM", 4 + 12 + 10)
        .id("ONE ")
        .chunk("AAAA", 3)
        .bytes({1, 2, 3, 0})
        .chunk("STOP", 2)
        .bytes({4, 5})
        .chunk("LIST", 4 + 20 + 12)
        .id("TWO ")
        .chunk("PROP", 12)
        .id("PPPP")
        .chunk("CCCC", 0)
        .chunk("FORM", 4)
        .id("INNR")
        .fBytes;
}

const std::vector<std::string> kSampleEvents = {
    "form FORM ONE ", "leaf AAAA 3",    "leaf STOP 2", "leaf GEND 0",
    "list LIST TWO ", "form PROP PPPP", "leaf CCCC 0", "leaf GEND 0",
    "form FORM INNR", "leaf GEND 0",    "leaf GEND 0", "leaf GEND 0",
};

TEST_F(TiffFileTest, ParserCallsFormListAndLeafCallbacks) {
    const Bytes sample = parseSample();
    TiffFile in(memName(sample.data(), static_cast<long long>(sample.size())).c_str(), "r");
    in.setFormCallback(formEvent);
    in.setListCallback(listEvent);
    in.setLeafCallback(leafEvent);
    theEvents.clear();
    EXPECT_EQ(in.parse(), 0);
    EXPECT_EQ(theEvents, kSampleEvents);

    // No callbacks: everything counts as 0 and the whole file is still walked.
    TiffFile bare(memName(sample.data(), static_cast<long long>(sample.size())).c_str(), "r");
    EXPECT_EQ(bare.parse(), 0);
    EXPECT_EQ(bare.endParse(), 1); // at the end already: the kernel's own answer
}

TEST_F(TiffFileTest, ParserStopsOnCallbackResults) {
    const Bytes sample = parseSample();
    // 47 stops quietly (ckerrno is not set to it); any other code is recorded, 8 ("file
    // incomplete") from inside a group too: only the top level's own header read may end the
    // input that way.
    struct Case {
        int fCode;
        int fResult;
        int fErrno; // ckerrno afterwards, -1: anything but 47
    };
    for (const Case& c : {Case{47, 47, -1}, Case{99, 99, 99}, Case{8, 8, 8}}) {
        SCOPED_TRACE(c.fCode);
        TiffFile in(memName(sample.data(), static_cast<long long>(sample.size())).c_str(), "r");
        in.setLeafCallback(stoppingLeaf);
        theStopCode = c.fCode;
        theEvents.clear();
        ckerrno = 0;
        EXPECT_EQ(in.parse(), c.fResult);
        if (c.fErrno < 0)
            EXPECT_NE(ckerrno, 47);
        else
            EXPECT_EQ(ckerrno, c.fErrno);
        EXPECT_EQ(theEvents.back(), "leaf STOP 2");
    }
}

TEST_F(TiffFileTest, TruncatedStreamIsReportedIncomplete) {
    // On a stream the FORM's last chunk header is cut short: the group finds its input
    // incomplete (8), after the complete chunk before the cut was read, and the parse reports
    // it rather than a success.
    const Bytes sample =
        Builder().chunk("FORM", 4 + 12 + 8).id("ONE ").chunk("AAAA", 3).fill(4).id("STOP").fBytes;
    foundation::testing::FifoFeeder fifo;
    ASSERT_TRUE(fifo.made());
    fifo.feed(sample);
    TiffFile in(fifo.path().c_str(), "r");
    ASSERT_TRUE(in.isActive());
    in.setFormCallback(formEvent);
    in.setLeafCallback(leafEvent);
    theEvents.clear();
    ckerrno = 0;
    EXPECT_EQ(in.parse(), 8);
    EXPECT_EQ(ckerrno, 8);
    EXPECT_EQ(theEvents, (std::vector<std::string>{"form FORM ONE ", "leaf AAAA 3"}));
}

TEST_F(TiffFileTest, DeepNestingStopsTheParseCleanly) {
    // 100,000 nested FOR4 groups: the parser recurses once per level, and the chunk library
    // refuses to go deeper than its limit, so the parse ends with 6 instead of exhausting the
    // stack.
    constexpr int kDepth = 100000;
    Builder b;
    for (int i = 0; i < kDepth; ++i)
        b.chunk("FOR4", uint32_t(4 + 12 * (kDepth - 1 - i))).id("DEEP");
    TiffFile in(memName(b.fBytes.data(), static_cast<long long>(b.fBytes.size())).c_str(), "r");
    in.setFormCallback(formEvent);
    theEvents.clear();
    EXPECT_EQ(in.parse(), 6);
    EXPECT_EQ(ckerrno, 6);
    EXPECT_EQ(theEvents.size(), 2000u);
}

struct Recorder : TiffParserCallback {
    std::vector<std::string> fEvents;
    int iffVFormMethod1(TiffFile&, TiffTag id, TiffTag) override { return note("F1", id); }
    int iffVListMethod1(TiffFile&, TiffTag id, TiffTag) override { return note("L1", id); }
    int iffVLeafMethod1(TiffFile&, TiffTag id, int32_t) override { return note("C1", id); }
    int iffVFormMethod2(TiffFile&, TiffTag id, TiffTag) override { return note("F2", id); }
    int iffVListMethod2(TiffFile&, TiffTag id, TiffTag) override { return note("L2", id); }
    int iffVLeafMethod2(TiffFile&, TiffTag id, int32_t) override { return note("C2", id); }
    int iffVFormMethod3(TiffFile&, TiffTag id, TiffTag) override { return note("F3", id); }
    int iffVListMethod3(TiffFile&, TiffTag id, TiffTag) override { return note("L3", id); }
    int iffVLeafMethod3(TiffFile&, TiffTag id, int32_t) override { return note("C3", id); }
    int note(const char* what, TiffTag id) {
        fEvents.push_back(std::string(what) + " " + text(id));
        return 0;
    }
};

TEST_F(TiffFileTest, CallbackObjectUsesTheSelectedMethodSet) {
    const Bytes sample =
        Builder().chunk("CAT ", 4 + 12).id("ANY ").chunk("FORM", 4).id("X   ").fBytes;
    for (int set : {1, 2, 3, 4}) {
        SCOPED_TRACE(set);
        Recorder recorder;
        recorder.setMethodsToUse(set);
        TiffFile in(memName(sample.data(), static_cast<long long>(sample.size())).c_str(), "r");
        in.setLeafCallback(leafEvent); // the object replaces the functions
        in.setCallbackObject(&recorder);
        theEvents.clear();
        EXPECT_EQ(in.parse(), 0);
        EXPECT_TRUE(theEvents.empty());
        const std::string n = std::to_string(set);
        const std::vector<std::string> expected =
            set > 3
                ? std::vector<std::string>{}
                : std::vector<std::string>{"L" + n + " CAT ", "F" + n + " FORM", "C" + n + " GEND",
                                           "C" + n + " GEND", "C" + n + " GEND"};
        EXPECT_EQ(recorder.fEvents, expected);
    }
}

// ---- buffered group writing ----

/// Every chunk a parse meets, with its data, as "ID:size:bytes" lines; groups as "ID TYPE {".
struct Contents : TiffParserCallback {
    std::vector<std::string> fLines;
    int iffVFormMethod1(TiffFile&, TiffTag id, TiffTag type) override {
        fLines.push_back(text(id) + " " + text(type) + " {");
        return 0;
    }
    int iffVListMethod1(TiffFile& f, TiffTag id, TiffTag type) override {
        return iffVFormMethod1(f, id, type);
    }
    int iffVLeafMethod1(TiffFile& file, TiffTag id, int32_t size) override {
        if (id == TiffTag::kGEND) {
            fLines.push_back("}");
            return 0;
        }
        std::string line = text(id) + ":";
        char buffer[256];
        for (int32_t got; (got = file.get(buffer, sizeof buffer)) > 0;)
            line.append(buffer, size_t(got));
        (void)size;
        fLines.push_back(line);
        ckerrno = 0;
        return 0;
    }
};

std::vector<std::string> contentsOf(const std::string& name) {
    TiffFile in(name.c_str(), "r");
    Contents contents;
    in.setCallbackObject(&contents);
    EXPECT_EQ(in.parse(), 0);
    return contents.fLines;
}

/// Writes FOR4 "BUFF" holding `count` chunks of `size` bytes (chunk i filled with 'a' + i),
/// through puts of 100 bytes.
int writeGroup(TiffFile& file, int count, int size, TiffTag groupId = TiffTag::kFOR4) {
    if (int rc = file.beginWriteGroup(groupId, TiffTag("BUFF")))
        return rc;
    for (int i = 0; i < count; ++i) {
        const std::string data(size_t(size), char('a' + i));
        if (int rc = file.beginPut(TiffTag("CK00").value() + uint32_t(i), size))
            return rc;
        for (int at = 0; at < size; at += 100)
            if (int rc = file.put(data.data() + at, std::min(100, size - at)))
                return rc;
        if (int rc = file.endPut())
            return rc;
    }
    return file.endWriteGroup();
}

TEST_F(TiffFileTest, BufferedGroupIsWrittenWithKnownSizes) {
    TiffFile file = memoryFile();
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("OUTR")), 0);
    TiffFile::setBufferingMode(true);
    ASSERT_EQ(writeGroup(file, 2, 5), 0);
    EXPECT_FALSE(TiffFile::fsNeedToBufferData); // ending the group switches buffering off
    ASSERT_EQ(file.endWriteGroup(), 0);
    const int64_t length = file.tell();
    ASSERT_EQ(file.close(), 0);
    // The inner group's header carries its real size from the start: no placeholder.
    const Bytes expected = Builder()
                               .chunk("FOR4", 4 + 8 + 4 + 16 + 16)
                               .id("OUTR")
                               .chunk("FOR4", 4 + 16 + 16)
                               .id("BUFF")
                               .chunk("CK00", 5)
                               .fill(5, 'a')
                               .fill(3, 0)
                               .chunk("CK01", 5)
                               .fill(5, 'b')
                               .fill(3, 0)
                               .fBytes;
    EXPECT_EQ(written(length), expected);
}

TEST_F(TiffFileTest, BufferedGroupsReadBackWhateverTheirSize) {
    // Below the limit, just past it, and far past it; in memory, in a file and on a FIFO-like
    // stream of unknown length (stdout is not used: a file opened through its name will do).
    foundation::testing::TempDirectory directory("tifffile");
    struct Case {
        int fCount, fSize;
        const char* fGroup;
    };
    for (const Case& c : {Case{3, 1000, "FOR4"}, Case{2, 40000, "FOR4"}, Case{5, 30001, "FOR4"},
                          Case{4, 33, "FORM"}, Case{4, 33, "FOR8"}}) {
        for (bool onDisk : {false, true}) {
            SCOPED_TRACE(std::to_string(c.fCount) + "x" + std::to_string(c.fSize) + " " + c.fGroup +
                         (onDisk ? " file" : " memory"));
            const std::string name =
                onDisk ? directory.file("buffered.iff")
                       : memName(fMemory.data(), static_cast<long long>(fMemory.size()));
            // The same group written unbuffered is the reference.
            std::vector<std::string> reference;
            for (bool buffered : {false, true}) {
                TiffFile file(name.c_str(), "w");
                ASSERT_TRUE(file.isActive());
                ASSERT_EQ(file.beginWriteGroup(TiffTag::kFORM, TiffTag("OUTR")), 0);
                TiffFile::setBufferingMode(buffered);
                ASSERT_EQ(writeGroup(file, c.fCount, c.fSize, TiffTag(c.fGroup)), 0);
                ASSERT_EQ(file.endWriteGroup(), 0);
                const int64_t length = file.tell();
                ASSERT_EQ(file.close(), 0);
                const std::string readName = onDisk ? name : memName(fMemory.data(), length);
                if (!buffered)
                    reference = contentsOf(readName);
                else
                    EXPECT_EQ(contentsOf(readName), reference);
            }
            // Both groups, the chunks, both group ends and the end of the file.
            ASSERT_EQ(reference.size(), size_t(c.fCount) + 5);
        }
    }
}

TEST_F(TiffFileTest, OverflowingTheBufferSwitchesToPlaceholders) {
    TiffFile file = memoryFile();
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("OUTR")), 0);
    TiffFile::setBufferingMode(true);
    ASSERT_EQ(writeGroup(file, 3, 30000), 0);
    EXPECT_FALSE(TiffFile::fsNeedToBufferData);
    ASSERT_EQ(file.endWriteGroup(), 0);
    ASSERT_EQ(file.close(), 0);
    // The third chunk crossed the limit: the first two went out with known sizes, the third
    // was begun with unknown length and patched, and so was the group.
    Builder b;
    b.chunk("FOR4", 4 + 8 + 4 + 3 * 30008).id("OUTR").chunk("FOR4", 4 + 3 * 30008).id("BUFF");
    for (int i = 0; i < 3; ++i)
        b.word(TiffTag("CK00").value() + uint32_t(i)).word(30000).fill(30000, uint8_t('a' + i));
    EXPECT_EQ(written(int64_t(b.fBytes.size())), b.fBytes);
}

TEST_F(TiffFileTest, BufferedChunkOutsideAGroupAndNestedGroups) {
    TiffFile file = memoryFile();
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("OUTR")), 0);
    TiffFile::setBufferingMode(true);
    // A chunk collected outside any collected group goes out whole at its end.
    ASSERT_EQ(file.putChunk(TiffTag::kNAME, 3, "abc"), 0);
    EXPECT_EQ(file.putChunk(TiffTag::kNAME, -3, "abc"), 16);
    EXPECT_EQ(file.beginPut(TiffTag::kGEND, 0), 34);
    // A group begun inside a collected one sends everything out the ordinary way.
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("MIDL")), 0);
    ASSERT_EQ(file.putChunk(TiffTag::kDATA, 2, "xy"), 0);
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("INNR")), 0);
    EXPECT_FALSE(TiffFile::fsNeedToBufferData);
    ASSERT_EQ(file.putChunk(TiffTag::kDATA, 1, "z"), 0);
    ASSERT_EQ(file.endWriteGroup(), 0);
    ASSERT_EQ(file.endWriteGroup(), 0);
    ASSERT_EQ(file.endWriteGroup(), 0);
    const int64_t length = file.tell();
    ASSERT_EQ(file.close(), 0);
    const std::vector<std::string> expected = {
        "FOR4 OUTR {", "NAME:abc", "FOR4 MIDL {", std::string("DATA:xy"),
        "FOR4 INNR {", "DATA:z",   "}",           "}",
        "}",           "}"};
    EXPECT_EQ(contentsOf(memName(fMemory.data(), length)), expected);
}

// ---- handle services ----

TEST_F(TiffFileTest, WholeChunkWriteAreaMatchesPutChunk) {
    foundation::testing::TempDirectory directory("tifffile");
    const std::string path = directory.file("area.iff");
    for (bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "file" : "memory");
        std::vector<Bytes> results;
        for (bool throughArea : {false, true}) {
            fMemory.assign(fMemory.size(), 0xEE);
            const std::string name =
                onDisk ? path : memName(fMemory.data(), static_cast<long long>(fMemory.size()));
            TiffFile file(name.c_str(), "w");
            ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR8, TiffTag("AREA")), 0);
            if (throughArea) {
                auto* area = static_cast<char*>(file.beginWriteBufferedChunk(TiffTag::kDATA, 10));
                ASSERT_NE(area, nullptr);
                EXPECT_EQ(file.beginWriteBufferedChunk(TiffTag::kGEND, 1), nullptr);
                EXPECT_EQ(ckerrno, 34);
                area = static_cast<char*>(file.beginWriteBufferedChunk(TiffTag::kDATA, 10));
                std::memcpy(area, "0123456789", 10);
                ASSERT_EQ(file.endWriteBufferedChunk(7), 0); // commits fewer than reserved
            } else {
                ASSERT_EQ(file.putChunk(TiffTag::kDATA, 7, "0123456"), 0);
            }
            ASSERT_EQ(file.beginPut(TiffTag::kNAME, -1), 0);
            EXPECT_EQ(file.beginWriteBufferedChunk(TiffTag::kDATA, 4), nullptr);
            EXPECT_EQ(ckerrno, 29); // a chunk is current
            ASSERT_EQ(file.endPut(), 0);
            ASSERT_EQ(file.endWriteGroup(), 0);
            const int64_t length = file.tell();
            ASSERT_EQ(file.close(), 0);
            if (onDisk) {
                const std::string bytes = foundation::testing::TempDirectory::read(path);
                results.emplace_back(bytes.begin(), bytes.end());
            } else {
                results.push_back(written(length));
            }
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[1].size(), 12u + 8 + 8 + 8);
    }
    TiffFile noArea = memoryFile();
    EXPECT_EQ(noArea.endWriteBufferedChunk(0), 16);
}

TEST_F(TiffFileTest, InsertBytesOpensAndClosesGapsInMemory) {
    TiffFile file = memoryFile();
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("GAPS")), 0);
    ASSERT_EQ(file.putChunk(TiffTag::kDATA, 4, "wxyz"), 0);
    const int64_t second = file.tell();
    ASSERT_EQ(file.putChunk(TiffTag::kNAME, 4, "name"), 0);
    ASSERT_EQ(file.seek(second, 0), 0);
    ASSERT_EQ(file.insertBytes(12), 0); // room for a 4-byte chunk before NAME
    ASSERT_EQ(file.putChunk(TiffTag::kAUTH, 4, "auth"), 0);
    ASSERT_EQ(file.seek(second, 0), 0);
    ASSERT_EQ(file.insertBytes(-12), 0); // and gone again
    ASSERT_EQ(file.insertBytes(12), 0);
    ASSERT_EQ(file.putChunk(TiffTag::kAUTH, 4, "auth"), 0);
    ASSERT_EQ(file.seek(second + 24, 0), 0);
    EXPECT_EQ(file.insertBytes(-100), 13); // more than lies behind the position
    ASSERT_EQ(file.endWriteGroup(), 0);
    const int64_t length = file.tell();
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(
        contentsOf(memName(fMemory.data(), length)),
        (std::vector<std::string>{"FOR4 GAPS {", "DATA:wxyz", "AUTH:auth", "NAME:name", "}", "}"}));

    // Inside a chunk the count rounds up to the chunk's alignment.
    TiffFile chunked = memoryFile();
    ASSERT_EQ(chunked.beginWriteGroup(TiffTag::kFOR4, TiffTag("GAPS")), 0);
    ASSERT_EQ(chunked.beginPut(TiffTag::kDATA, -1), 0);
    ASSERT_EQ(chunked.put("abcd", 4), 0);
    ASSERT_EQ(chunked.seek(-2, 1), 0);
    ASSERT_EQ(chunked.insertBytes(1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fMemory.data()) + 20, 8),
              std::string("ab\0\0\0\0cd", 8));

    foundation::testing::TempDirectory directory("tifffile");
    TiffFile onDisk(directory.file("gap.iff").c_str(), "w");
    EXPECT_EQ(onDisk.insertBytes(4), 24);

    // Memory of a given size: a gap that would push data past it is refused.
    TiffFile small(memName(fMemory.data(), 16).c_str(), "w");
    ASSERT_EQ(small.write("0123456789", 10), 10);
    ASSERT_EQ(small.seek(0, 0), 0);
    EXPECT_EQ(small.insertBytes(7), 13);
    EXPECT_EQ(small.insertBytes(6), 0);
}

TEST_F(TiffFileTest, QuickCloseLeavesSizesUnpatched) {
    foundation::testing::TempDirectory directory("tifffile");
    const std::string path = directory.file("quick.iff");
    TiffFile file(path.c_str(), "w");
    ASSERT_EQ(file.beginWriteGroup(TiffTag::kFOR4, TiffTag("QUIK")), 0);
    ASSERT_EQ(file.putChunk(TiffTag::kDATA, 4, "data"), 0);
    ASSERT_EQ(file.quickClose(), 0);
    EXPECT_FALSE(file.isActive());
    const std::string bytes = foundation::testing::TempDirectory::read(path);
    ASSERT_EQ(bytes.size(), 24u);
    // The group's size word is still the placeholder that closing would have patched.
    EXPECT_EQ(foundation::detail::getBE32(reinterpret_cast<const unsigned char*>(bytes.data()) + 4),
              0x80000001u);
}

TEST_F(TiffFileTest, MemoryInfoCountsScratchAndRecords) {
    const Bytes sample = parseSample();
    foundation::testing::TempDirectory directory("tifffile");
    const std::string path = directory.file("info.iff");
    {
        TiffFile out(path.c_str(), "w");
        ASSERT_EQ(out.write(sample.data(), int32_t(sample.size())), int32_t(sample.size()));
    }
    TiffFile in(path.c_str(), "r");
    int64_t records = 0;
    const int64_t before = in.memoryInfo(&records);
    EXPECT_GT(records, 0);
    ASSERT_EQ(in.beginReadGroup(nullptr, nullptr), 0);
    ASSERT_NE(in.getChunk(nullptr, nullptr), nullptr);
    EXPECT_GE(in.memoryInfo(nullptr), before + 3); // the chunk went through the scratch buffer
    int64_t allRecords = 0;
    EXPECT_GE(TiffFile().memoryInfo(&allRecords), in.memoryInfo(nullptr));
    EXPECT_GE(allRecords, records);
}

} // namespace
