// The arrays' growth rule as plain integer arithmetic, for checking the plain and the object
// arrays against it: the step is a whole number of increments covering the shortfall (0 taken
// as 1), the first allocation leaves the increment alone, and every later reallocation at a
// length n whose increment is below n / 4 sets it to 1 + trunc(5n / 16).
#pragma once

#include <cstdint>

namespace foundation::testing {

struct ArrayGrowthModel {
    unsigned physical = 0;
    unsigned increment;
    unsigned reallocations = 0;

    explicit ArrayGrowthModel(unsigned inc) : increment(inc) {}

    void expand(unsigned n) {
        if (n <= physical)
            return;
        if (increment == 0)
            increment = 1;
        unsigned extra = increment;
        if (increment < n)
            extra = (n - physical + increment - 1) / increment * increment;
        bool hadStorage = physical != 0;
        physical += extra;
        if (!hadStorage)
            return;
        ++reallocations;
        if (uint64_t{increment} * 4 < n)
            increment = static_cast<unsigned>(1 + uint64_t{n} * 5 / 16);
    }
};

} // namespace foundation::testing
