// The RLE packer and the unpackers: fixed byte vectors, a comparison with an independent
// reference packer on random segments of every kind of content, round trips, and hostile packed
// input, each malformed case with the code it must give.
#include <foundation/iff/ILimage.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Packs into a buffer one byte longer than ILpackbound and filled with 0xEE, so the extra byte
// acts as a sentinel. It checks that the returned length stays within the bound and that the
// sentinel survives, then trims the buffer to that length.
Bytes pack(const Bytes& in) {
    Bytes out(size_t(ILpackbound(int32_t(in.size()))) + 1, 0xEE);
    const int32_t n = ILpackrle(in.data(), int32_t(in.size()), out.data());
    EXPECT_LE(n, ILpackbound(int32_t(in.size())));
    EXPECT_EQ(out[size_t(ILpackbound(int32_t(in.size())))], 0xEE) << "wrote past the bound";
    out.resize(size_t(n));
    return out;
}

/// The reference: cut the input into maximal stretches of equal bytes first; a stretch of three
/// or more becomes runs of 128 with the remainder (a run itself when 3 or more, else literal
/// bytes); literal bytes are gathered and written in pieces of 128.
Bytes referencePack(const Bytes& in) {
    Bytes out, literal;
    // Writes the gathered literal bytes in pieces of at most 128, each led by its count minus one.
    // For example, 129 bytes give 0x7F and 128 bytes, then 0x00 and the last byte.
    auto flush = [&] {
        for (size_t at = 0; at < literal.size(); at += 128) {
            const size_t k = std::min<size_t>(128, literal.size() - at);
            out.push_back(uint8_t(k - 1));
            out.insert(out.end(), literal.begin() + long(at), literal.begin() + long(at + k));
        }
        literal.clear();
    };
    size_t i = 0;
    while (i < in.size()) {
        size_t j = i;
        while (j < in.size() && in[j] == in[i])
            ++j;
        size_t length = j - i;
        // A stretch of one or two equal bytes costs less inside a literal than as a two-byte run,
        // so it joins the pending literal.
        if (length < 3) {
            literal.insert(literal.end(), length, in[i]);
        } else {
            // Pending literal bytes must go out before the run so that the output keeps the
            // input's order.
            flush();
            // Each 128 bytes becomes 0xFF and the value. For 130 bytes this leaves 2, which fall
            // into the literal; for 131 bytes it leaves 3, which become a run of their own.
            while (length >= 128) {
                out.push_back(0xFF);
                out.push_back(in[i]);
                length -= 128;
            }
            if (length >= 3) {
                // After the loop, length is between 3 and 127, so the control byte ranges from
                // 0x82 up to 0xFE.
                out.push_back(uint8_t(0x80 | (length - 1)));
                out.push_back(in[i]);
            } else {
                literal.insert(literal.end(), length, in[i]);
            }
        }
        i = j;
    }
    flush();
    return out;
}

Bytes repeat(size_t n, uint8_t v) {
    return Bytes(n, v);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes counting(size_t n, uint8_t from = 0) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(from + i);
    return out;
}

} // namespace

TEST(ILpackrle, FixedVectors) {
    const struct {
        const char* fName;
        Bytes fIn;
        Bytes fOut;
    } rows[] = {
        {"one byte", {0x41}, {0x00, 0x41}},
        {"two equal bytes stay literal", {0x41, 0x41}, {0x01, 0x41, 0x41}},
        {"three equal bytes run", {0x41, 0x41, 0x41}, {0x82, 0x41}},
        {"run then literal", {7, 7, 7, 7, 9}, {0x83, 7, 0x00, 9}},
        {"literal then run", {1, 2, 5, 5, 5}, {0x01, 1, 2, 0x82, 5}},
        {"pair inside a literal", {1, 2, 2, 3}, {0x03, 1, 2, 2, 3}},
        {"run of 128", repeat(128, 3), {0xFF, 3}},
        {"run of 130 leaves a literal pair", repeat(130, 3), {0xFF, 3, 0x01, 3, 3}},
        {"run of 131 gives a second run", repeat(131, 3), {0xFF, 3, 0x82, 3}},
        {"literal of 128", counting(128), concat({{0x7F}, counting(128)})},
        {"literal of 129", counting(129), concat({{0x7F}, counting(128), {0x00, 128}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(pack(row.fIn), row.fOut);
    }
}

TEST(ILpackrle, MatchesTheReferenceOnRandomSegments) {
    // The fixed seed makes a failing round reproducible, and both the seed and the round number
    // appear in the failure message.
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    // Content kinds: noise, long runs, short runs (1..4), runs around the 128 limit, two values.
    for (int round = 0; round < 3000; ++round) {
        const int kind = round % 5;
        // Sizes range from 0 to 699, so empty inputs are tested too.
        const size_t n = random() % 700;
        Bytes in;
        while (in.size() < n) {
            const uint8_t v = uint8_t(random());
            size_t length = 1;
            switch (kind) {
            case 0: length = 1; break;
            case 1: length = 1 + random() % 300; break;
            case 2: length = 1 + random() % 4; break;
            // Stretch lengths 125 to 132 fall on both sides of the 128-byte run limit.
            case 3: length = 125 + random() % 8; break;
            case 4: length = 1 + random() % 3; break;
            }
            // The last stretch is clipped to n. Kind 4 keeps only values 0 and 1, so neighbouring
            // stretches often merge into longer ones.
            in.insert(in.end(), std::min(length, n - in.size()), kind == 4 ? uint8_t(v & 1) : v);
        }
        const Bytes packed = pack(in);
        ASSERT_EQ(packed, referencePack(in)) << "seed " << seed << ", round " << round;
        // Prefilling with 0xCD makes any byte the unpacker fails to write show up in the
        // comparison.
        Bytes back(in.size(), 0xCD);
        const uint8_t* p = packed.data();
        ASSERT_EQ(ILunpackrle(&p, packed.data() + packed.size(), back.data(), int32_t(in.size())),
                  0)
            << "seed " << seed << ", round " << round;
        // The unpacker must advance the input pointer over exactly the packed bytes.
        EXPECT_EQ(p, packed.data() + packed.size());
        EXPECT_EQ(back, in);
    }
}

TEST(ILpackrle, WorstCaseStaysWithinTheBound) {
    Bytes alternating(1000);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = uint8_t(i & 1);
    // Alternating 0 and 1 never forms a stretch of three, so under the reference's rules all 1000
    // bytes go out as literals. That is 8 pieces (7 × 128 + 104) with 8 control bytes, or 1008
    // bytes, which must equal the bound.
    EXPECT_EQ(int32_t(pack(alternating).size()), ILpackbound(1000));
    EXPECT_EQ(ILpackrle(alternating.data(), 0, alternating.data()), 0);
}

TEST(ILunpackrle, HostileInput) {
    const struct {
        const char* fName;
        Bytes fIn;
        int32_t fN;
        int fCode;
        size_t fUsed; // bytes consumed on success
    } rows[] = {
        {"nothing for nothing", {}, 0, 0, 0},
        {"stops at the segment's end", {0x82, 9, 0x00, 1}, 3, 0, 2},
        {"input ends before the segment", {}, 1, 109, 0},
        {"run without its value", {0x81}, 2, 109, 0},
        {"run longer than the segment", {0x83, 9}, 3, 109, 0},
        {"literal longer than the segment", {0x02, 1, 2, 3}, 2, 109, 0},
        {"literal cut short", {0x03, 1, 2}, 4, 109, 0},
        {"second control byte missing", {0x81, 5}, 3, 109, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        // Four spare bytes of 0x5A detect any write past the segment's fN bytes.
        Bytes out(size_t(row.fN) + 4, 0x5A);
        const uint8_t* p = row.fIn.data();
        // An empty vector's data() may be null, so the pointer is aimed at a local byte instead,
        // keeping start + 0 well defined.
        const uint8_t dummy = 0;
        if (!p)
            p = &dummy;
        const uint8_t* start = p;
        // Starting from -1 shows that the unpacker sets ckerrno on success as well as on failure.
        ckerrno = -1;
        EXPECT_EQ(ILunpackrle(&p, start + row.fIn.size(), out.data(), row.fN), row.fCode);
        EXPECT_EQ(ckerrno, row.fCode);
        // On success, only the bytes needed to fill fN are consumed. For example, {0x82, 9}
        // already yields three bytes, so the trailing 0x00 and 1 stay unread.
        if (row.fCode == 0)
            EXPECT_EQ(size_t(p - start), row.fUsed);
        else
            EXPECT_EQ(p, start) << "the input pointer moves only on success";
        for (size_t i = size_t(row.fN); i < out.size(); ++i)
            EXPECT_EQ(out[i], 0x5A) << "wrote past the segment at " << i;
    }
}

TEST(ILunpack, CopiesOrRefuses) {
    const Bytes in{1, 2, 3};
    Bytes out(3);
    const uint8_t* p = in.data();
    // Unpacked data is copied unchanged, and the input pointer moves past the n bytes.
    EXPECT_EQ(ILunpack(&p, in.data() + 3, out.data(), 3), 0);
    EXPECT_EQ(out, in);
    EXPECT_EQ(p, in.data() + 3);
    p = in.data();
    // Two bytes of input for three wanted gives 109, and the pointer stays where it was.
    EXPECT_EQ(ILunpack(&p, in.data() + 2, out.data(), 3), 109);
    EXPECT_EQ(p, in.data());
}

TEST(ILunpackqrl, IsRefusedAsAnUnknownCompression) {
    const Bytes in{0x80, 1};
    Bytes out(2);
    const uint8_t* p = in.data();
    // This compression is refused with 108, which is also left in ckerrno.
    EXPECT_EQ(ILunpackqrl(&p, in.data() + 2, out.data(), 2), 108);
    EXPECT_EQ(ckerrno, 108);
}
