// Threads, locks, semaphores and events: each behaviour shown with real threads. Waits that must
// succeed use long timeouts (a loaded machine may be slow to schedule), waits that must time out
// use short ones; no test depends on how long anything took.
#include <foundation/portability/Tthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Timeout for waits that are expected to succeed: large enough that a slow scheduler cannot make
// them fail. Waits expected to time out pass small values such as 0.01.
constexpr double kLongWait = 30.0;

TEST(Tthread, RunsItsFunctionOnceAndJoinsOnce) {
    std::atomic<int> runs{0};
    Tthread thread([&] { ++runs; });
    // join on a thread that was never started returns -1 at once instead of blocking.
    EXPECT_EQ(thread.join(), -1) << "not started";
    ASSERT_EQ(thread.start(), 0);
    // A second start while the first run may still be going is refused with -1, so the count below
    // still shows a single run.
    EXPECT_EQ(thread.start(), -1) << "started twice";
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.join(), -1) << "joined twice";
    EXPECT_EQ(runs.load(), 1);
    // A function that returns normally leaves exceptionEscaped false; the throwing case is tested
    // further down.
    EXPECT_FALSE(thread.exceptionEscaped());
    // A joined thread may be started again.
    ASSERT_EQ(thread.start(), 0);
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(runs.load(), 2);
}

// Counter overrides run instead of passing a function. Its destructor joins, so the thread cannot
// go on touching fCount or fN after the object is gone, and a join after an earlier join only
// returns -1.
class Counter : public Tthread {
public:
    explicit Counter(int n) : fN(n) {}
    ~Counter() override { join(); }
    // A plain int, not atomic: only the thread writes it, and the test reads it after join has
    // returned.
    int fCount = 0;

protected:
    void run() override {
        for (int i = 0; i < fN; ++i)
            ++fCount;
    }

private:
    int fN;
};

TEST(Tthread, SubclassesRunTheirOwnRun) {
    Counter counter(1000);
    ASSERT_EQ(counter.start(), 0);
    ASSERT_EQ(counter.join(), 0);
    EXPECT_EQ(counter.fCount, 1000);
}

// The escaped exception does not change join's result: join still returns 0, and only
// exceptionEscaped reports it.
TEST(Tthread, AnExceptionLeavingRunIsCaughtAndReported) {
    Tthread thread([] { throw std::runtime_error("lost"); });
    ASSERT_EQ(thread.start(), 0);
    EXPECT_EQ(thread.join(), 0);
    EXPECT_TRUE(thread.exceptionEscaped());
}

// The thread blocks until release is set, so finished can only be true at the check if the
// destructor waited for the thread. release is set before the scope closes so that this join
// cannot wait forever.
TEST(Tthread, TheDestructorJoinsARunningThread) {
    std::atomic<bool> finished{false};
    Tevent release;
    {
        Tthread thread([&] {
            release.wait();
            finished = true;
        });
        ASSERT_EQ(thread.start(), 0);
        release.set();
    }
    EXPECT_TRUE(finished.load());
}

// Each of 4 threads adds 20000 under the lock, so 80000 is reached only if no two increments of
// the plain long overlap. unique_ptr keeps each Tthread at one address while the vector grows.
TEST(Tlock, KeepsIncrementsFromFourThreadsApart) {
    Tlock lock;
    long total = 0;
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    std::vector<std::unique_ptr<Tthread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(std::make_unique<Tthread>([&] {
            for (int i = 0; i < kIncrements; ++i) {
                TlockGuard guard(lock);
                ++total;
            }
        }));
        ASSERT_EQ(threads.back()->start(), 0);
    }
    for (auto& thread : threads)
        ASSERT_EQ(thread->join(), 0);
    EXPECT_EQ(total, long(kThreads) * kIncrements);
}

TEST(Tlock, TryLockFailsWhileAnotherThreadHoldsIt) {
    Tlock lock;
    Tevent held, done;
    Tthread holder([&] {
        TlockGuard guard(lock);
        held.set();
        done.wait();
    });
    ASSERT_EQ(holder.start(), 0);
    // Waiting for held makes sure the holder owns the lock before tryLock runs; without it,
    // tryLock could win the race and succeed.
    ASSERT_EQ(held.wait(kLongWait), 0);
    EXPECT_FALSE(lock.tryLock());
    done.set();
    ASSERT_EQ(holder.join(), 0);
    // After join the guard has released the lock, so tryLock succeeds here, and the lock must then
    // be unlocked by hand.
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(TreadWriteLock, ReadersShareAndAWriterExcludes) {
    TreadWriteLock lock;
    Tevent reading, done;
    Tthread reader([&] {
        TreadGuard guard(lock);
        reading.set();
        done.wait();
    });
    ASSERT_EQ(reader.start(), 0);
    // Once the reader thread holds its read lock, the main thread can take a second read lock
    // beside it and release it at once; the write lock must still be refused while the thread's
    // read lock is held.
    ASSERT_EQ(reading.wait(kLongWait), 0);
    EXPECT_TRUE(lock.tryReadLock()) << "a second reader";
    lock.readUnlock();
    EXPECT_FALSE(lock.tryWriteLock()) << "a writer while a reader holds it";
    done.set();
    ASSERT_EQ(reader.join(), 0);
    // With the reader gone nothing is held, so the write lock is taken here and released at the
    // end.
    ASSERT_TRUE(lock.tryWriteLock());
    EXPECT_FALSE(lock.tryReadLock()) << "a reader while the writer holds it";
    lock.writeUnlock();
}

TEST(Tsemaphore, CountsWithinItsMaximum) {
    // Start 5 with maximum 3 gives a count of 3, so the first post fails at the maximum. One
    // tryWait leaves 2. post(2) would make 4, so it is refused without changing the count. post(1)
    // brings it back to 3, and three tryWaits empty it.
    Tsemaphore semaphore(5, 3);
    EXPECT_EQ(semaphore.count(), 3u) << "the start is cut to the maximum";
    EXPECT_EQ(semaphore.post(), -1);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_EQ(semaphore.post(2), -1) << "would pass the maximum";
    EXPECT_EQ(semaphore.count(), 2u);
    EXPECT_EQ(semaphore.post(1), 0);
    EXPECT_EQ(semaphore.count(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_EQ(semaphore.wait(0.01), -1) << "a timed wait on zero";
    EXPECT_EQ(semaphore.wait(-1.0), -1) << "a negative timeout does not wait";
}

// Three consumers take 1000 items each, which adds up to kItems only because 3000 divides by 3.
// The final count of 0 shows that no post was lost or taken twice.
TEST(Tsemaphore, HandsEveryPostToExactlyOneWaiter) {
    Tsemaphore items;
    std::atomic<int> taken{0};
    constexpr int kConsumers = 3;
    constexpr int kItems = 3000;
    std::vector<std::unique_ptr<Tthread>> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.push_back(std::make_unique<Tthread>([&] {
            for (int i = 0; i < kItems / kConsumers; ++i) {
                items.wait();
                ++taken;
            }
        }));
        ASSERT_EQ(consumers.back()->start(), 0);
    }
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(items.post(), 0);
    for (auto& consumer : consumers)
        ASSERT_EQ(consumer->join(), 0);
    EXPECT_EQ(taken.load(), kItems);
    EXPECT_EQ(items.count(), 0u);
}

TEST(Tevent, AnAutomaticEventReleasesOneWaiterAndClears) {
    Tevent event;
    std::atomic<int> released{0};
    Tthread a([&] {
        if (event.wait(kLongWait) == 0)
            ++released;
    });
    Tthread b([&] {
        if (event.wait(kLongWait) == 0)
            ++released;
    });
    ASSERT_EQ(a.start(), 0);
    ASSERT_EQ(b.start(), 0);
    event.set();
    // One waiter takes the first set; the second set releases the other.
    while (released.load() < 1)
        Tthread::yield();
    // Releasing the first waiter cleared the event, which is why a second set is needed to release
    // the other waiter.
    EXPECT_FALSE(event.isSet());
    event.set();
    ASSERT_EQ(a.join(), 0);
    ASSERT_EQ(b.join(), 0);
    EXPECT_EQ(released.load(), 2);
    EXPECT_FALSE(event.isSet());
}

TEST(Tevent, AManualEventReleasesEveryWaiterAndStaysSet) {
    // true makes the event manual: one set releases all three waiters, and the event stays set
    // until reset. Before any set, a timed wait returns -1.
    Tevent event(true);
    EXPECT_EQ(event.wait(0.01), -1) << "not set yet";
    std::atomic<int> released{0};
    std::vector<std::unique_ptr<Tthread>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<Tthread>([&] {
            if (event.wait(kLongWait) == 0)
                ++released;
        }));
        ASSERT_EQ(waiters.back()->start(), 0);
    }
    event.set();
    for (auto& waiter : waiters)
        ASSERT_EQ(waiter->join(), 0);
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(event.isSet());
    // A zero timeout on a set manual event succeeds at once and leaves the event set.
    EXPECT_EQ(event.wait(0.0), 0);
    event.reset();
    EXPECT_EQ(event.wait(0.01), -1);
}

TEST(Tthread, SleepAndHardwareThreads) {
    EXPECT_GE(Tthread::hardwareThreads(), 1u);
    // Nothing to wait for: zero, negative and NaN sleeps return at once. Returning at all is the
    // check here: under UBSan a NaN or negative time that reached the duration arithmetic would
    // be reported, and a sleep that waited without end would time the test out.
    Tthread::sleep(0);
    Tthread::sleep(-5);
    Tthread::sleep(std::numeric_limits<double>::quiet_NaN());
}

} // namespace
