// Trandom: the C library's additive feedback generator (random, srandom, initstate, setstate) as
// an object. A table of r 32-bit words is stepped by adding the word `sep` places behind to the
// front word, and each draw is the sum without its lowest bit. The five table sizes of the C
// functions (state buffers of 8, 32, 64, 128 and 256 bytes and more: tables of 1, 7, 15, 31 and
// 63 words, the first a plain linear congruential generator) give exactly the C functions'
// sequences, and the state can be saved and loaded in the C functions' buffer layout, so a
// sequence started with the C functions can be continued by a generator and the other way round.
// Each generator owns its table: nothing is shared between objects or threads.
#pragma once

#include <foundation/core/api.h>

#include <array>
#include <cstddef>
#include <cstdint>

/// An additive feedback generator with the C library's random() arithmetic.
class FOUNDATION_API Trandom {
public:
    /// The state size the C functions use before initstate: 128 bytes, a table of 31 words.
    static constexpr size_t kDefaultStateBytes = 128;
    /// The smallest state initState accepts.
    static constexpr size_t kMinStateBytes = 8;

    /// The state the C functions have before any seeding: srandom(1) with a 128-byte state.
    Trandom() noexcept { initState(1, kDefaultStateBytes); }
    /// As initState(seed, stateBytes), with a state of at least 8 bytes (smaller sizes take 8).
    explicit Trandom(unsigned seed, size_t stateBytes = kDefaultStateBytes) noexcept {
        initState(seed, stateBytes < kMinStateBytes ? kMinStateBytes : stateBytes);
    }

    /// srandom: refills the table from `seed` (0 counts as 1) and steps past the first
    /// 10 x table size draws, keeping the table size.
    void srandom(unsigned seed) noexcept;
    /// initstate: picks the table for a state buffer of `stateBytes` bytes (the largest of
    /// 8, 32, 64, 128 and 256 that fits) and seeds it as srandom. 0, or -1 with nothing changed
    /// when `stateBytes` is below 8.
    int initState(unsigned seed, size_t stateBytes) noexcept;
    /// random: a long uniformly in [0, 2^31).
    long random() noexcept;

    /// The bytes of the state in the C layout: 8, 32, 64, 128 or 256.
    size_t stateBytes() const noexcept;
    /// Writes the state into `buffer` in the layout the C functions keep in an initstate buffer
    /// (one word naming the table and its rear position, then the table, in machine byte order):
    /// setstate() on that buffer, or loadState, continues the sequence. `buffer` holds at least
    /// stateBytes() bytes, suitably aligned for 32-bit words or not.
    void saveState(void* buffer) const noexcept;
    /// setstate: continues from a state in the C layout (written by saveState, or a buffer the C
    /// functions have worked in). 0, or -1 with nothing changed when its first word names no
    /// table or position.
    int loadState(const void* buffer) noexcept;

private:
    static constexpr int kTypes = 5;
    static constexpr int kDegrees[kTypes] = {0, 7, 15, 31, 63};
    static constexpr int kSeparations[kTypes] = {0, 3, 1, 3, 1};

    std::array<int32_t, 63> fTable{};
    int fType = 0;
    unsigned fFront = 0; ///< the word the next draw adds to
    unsigned fRear = 0;  ///< the word added
};
