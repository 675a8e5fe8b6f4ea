// The exception family: data, copies and the per-class cached instance.
#include <foundation/core/Texception.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

// The derived exception keeps its status when caught through a base reference. Without an argument
// the status is -1.
TEST(Texception, ThrownByValueCaughtAsBase) {
    try {
        throw TfailedException(42);
    } catch (const Texception& e) {
        const auto* failed = dynamic_cast<const TfailedException*>(&e);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->status(), 42);
    }
    EXPECT_EQ(TfailedException().status(), -1);
}

// Both cache calls return the same per-class instance, which holds the data of the latest call: 2,
// from `second`.
TEST(Texception, CacheKeepsOneInstancePerClassWithTheLatestData) {
    TfailedException first(1), second(2);
    Texception* a = first.cache();
    Texception* b = second.cache();
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<TfailedException*>(b)->status(), 2);
    EXPECT_EQ(b->cache(), b); // caching the cached instance returns it unchanged
    EXPECT_EQ(static_cast<TfailedException*>(b)->status(), 2);
    // Other classes have instances of their own.
    EXPECT_NE(static_cast<void*>(TmemoryException().cache()), static_cast<void*>(a));
    EXPECT_NE(static_cast<void*>(TincompatibleData().cache()),
              static_cast<void*>(TbadDataCast().cache()));
}

// The pointer from cache stays usable after the handler ends and the thrown object is gone, and it
// still holds the message.
TEST(Texception, CachedCopyOutlivesTheHandler) {
    Texception* kept = nullptr;
    try {
        throw TunimplementedException("not yet");
    } catch (const Texception& e) {
        kept = e.cache();
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(static_cast<TunimplementedException*>(kept)->message(), "not yet");
}

// The constructor formats printf-style into the exception. A null or missing format gives "", and
// the 1000-character result is cut to 255 characters. The cached copy keeps the formatted text.
TEST(Texception, ResourceExceptionFormatsIntoItsBuffer) {
    TresourceException e("missing %s number %d", "texture", 7);
    EXPECT_STREQ(e.message(), "missing texture number 7");
    EXPECT_STREQ(TresourceException(nullptr).message(), "");
    EXPECT_STREQ(TresourceException().message(), "");
    std::string longArg(1000, 'x');
    TresourceException cut("%s", longArg.c_str());
    EXPECT_EQ(std::strlen(cut.message()), 255u);
    auto* cached = static_cast<TresourceException*>(e.cache());
    EXPECT_STREQ(cached->message(), "missing texture number 7");
}

// The message is copied at construction, so changing `text` afterwards does not reach it. Copies
// and assignment hold their own text at a different address. No text, or null text, leaves the
// message null.
TEST(Texception, UnimplementedOwnsADeepCopy) {
    char text[] = "feature";
    TunimplementedException e(text);
    text[0] = 'X';
    EXPECT_STREQ(e.message(), "feature");
    TunimplementedException copy(e);
    EXPECT_NE(copy.message(), e.message());
    EXPECT_STREQ(copy.message(), "feature");
    TunimplementedException assigned("other");
    assigned = e;
    EXPECT_STREQ(assigned.message(), "feature");
    EXPECT_EQ(TunimplementedException().message(), nullptr);
    EXPECT_EQ(TunimplementedException(nullptr).message(), nullptr);
}

// The wrapper stores a pointer to the original rather than a copy. Caching the wrapper of
// TfailedException(77) also writes 77 into TfailedException's shared instance, the one
// other.cache() returned.
TEST(Texception, HandledExceptionCachesWhatItWraps) {
    TfailedException original(99);
    ThandledException handled(original);
    EXPECT_EQ(handled.originalException(), &original);
    auto* cached = static_cast<ThandledException*>(handled.cache());
    EXPECT_EQ(cached->originalException(), &original);
    // The handled exception went into its own class's instance as well.
    TfailedException other(5);
    auto* failedInstance = static_cast<TfailedException*>(other.cache());
    ThandledException(TfailedException(77)).cache();
    EXPECT_EQ(failedInstance->status(), 77);
    EXPECT_EQ(ThandledException().originalException(), nullptr);
    EXPECT_NE(ThandledException().cache(), nullptr);
}

// Each error number maps to a status, and 0 gives 9, the same as EIO. The default constructor
// reads the current errno, so ENOSPC gives 7.
TEST(TfileException, StatusFromErrorNumber) {
    struct Row {
        int error;
        int32_t status;
    } rows[] = {{EPERM, 0},   {EACCES, 0}, {EINTR, 1},  {EMLINK, 3}, {ENOENT, 4}, {EXDEV, 4},
                {ENOTDIR, 5}, {EEXIST, 6}, {ENOSPC, 7}, {EPIPE, 8},  {EIO, 9},    {0, 9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(TfileException(row.error).status(), row.status);
    }
    errno = ENOSPC;
    EXPECT_EQ(TfileException().status(), 7);
}
