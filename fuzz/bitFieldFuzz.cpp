// Fuzzes the bit fields with sequences of operations. The input picks the sizes, then each
// following group of bytes is one operation on a fixed-length field (owned, or in storage this
// target supplies between guard words), on a growable field with a mask beside it, or on a bit
// matrix. After every step the three are compared in full with std::vector<bool> models,
// including the fixed field's ownership bit, the padding above it and the guard words, so that a
// shift that leaks into bit N or past the storage shows up at the step that caused it.
#include <foundation/container/TbitField.h>

#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using foundation::detail::FuzzInput;

// Bounds that keep each step cheap while crossing several word boundaries.
constexpr unsigned kMaxFixedBits = 160;
// Growing-field positions are taken modulo this, and each check reads every one of these 512 bits
// of the field and the mask.
constexpr unsigned kMaxGrowingBit = 512;
// The initial matrix sides are byte % 40, so 0 to 39, and so is each extra amount asked for in a
// grow step.
constexpr unsigned kMaxMatrixSide = 40;
// A grow whose rounded square side would exceed this is skipped, so the matrix never passes 96 x
// 96.
constexpr unsigned kMaxGrownSide = 96;
// Fills the words on both sides of the caller storage; a write past that storage changes one of
// them.
constexpr uint32_t kGuard = 0xA5A5A5A5;

using Bits = std::vector<bool>;

// The steps so far, printed when a check fails.
struct Trace {
    std::string text;
    void add(const std::string& step) {
        text += step;
        text += '\n';
    }
};

// Models a fixed-length insert: bits from i upward move up one and the top bit falls off; at or
// past the end nothing changes. Example: [1,0,1] with 1 inserted at 1 becomes [1,1,0].
void modelInsert(Bits& m, unsigned i, bool value) {
    if (i >= m.size())
        return;
    m.insert(m.begin() + i, value);
    m.pop_back();
}

// Models a fixed-length removal: bits above i move down one and a zero enters at the top. Example:
// [1,0,1] with bit 0 removed becomes [0,1,0].
void modelRemove(Bits& m, unsigned i) {
    if (i >= m.size())
        return;
    m.erase(m.begin() + i);
    m.push_back(false);
}

bool anyOf(const Bits& m) {
    return std::find(m.begin(), m.end(), true) != m.end();
}

// A fixed field of the model's length and bits, in storage of its own.
TbitFieldFixedN fixedFrom(const Bits& m) {
    TbitFieldFixedN f(static_cast<unsigned>(m.size()));
    for (unsigned i = 0; i < m.size(); ++i)
        f.setBit(i, m[i]);
    return f;
}

// Holds a fixed field, its model and its storage. storage is declared before field so it is built
// first and storage.data() is valid when field is constructed. With own set, field gets nullptr,
// and storage then holds only guard words the field never touches.
struct FixedState {
    std::vector<uint32_t> storage; // the caller's words and a guard word on each side
    TbitFieldFixedN field;
    Bits model;
    // The ownership expected from the field; a zero-length field never owns (see the n == 0 branch
    // of check).
    bool owned;

    FixedState(unsigned n, bool own)
        : storage(TbitFieldFixedN::bytesNeeded(n) / 4 + 2, kGuard),
          field(n, own ? nullptr : storage.data() + 1), model(n), owned(own && n != 0) {}

    void check(const Trace& trace) const {
        const unsigned n = static_cast<unsigned>(model.size());
        auto where = [&] { return "fixed field of " + std::to_string(n) + " bits\n" + trace.text; };
        FOUNDATION_FUZZ_CHECK(field.bitCount() == n, where());
        FOUNDATION_FUZZ_CHECK(storage.front() == kGuard && storage.back() == kGuard, where());
        if (n == 0) {
            FOUNDATION_FUZZ_CHECK(field.words() == nullptr && !field.ownsStorage(), where());
            FOUNDATION_FUZZ_CHECK(!field.anySet(), where());
            return;
        }
        for (unsigned i = 0; i < n; ++i)
            FOUNDATION_FUZZ_CHECK(field[i] == model[i],
                                  "bit " + std::to_string(i) + ", " + where());
        // Bit N reads back the ownership flag, so field[n] must equal owned.
        FOUNDATION_FUZZ_CHECK(field.ownsStorage() == owned && field[n] == owned,
                              "ownership bit, " + where());
        const uint32_t last = field.words()[field.elementCount() - 1];
        // Bits above the ownership bit in the last word must be zero. The shift is n % 32 + 1;
        // when n % 32 is 31 the ownership bit is the top bit, nothing is left to check, and the
        // shift would be by 32. Example: n = 40 puts ownership at bit 8 and checks bits 9 to 31.
        FOUNDATION_FUZZ_CHECK(n % 32 == 31 || (last >> (n % 32 + 1)) == 0, "padding, " + where());
        FOUNDATION_FUZZ_CHECK(field.anySet() == anyOf(model), "anySet, " + where());
        // fixedFrom always builds an owned field, so this also requires operator== to disregard
        // the ownership bit of a field in caller storage.
        FOUNDATION_FUZZ_CHECK(field == fixedFrom(model), "operator==, " + where());
    }
};

// Both fields start empty and grow as bits are set; their models are fixed at 512 bits.
struct GrowingState {
    TbitFieldN field, mask;
    Bits model = Bits(kMaxGrowingBit), maskModel = Bits(kMaxGrowingBit);

    void check(const Trace& trace) const {
        auto where = [&] { return "growing field\n" + trace.text; };
        bool contains = true;
        unsigned highest = 0;
        for (unsigned i = 0; i < kMaxGrowingBit; ++i) {
            FOUNDATION_FUZZ_CHECK(field[i] == model[i],
                                  "bit " + std::to_string(i) + ", " + where());
            FOUNDATION_FUZZ_CHECK(mask[i] == maskModel[i],
                                  "mask bit " + std::to_string(i) + ", " + where());
            // contains ends true only if every mask bit is also set in the field, which is what
            // testBits must answer.
            contains = contains && (!maskModel[i] || model[i]);
            if (model[i])
                highest = i + 1;
        }
        // The words must reach the highest set bit: bit 40 set gives highest 41, so at least two
        // words.
        FOUNDATION_FUZZ_CHECK(field.length() * 32 >= highest, "length, " + where());
        // Five bits past the last word must read as false rather than touching memory.
        FOUNDATION_FUZZ_CHECK(!field[field.length() * 32 + 5], "beyond the words, " + where());
        FOUNDATION_FUZZ_CHECK(field.anySet() == anyOf(model), "anySet, " + where());
        FOUNDATION_FUZZ_CHECK(field.testBits(mask) == contains, "testBits, " + where());
        // Equality must follow the models even when lengths differ, e.g. after resetAll leaves
        // zero words behind.
        FOUNDATION_FUZZ_CHECK((field == mask) == (model == maskModel), "operator==, " + where());
    }
};

struct MatrixState {
    TbitMatrix matrix;
    std::vector<Bits> model;
    unsigned rows, columns;

    MatrixState(unsigned r, unsigned c) : matrix(r, c), model(r, Bits(c)), rows(r), columns(c) {}

    void check(const Trace& trace) const {
        auto where = [&] {
            return "matrix " + std::to_string(rows) + " x " + std::to_string(columns) + "\n" +
                   trace.text;
        };
        FOUNDATION_FUZZ_CHECK(matrix.rows() == rows && matrix.columns() == columns, where());
        // Reads two rows and two columns past the size, which must all be false.
        for (unsigned r = 0; r < rows + 2; ++r)
            for (unsigned c = 0; c < columns + 2; ++c)
                FOUNDATION_FUZZ_CHECK(
                    matrix.testBit(r, c) == (r < rows && c < columns && model[r][c]),
                    "bit " + std::to_string(r) + ", " + std::to_string(c) + ", " + where());
        FOUNDATION_FUZZ_CHECK(rows * columns == 0 || matrix.bits().ownsStorage(),
                              "ownership bit, " + where());
    }
};

// One line of the trace: the operation and its arguments.
std::string step(const char* name, std::initializer_list<unsigned> arguments) {
    // Booleans print as 0 or 1, e.g. "fixed setBit 3 1".
    std::string line = name;
    for (unsigned a : arguments) {
        line += ' ';
        line += std::to_string(a);
    }
    return line;
}

// Always takes four bytes before the switch, plus otherN more for and/or. With n = 0, i is 0 or 1
// and count 0 to 3.
void fixedStep(FixedState& s, FuzzInput& in, Trace& trace) {
    const unsigned n = static_cast<unsigned>(s.model.size());
    const unsigned op = in.byte() % 8;
    // Positions reach one past N, where every operation but setBit must do nothing.
    const unsigned i = in.byte() % (n + 2);
    // count reaches n + 3, so runs can ask for more bits than remain after i.
    const unsigned count = in.byte() % (n + 4);
    const bool value = in.byte() & 1;
    switch (op) {
    case 0:
        // Each step is traced before it runs, so a failure inside it still shows the step.
        trace.add(step("fixed setBit", {i, value}));
        if (i < n) {
            s.field.setBit(i, value);
            s.model[i] = value;
        }
        break;
    case 1: {
        trace.add(step("fixed insertBit", {i, value}));
        // The returned bit must be the one at i before the call, false at or past N.
        const bool expected = i < n && s.model[i];
        modelInsert(s.model, i, value);
        FOUNDATION_FUZZ_CHECK(s.field.insertBit(i, value) == expected, trace.text);
        break;
    }
    case 2: {
        trace.add(step("fixed removeBit", {i}));
        const bool expected = i < n && s.model[i];
        modelRemove(s.model, i);
        FOUNDATION_FUZZ_CHECK(s.field.removeBit(i) == expected, trace.text);
        break;
    }
    case 3:
        trace.add(step("fixed insertBits", {i, count, value}));
        s.field.insertBits(i, count, value);
        // A run is modelled as count single inserts at i. Example: [1,1,0,0,1], i = 1, count 2,
        // value 0 gives [1,0,0,1,0]; the top two bits drop.
        for (unsigned k = 0; k < count; ++k)
            modelInsert(s.model, i, value);
        break;
    case 4:
        trace.add(step("fixed removeBits", {i, count}));
        s.field.removeBits(i, count);
        // count single removals at i; each brings a zero in at the top.
        for (unsigned k = 0; k < count; ++k)
            modelRemove(s.model, i);
        break;
    case 5:
        trace.add(step("fixed whole-field", {count % 3}));
        if (count % 3 == 0) {
            s.field.resetAll();
            s.model.assign(n, false);
        } else if (count % 3 == 1) {
            s.field.setAll();
            s.model.assign(n, true);
        } else {
            s.field.invertAll();
            s.model.flip();
        }
        break;
    case 6: {
        // Combined with a field of the same or another length built from the input.
        const unsigned otherN = value ? n : count;
        trace.add(step(i % 2 ? "fixed orIt" : "fixed andIt", {otherN}));
        Bits other(otherN);
        for (unsigned k = 0; k < otherN; ++k)
            other[k] = (in.byte() & 1) != 0;
        const TbitFieldFixedN otherField = fixedFrom(other);
        i % 2 ? s.field.orIt(otherField) : s.field.andIt(otherField);
        for (unsigned k = 0; k < n; ++k) {
            const bool theirs = k < otherN && other[k];
            s.model[k] = i % 2 ? s.model[k] || theirs : s.model[k] && theirs;
        }
        break;
    }
    default: {
        // One bit away from equal.
        trace.add(step("fixed operator!=", {i}));
        // Only positions inside the field can be flipped; at N or N + 1 nothing is compared.
        if (i < n) {
            Bits changed = s.model;
            changed[i] = !changed[i];
            FOUNDATION_FUZZ_CHECK(s.field != fixedFrom(changed), trace.text);
        }
        break;
    }
    }
}

void growingStep(GrowingState& s, FuzzInput& in, Trace& trace) {
    const unsigned op = in.byte() % 3;
    // Two bytes give the position, so it spans all 512 bits; on is true two times in three.
    const auto i = static_cast<unsigned>(in.bits(2) % kMaxGrowingBit);
    const bool on = in.byte() % 3 != 0;
    switch (op) {
    case 0:
        trace.add(step("growing setBit", {i, on}));
        s.field.setBit(i, on);
        s.model[i] = on;
        break;
    case 1:
        trace.add(step("mask setBit", {i, on}));
        s.mask.setBit(i, on);
        s.maskModel[i] = on;
        break;
    default:
        // The third operation reuses on: true resets the field, false copies it into the mask.
        trace.add(step(on ? "growing resetAll" : "growing copy to mask", {}));
        if (on) {
            s.field.resetAll();
            s.model.assign(kMaxGrowingBit, false);
        } else {
            s.mask = s.field;
            s.maskModel = s.model;
        }
        break;
    }
}

// Always takes three bytes, whether or not the step is applied.
void matrixStep(MatrixState& s, FuzzInput& in, Trace& trace) {
    const unsigned op = in.byte() % 4;
    const unsigned a = in.byte(), b = in.byte();
    if (op == 3) {
        const unsigned extraRows = a % kMaxMatrixSide, extraColumns = b % kMaxMatrixSide;
        // The model expects grow to turn the matrix into a square whose side is the larger
        // requested side rounded up to 32, existing bits keeping their places. Example: 10 x 20
        // grown by 5 and 30 gives max(15, 50) = 50, so 64 x 64.
        const unsigned side =
            (std::max(s.rows + extraRows, s.columns + extraColumns) + 31) / 32 * 32;
        // Skipped without a trace line and without calling grow.
        if (side > kMaxGrownSide)
            return;
        trace.add(step("matrix grow", {extraRows, extraColumns}));
        s.matrix.grow(extraRows, extraColumns);
        s.model.resize(side);
        for (Bits& row : s.model)
            row.resize(side);
        s.rows = s.columns = side;
        return;
    }
    // An empty matrix has no position to set. Otherwise op 0 clears the bit and ops 1 and 2 set
    // it.
    if (s.rows == 0 || s.columns == 0)
        return;
    const unsigned r = a % s.rows, c = b % s.columns;
    trace.add(step("matrix setBit", {r, c, op != 0}));
    s.matrix.setBit(r, c, op != 0);
    s.model[r][c] = op != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // Two bytes give the fixed length, 0 to 160 inclusive; then one byte for ownership and one for
    // each matrix side.
    const unsigned fixedBits = static_cast<unsigned>(in.bits(2) % (kMaxFixedBits + 1));
    const bool owned = (in.byte() & 1) == 0;
    const unsigned rows = in.byte() % kMaxMatrixSide, columns = in.byte() % kMaxMatrixSide;

    Trace trace;
    trace.add(step(owned ? "fixed owned" : "fixed in caller storage", {fixedBits}));
    trace.add(step("matrix", {rows, columns}));
    FixedState fixed(fixedBits, owned);
    GrowingState growing;
    MatrixState matrix(rows, columns);
    // The growing field is not checked here since it starts empty; the other two are checked
    // before any step.
    fixed.check(trace);
    matrix.check(trace);

    while (!in.empty()) {
        // Each step begins with a byte choosing which structure it acts on.
        switch (in.byte() % 3) {
        case 0:
            fixedStep(fixed, in, trace);
            fixed.check(trace);
            break;
        case 1:
            growingStep(growing, in, trace);
            growing.check(trace);
            break;
        default:
            matrixStep(matrix, in, trace);
            matrix.check(trace);
            break;
        }
    }
    // Copies own their storage and compare equal.
    TbitFieldFixedN copy(fixed.field);
    // A copy owns its storage even when the original is in caller storage, except at length 0,
    // where nothing is owned.
    FOUNDATION_FUZZ_CHECK(copy == fixed.field && copy.ownsStorage() == (fixedBits != 0),
                          trace.text);
    return 0;
}
