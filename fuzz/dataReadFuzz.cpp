// Arbitrary chunk data read by every registered letter class under its own tag, by the registry's
// construct and by envelopes under a tag taken from the input (which make the registered letter,
// keep the bytes in a TdataUnknown, or read a number or a time). Every read must keep the
// reader's contract on the cursor and the count and stay inside the data; whatever reads
// successfully is written back, read again, and must come back as the same value and bytes.
//
// Input: four bytes of tag (first byte most significant), then the chunk's data.
#include <foundation/data/Tdata.h>
#include <foundation/data/TdataUnknown.h>

#include "fuzz/dataFuzzSupport.h"

#include <memory>

namespace {

using namespace foundation::detail;

// Writes `value` (read from `size` bytes), reads it back into an envelope of its kind and checks
// it is the same. `mustWrite`: a value of a registered class must write itself; one kept under a
// tag from the input may carry a tag the chunk file refuses.
void roundTrip(Tdata& value, size_t size, bool mustWrite) {
    FuzzDataChunk chunk;
    if (!fuzzWriteData(value, chunk, size * 2 + 1024)) {
        FOUNDATION_FUZZ_CHECK(!mustWrite, std::string("a value read does not write: ") +
                                              value.typeof()->name());
        return;
    }
    Tdata back = value.isAnimTime() ? Tdata(TanimTime()) : Tdata();
    const int rc =
        fuzzReadData([&](TiffTag tag, unsigned long& remaining,
                         const void*& cursor) { return back.readBinary(tag, remaining, cursor); },
                     chunk.fTag, chunk.fBytes.data(), chunk.fBytes.size());
    FOUNDATION_FUZZ_CHECK(rc == 0,
                          std::string("what was written does not read: ") + value.typeof()->name());
    fuzzCheckSame(value, back, chunk);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i)
        word = word << 8 | (i < size ? data[i] : 0);
    const TiffTag tag(word);
    const unsigned char* bytes = size > 4 ? data + 4 : data;
    const size_t count = size > 4 ? size - 4 : 0;

    // Every registered class, under its own tag.
    for (const TmetaLetter* r = TmetaLetter::first(); r; r = r->next()) {
        Tdata value(r->createDataLetter());
        if (value.isNULL() || r->iffTag().value() == 0)
            continue;
        value.makeWritable();
        TdataLetter* letter = value.letter();
        const int rc = fuzzReadData(
            [&](TiffTag t, unsigned long& remaining, const void*& cursor) {
                return letter->readBinary(t, remaining, cursor);
            },
            r->iffTag(), bytes, count);
        if (rc == 0)
            roundTrip(value, count, true);
    }

    // Envelopes under the input's tag: a number (or a letter the tag names), and a time.
    for (bool time : {false, true}) {
        Tdata value = time ? Tdata(TanimTime()) : Tdata();
        const int rc = fuzzReadData(
            [&](TiffTag t, unsigned long& remaining, const void*& cursor) {
                return value.readBinary(t, remaining, cursor);
            },
            tag, bytes, count);
        if (rc == 0)
            roundTrip(value, count, TmetaLetter::findTypeid(value.tag()) != nullptr);
    }

    // The registry: the class of the tag, or unknown data that remembers it.
    std::unique_ptr<TdataLetter> made(TmetaLetter::construct(tag));
    FOUNDATION_FUZZ_CHECK(made, "construct gave nothing");
    if (Tmetaclass* type = TmetaLetter::findTypeid(tag))
        FOUNDATION_FUZZ_CHECK(made->typeof() == type, "construct made another class");
    else
        FOUNDATION_FUZZ_CHECK(made->typeof() == TdataUnknownTmeta &&
                                  (tag.value() == 0 || made->iffTag() == tag),
                              "an unknown tag was not remembered: " + fuzzTag(tag));
    return 0;
}
