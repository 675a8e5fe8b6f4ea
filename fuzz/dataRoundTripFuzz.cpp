// Values of every kind made from the input, each written as a chunk of a memory IFF file and read
// back into an envelope of its kind, which must give the same value (numbers bit for bit, letters
// equal whenever they equal themselves) and the same bytes when written again. Letters come from
// their constructors (tuples, arrays, colours) and, for every registered class, from reading
// input bytes; unknown data under a tag from the input keep their bytes.
//
// Input: a sequence of values, each a selector byte and the bytes the selector takes.
#include <foundation/data/Tdata.h>
#include <foundation/data/TdataArray.h>
#include <foundation/data/TdataColor.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/data/TdataUnknown.h>

#include "fuzz/dataFuzzSupport.h"

#include <bit>
#include <initializer_list>
#include <memory>

namespace {

using namespace foundation::detail;

double real(FuzzInput& in) {
    return std::bit_cast<double>(in.bits(8));
}

// The registration `n` places from the first, counting round.
const TmetaLetter* registration(unsigned n) {
    unsigned count = 0;
    for (const TmetaLetter* r = TmetaLetter::first(); r; r = r->next())
        ++count;
    const TmetaLetter* r = TmetaLetter::first();
    for (n %= count; n > 0; --n)
        r = r->next();
    return r;
}

// A tag of four letters or digits that no class has registered (so that it reads back as
// unknown data); the zero tag when it is one of them.
TiffTag unknownTag(FuzzInput& in) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word = word << 8 | uint8_t(kAlphabet[in.byte() % 36]);
    const TiffTag tag(word);
    // Group identifiers (every tag of the FOR, CAT, LIS and PRO families) start groups, the
    // structure markers steer the reader, and the reader re-measures a few old chunk kinds: data
    // under those tags cannot come back as one chunk, so they make no value.
    const uint32_t family = tag.value() & TiffTag::kGMSK.value();
    for (const TiffTag& group : {TiffTag::kFORx, TiffTag::kCATx, TiffTag::kLISx, TiffTag::kPROx})
        if (family == group.value())
            return TiffTag();
    for (const TiffTag& notData : {TiffTag::kGEND, TiffTag::kEOVC, TiffTag::kPATH, TiffTag::kINCL,
                                   TiffTag::kFRAM, TiffTag::kGRUP, TiffTag::kSHAP})
        if (tag == notData)
            return TiffTag();
    return TmetaLetter::findTypeid(tag) ? TiffTag() : tag;
}

// A value made from the input; null when the bytes made none.
Tdata makeValue(FuzzInput& in) {
    switch (in.byte() % 10) {
    case 0: return Tdata(real(in));
    case 1: return Tdata(TanimTime(long(int32_t(uint32_t(in.bits(4))))));
    case 2: {
        const TiffTag tag = unknownTag(in);
        const std::string bytes = in.take(in.byte());
        if (tag.value() == 0)
            return Tdata(static_cast<TdataLetter*>(nullptr));
        Tdata value(new TdataUnknown(tag));
        value.makeWritable();
        unsigned long remaining = bytes.size();
        const void* cursor = bytes.data();
        FOUNDATION_FUZZ_CHECK(value.letter()->readBinary(tag, remaining, cursor) == 0,
                              "unknown data refused bytes");
        return value;
    }
    case 3: {
        // Any registered class, its value read from input bytes.
        const TmetaLetter* r = registration(in.byte());
        const std::string bytes = in.take(in.byte());
        Tdata value(r->createDataLetter());
        if (value.isNULL() || r->iffTag().value() == 0)
            return Tdata(static_cast<TdataLetter*>(nullptr));
        value.makeWritable();
        const int rc = fuzzReadData(
            [&](TiffTag t, unsigned long& remaining, const void*& cursor) {
                return value.letter()->readBinary(t, remaining, cursor);
            },
            r->iffTag(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        return rc == 0 ? value : Tdata(static_cast<TdataLetter*>(nullptr));
    }
    case 4: {
        const double a = real(in), b = real(in); // in this order: arguments have none
        return Tdata(new Tdata2Double(a, b));
    }
    case 5: {
        const double a = real(in), b = real(in), c = real(in);
        const auto i = int32_t(in.bits(4)), j = int32_t(in.bits(4)), k = int32_t(in.bits(4));
        switch (in.byte() % 6) {
        case 0: return Tdata(new Tdata3Double(a, b, c));
        case 1: return Tdata(new Tdata3Float(float(a), float(b), float(c)));
        case 2: return Tdata(new Tdata2Float(float(a), float(b)));
        case 3: return Tdata(new Tdata3Int16(int16_t(i), int16_t(j), int16_t(k)));
        case 4: return Tdata(new Tdata2Int16(int16_t(i), int16_t(j)));
        default: return Tdata(new Tdata3Int32(i, j, k));
        }
    }
    case 6: {
        const auto i = int32_t(in.bits(4)), j = int32_t(in.bits(4));
        return Tdata(new Tdata2Int32(i, j));
    }
    case 7: {
        const unsigned n = in.byte() % 16;
        switch (in.byte() % 3) {
        case 0: {
            auto* array = new TdoubleArray();
            for (unsigned i = 0; i < n; ++i)
                array->addLast(real(in));
            return Tdata(new TdataDoubleArray(array));
        }
        case 1: {
            auto* array = new Tint32Array();
            for (unsigned i = 0; i < n; ++i)
                array->addLast(int32_t(in.bits(4)));
            return Tdata(new TdataInt32Array(array));
        }
        default: {
            auto* array = new T4dDblVectorArray();
            for (unsigned i = 0; i < n; ++i) {
                const double x = real(in), y = real(in), z = real(in);
                array->addLast(T4dDblVector(x, y, z));
            }
            return Tdata(new TdataVectorArray(array));
        }
        }
    }
    case 8: {
        const float r = std::bit_cast<float>(uint32_t(in.bits(4)));
        const float g = std::bit_cast<float>(uint32_t(in.bits(4)));
        const float b = std::bit_cast<float>(uint32_t(in.bits(4)));
        if (in.byte() & 1)
            return Tdata(new TdataSpectrum(Tspectrum{r, g, b}));
        return Tdata(new TdataReflectance(Treflectance{r, g, b}));
    }
    default: return Tdata(TanimTime(real(in), kTimeSeconds));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    for (int n = 0; n < 64 && !in.empty(); ++n) {
        Tdata value = makeValue(in);
        if (value.isNULL())
            continue;
        FuzzDataChunk chunk;
        FOUNDATION_FUZZ_CHECK(fuzzWriteData(value, chunk, 1 << 16),
                              std::string("a value does not write: ") + value.typeof()->name());
        FOUNDATION_FUZZ_CHECK(chunk.fTag == value.tag(), "written under another tag");
        Tdata back = value.isAnimTime() ? Tdata(TanimTime()) : Tdata();
        const int rc = fuzzReadData(
            [&](TiffTag tag, unsigned long& remaining, const void*& cursor) {
                return back.readBinary(tag, remaining, cursor);
            },
            chunk.fTag, chunk.fBytes.data(), chunk.fBytes.size());
        FOUNDATION_FUZZ_CHECK(rc == 0, std::string("a written value does not read: ") +
                                           value.typeof()->name());
        if (value.isNumeric())
            FOUNDATION_FUZZ_CHECK(std::bit_cast<uint64_t>(back.doubleValue()) ==
                                      std::bit_cast<uint64_t>(value.doubleValue()),
                                  "number " + fuzzReal(value.doubleValue()) + " read back as " +
                                      fuzzReal(back.doubleValue()));
        fuzzCheckSame(value, back, chunk);
    }
    return 0;
}
