// The keys the container benchmarks share: `count` random keys of 16 lower-case letters, made
// once per count and seed, so that every peer in a program sees the same keys.
#pragma once

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace foundation::bench {

inline const std::vector<std::string>& randomKeys(size_t count, unsigned seed = 1) {
    static std::map<std::pair<size_t, unsigned>, std::vector<std::string>> cache;
    std::vector<std::string>& keys = cache[{count, seed}];
    if (keys.empty()) {
        std::mt19937_64 generator(20261212u * seed);
        std::uniform_int_distribution<int> letter('a', 'z');
        keys.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            std::string key(16, ' ');
            for (char& c : key)
                c = static_cast<char>(letter(generator));
            keys.push_back(std::move(key));
        }
    }
    return keys;
}

} // namespace foundation::bench
