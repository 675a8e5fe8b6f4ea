// The allocator's block registry beside std::unordered_map under a random mix of registrations
// (new addresses and addresses already present), look-ups and removals, across several growths of
// the table. Addresses are drawn from a pool of 16-aligned values: half of them one after
// another, as a heap hands them out, half scattered at random, so that runs of occupied slots
// form and removals must shift them back correctly.
#include <gtest/gtest.h>

#include "foundation/memory/blockRegistry.h"

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

using foundation::detail::BlockRegistry;

namespace {

void* addressOf(uint64_t n) {
    if (n % 2 == 0)
        return reinterpret_cast<void*>(uintptr_t{0x7f0000010000} + n / 2 * 16);
    // A fixed scramble of n: scattered, 16-aligned, below 2^47, never zero.
    const uint64_t mixed = (n * UINT64_C(0x9E3779B97F4A7C15)) >> 21;
    return reinterpret_cast<void*>(static_cast<uintptr_t>((mixed | 1) << 4));
}

// The registry holds exactly the model's records.
void expectSame(const BlockRegistry& registry, const std::unordered_map<void*, size_t>& model) {
    ASSERT_EQ(registry.count(), model.size());
    size_t visited = 0;
    registry.forEach([&](const Tmmap& record) {
        ++visited;
        auto it = model.find(record.fAddress);
        ASSERT_NE(it, model.end());
        EXPECT_EQ(record.fSize, it->second);
    });
    EXPECT_EQ(visited, model.size());
}

} // namespace

TEST(BlockRegistry, AgreesWithAMapUnderClaimsFindsAndRemovals) {
    for (uint64_t pool : {40u, 3000u, 20000u}) {
        SCOPED_TRACE("pool of " + std::to_string(pool) + " addresses, seed 11");
        BlockRegistry registry;
        std::unordered_map<void*, size_t> model;
        std::mt19937_64 rng(11);
        for (int step = 0; step < 60000; ++step) {
            void* address = addressOf(rng() % pool);
            const size_t size = rng() % 1000 + 1;
            switch (rng() % 4) {
            case 0:
            case 1: { // register, or find the existing record
                bool fresh = false;
                Tmmap* slot = registry.claim(address, fresh);
                ASSERT_NE(slot, nullptr);
                ASSERT_EQ(slot->fAddress, address);
                ASSERT_EQ(fresh, model.count(address) == 0);
                if (!fresh) {
                    ASSERT_EQ(slot->fSize, model[address]);
                }
                *slot = Tmmap{size, address, "label", nullptr, size};
                model[address] = size;
                break;
            }
            case 2: { // remove
                Tmmap* found = registry.find(address);
                ASSERT_EQ(found != nullptr, model.count(address) == 1);
                if (found) {
                    registry.erase(found);
                    model.erase(address);
                }
                break;
            }
            default: { // look up
                const Tmmap* found = registry.find(address);
                ASSERT_EQ(found != nullptr, model.count(address) == 1);
                if (found) {
                    ASSERT_EQ(found->fSize, model[address]);
                }
            }
            }
            if (step % 5000 == 0)
                expectSame(registry, model);
        }
        expectSame(registry, model);
        // Every address the model holds is still found after all the shifting.
        for (const auto& [address, size] : model) {
            const Tmmap* found = registry.find(address);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->fSize, size);
        }
        registry.dispose();
        EXPECT_EQ(registry.count(), 0u);
        EXPECT_EQ(registry.find(addressOf(1)), nullptr);
    }
}

TEST(BlockRegistry, InsertRefusesAnAddressAlreadyPresent) {
    BlockRegistry registry;
    EXPECT_TRUE(registry.insert(Tmmap{8, addressOf(1), nullptr, nullptr, 8}));
    EXPECT_FALSE(registry.insert(Tmmap{9, addressOf(1), nullptr, nullptr, 9}));
    ASSERT_NE(registry.find(addressOf(1)), nullptr);
    EXPECT_EQ(registry.find(addressOf(1))->fSize, 8u);
    EXPECT_EQ(registry.count(), 1u);
    registry.dispose();
}
