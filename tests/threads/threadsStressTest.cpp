// Several threads at once on the library: each thread writes, reads and checks its own chunk
// files, typed data, names and arena blocks, while other threads copy strings and data envelopes
// that they all share. Under ThreadSanitizer a data race anywhere on these paths fails the run;
// in an ordinary build the checks still catch torn counts, lost names and mixed-up error codes.
// The workloads are small: the point is the interleaving, not the volume.
#include <foundation/core/Tmetaclass.h>
#include <foundation/data/Tdata.h>
#include <foundation/iff/chunkFile.h>
#include <foundation/memory/Tallocator.h>
#include <foundation/memory/TcompactArena.h>
#include <foundation/memory/TfixedArena.h>
#include <foundation/string/Tname.h>
#include <foundation/string/Tstring.h>
#include <foundation/units/Tunit.h>

#include "tests/testing/dataChunks.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using foundation::testing::Bytes;
using foundation::testing::dataBytes;
using foundation::testing::DataChunkFile;
using foundation::testing::readText;

constexpr int kThreads = 4;

// Runs `work(i)` on kThreads threads at once, released together so that they overlap.
void onThreads(const std::function<void(int)>& work) {
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            work(i);
        });
    for (std::thread& t : threads)
        t.join();
}

// The bytes of chunk `n` of thread `t`: different in every thread and chunk, of varying length.
std::string chunkText(int t, int n) {
    return "thread " + std::to_string(t) + " chunk " + std::to_string(n) +
           std::string(size_t(n % 7), char('a' + t));
}

// Writes a FORM group of `count` chunks to `path`; the first failure's code, or 0.
int writeChunks(const std::string& path, int t, int count) {
    CKfile* f = CKopen(path.c_str(), "w");
    if (!f)
        return CKerror();
    int rc = CKbgngroup(f, CKid("FORM"), CKid("TEST"));
    for (int n = 0; n < count && rc == 0; ++n) {
        const std::string text = chunkText(t, n);
        rc = CKbgnput(f, CKid("TEXT"), int32_t(text.size()));
        if (rc == 0)
            rc = CKput(f, text.data(), int32_t(text.size()));
        if (rc == 0)
            rc = CKendput(f);
    }
    if (rc == 0)
        rc = CKendgroup(f);
    const int closed = CKclose(f);
    return rc ? rc : closed;
}

// Reads the chunks of the group in `path` back; false when the file does not hold them.
std::vector<std::string> readChunks(const std::string& path) {
    std::vector<std::string> texts;
    CKfile* f = CKopen(path.c_str(), "r");
    if (!f)
        return texts;
    int32_t id = 0, type = 0, size = 0;
    if (CKbgnrgroup(f, &id, &type) == 0) {
        while (CKbgnget(f, &id, &size) == 0) {
            std::string text(size_t(size), '\0');
            if (CKget(f, text.data(), size) != size)
                break;
            texts.push_back(text);
            CKendget(f);
        }
        CKendrgroup(f);
    }
    CKclose(f);
    return texts;
}

TEST(ThreadsStress, ChunkFilesOfTheirOwn) {
    foundation::testing::TempDirectory dir("threadsChunks");
    constexpr int kRounds = 20, kChunks = 24;
    int mismatches[kThreads] = {};
    onThreads([&](int t) {
        const std::string path = dir.file("thread" + std::to_string(t) + ".iff");
        for (int round = 0; round < kRounds; ++round) {
            if (writeChunks(path, t, kChunks) != 0) {
                ++mismatches[t];
                continue;
            }
            const std::vector<std::string> texts = readChunks(path);
            if (texts.size() != size_t(kChunks)) {
                ++mismatches[t];
                continue;
            }
            for (int n = 0; n < kChunks; ++n)
                mismatches[t] += texts[size_t(n)] != chunkText(t, n);
        }
    });
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Every thread fails in its own way, many times, and always reads back its own code and detail
// sentence; the codes of the others never show.
TEST(ThreadsStress, ErrorCodesOfTheirOwn) {
    constexpr int kRounds = 500;
    int wrong[kThreads] = {};
    onThreads([&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            // Even threads give a bad mode (24), odd ones a missing name (21).
            const bool even = t % 2 == 0;
            if (CKopen(even ? "x.iff" : nullptr, even ? "q" : "r") != nullptr)
                ++wrong[t];
            if (CKerror() != (even ? 24 : 21) || ckerrno != CKerror() || *CKerrordetail())
                ++wrong[t];
            ckerrno = 100 + t; // an own value, stored by hand
            std::this_thread::yield();
            if (CKerror() != 100 + t)
                ++wrong[t];
        }
        ckerrno = 0;
    });
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(ThreadsStress, TypedDataOfTheirOwn) {
    constexpr int kRounds = 40;
    int mismatches[kThreads] = {};
    onThreads([&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            const double base = t * 1000.0 + round;
            const std::vector<Tdata> values = {
                Tdata(base),
                readText("-type \"doubleArray\" 1 " + std::to_string(round)),
                readText("-type \"doubleArray\" 3 " + std::to_string(base) + " 0.5 " +
                         std::to_string(-base)),
            };
            DataChunkFile file;
            if (!file.write(values)) {
                ++mismatches[t];
                continue;
            }
            const std::vector<Tdata> back = file.read();
            if (back.size() != values.size()) {
                ++mismatches[t];
                continue;
            }
            for (size_t i = 0; i < values.size(); ++i)
                mismatches[t] += dataBytes(back[i]) != dataBytes(values[i]);
        }
    });
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Each thread names its own things, and all of them ask for new versions of one shared base at
// once: every version is handed out exactly once.
TEST(ThreadsStress, NamesOfTheirOwnAndVersionsOfAShared) {
    constexpr int kNames = 60;
    std::vector<std::string> versions[kThreads];
    int wrong[kThreads] = {};
    // Everyone keeps its names until all have taken theirs: a version let go may be taken again.
    std::barrier taken(kThreads);
    onThreads([&](int t) {
        std::vector<Tname> own;
        std::vector<Tname> shared;
        const std::string base = "threadOwn" + std::to_string(t) + "_";
        for (int n = 0; n < kNames; ++n) {
            own.emplace_back((base + std::to_string(n)).c_str());
            shared.emplace_back("threadShared#");
            versions[t].push_back(shared.back().asC());
        }
        for (int n = 0; n < kNames; ++n) {
            const Tname again((base + std::to_string(n)).c_str());
            wrong[t] += again != own[size_t(n)] || again.holderCount() != 2;
        }
        taken.arrive_and_wait();
    });
    std::set<std::string> distinct;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
        distinct.insert(versions[t].begin(), versions[t].end());
    }
    EXPECT_EQ(distinct.size(), size_t(kThreads * kNames));
    // Every name was released with its thread's vectors.
    EXPECT_EQ(Tname::nameTable().search(TnameString(Tstring("threadOwn0_0"))), nullptr);
}

TEST(ThreadsStress, ArenaBlocksOfTheirOwnAndOfTheSharedArenas) {
    constexpr int kRounds = 30, kBlocks = 200;
    static const char* const kNames[kThreads] = {"threads0", "threads1", "threads2", "threads3"};
    int wrong[kThreads] = {};
    onThreads([&](int t) {
        TcompactArena compact(24, 4096, sMallocAllocator, kNames[t]);
        TfixedArena fixed(40, 32, sMallocAllocator, kNames[t]);
        std::vector<void*> blocks;
        for (int round = 0; round < kRounds; ++round) {
            blocks.clear();
            for (int n = 0; n < kBlocks; ++n) {
                void* a = compact.allocate();
                void* b = fixed.allocate();
                void* c = compactAllocate16();
                if (!a || !b || !c) {
                    ++wrong[t];
                    continue;
                }
                std::memset(a, t + 1, 24);
                std::memset(b, t + 1, 40);
                std::memset(c, t + 1, 16);
                blocks.insert(blocks.end(), {a, b, c});
            }
            for (size_t i = 0; i < blocks.size(); i += 3) {
                const size_t sizes[3] = {24, 40, 16};
                for (size_t k = 0; k < 3; ++k) {
                    const auto* bytes = static_cast<const unsigned char*>(blocks[i + k]);
                    for (size_t j = 0; j < sizes[k]; ++j)
                        wrong[t] += bytes[j] != t + 1;
                }
                wrong[t] += compact.deallocate(blocks[i]) != 1;
                TheapArena::deallocate(blocks[i + 1]);
                wrong[t] += compactDeallocate16(blocks[i + 2]) != 1;
            }
        }
    });
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(ThreadsStress, CopiesOfSharedStrings) {
    constexpr int kRounds = 20000;
    const Tstring shared("a string that every thread copies, edits and lets go");
    std::vector<Tstring> sharedMany(8, Tstring("another shared block"));
    int wrong[kThreads] = {};
    onThreads([&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            Tstring copy(shared);
            Tstring other = sharedMany[size_t(round % 8)];
            wrong[t] += !copy.sharesWith(shared);
            if (round % 16 == t) {
                // An edit makes an own block and leaves the shared one to the others.
                copy.append("!");
                wrong[t] += copy.sharesWith(shared) || copy.size() != shared.size() + 1;
            }
            wrong[t] += std::strcmp(*other, "another shared block") != 0;
        }
    });
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(shared.shareCount(), 1u);
    EXPECT_EQ(sharedMany[0].shareCount(), 8u);
}

TEST(ThreadsStress, CopiesOfSharedEnvelopes) {
    constexpr int kRounds = 5000;
    const Tdata shared = readText("-type \"doubleArray\" 3 1 2 3");
    const Bytes original = dataBytes(shared);
    ASSERT_NE(shared.letter(), nullptr);
    int wrong[kThreads] = {};
    onThreads([&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            Tdata copy(shared);
            Tdata second;
            second = copy;
            wrong[t] += copy.letter() != shared.letter() || second.letter() != shared.letter();
            if (round % 64 == t) {
                // At most one envelope becomes the writer of the shared letter; the others
                // write to copies of their own. Either way the shared value stays.
                copy.makeWritable();
                copy.makeHolder();
            }
        }
    });
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(shared.letter()->holderCount(), 1u);
    EXPECT_EQ(shared.letter()->writerCount(), 0u);
    EXPECT_EQ(dataBytes(shared), original);
}

// A hierarchy nobody has asked about yet: its ancestor tables are built at the first queries,
// which every thread makes at once.
TEST(ThreadsStress, FirstTypeQueriesAtOnce) {
    Tmetaclass* rootHandle = nullptr;
    Tmetaclass root(&rootHandle, "ThreadsRoot", 8, nullptr, 0, 0);
    rootHandle = &root;
    Tmetaclass* middleHandle = nullptr;
    Tmetaclass middle(&middleHandle, "ThreadsMiddle", 8, nullptr, 0, 0, &rootHandle);
    middleHandle = &middle;
    Tmetaclass* leafHandle = nullptr;
    Tmetaclass leaf(&leafHandle, "ThreadsLeaf", 8, nullptr, 0, 0, &middleHandle);
    leafHandle = &leaf;
    int wrong[kThreads] = {};
    onThreads([&](int t) {
        for (int round = 0; round < 1000; ++round) {
            wrong[t] += !leaf.isa(&root) || !leaf.isa(&middle) || !middle.isa(&root);
            wrong[t] += root.isa(&leaf) || middle.isa(&leaf);
            wrong[t] += Tmetaclass::findClass("ThreadsMiddle") != &middle;
            wrong[t] += Tunit::conversion(Tunit::kInch).currentUnit() != Tunit::kInch;
        }
    });
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

} // namespace
