// Footprints of typed data: what letters hold is counted (array storage, a compound's children and
// what they hold, the bytes of unknown data), a shared array once however many letters share it,
// a lent array where it is owned, and a letter class of one's own through its _getFootprint.
#include <foundation/data/Tdata.h>
#include <foundation/data/TdataArray.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/data/TdataUnknown.h>
#include <foundation/diagnostics/Tfootprint.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

FOUNDATION_METACLASS(TblobLetter);

/// A letter of one's own that holds a buffer outside itself.
class TblobLetter : public TdataLetter {
    FOUNDATION_TYPED_CLASS(TblobLetter)
    TblobLetter() = default;
    explicit TblobLetter(size_t bytes) : fBlob(bytes) {}
    TdataLetter* copy() const override { return new TblobLetter(*this); }
    void _getFootprint(TfootprintInfo& info) const override {
        TdataLetter::_getFootprint(info);
        info.addSize(long(fBlob.capacity()));
        ++fsMeasured;
    }
    std::vector<char> fBlob;
    static inline int fsMeasured = 0;
};
FOUNDATION_DEFINE_TYPED_CLASS(TblobLetter, "blob", FOUNDATION_CREATOR(TblobLetter),
                              foundation::detail::tagOf("BLOB"), TdataLetter)

namespace {

/// The FULL of one measurement of `value`.
unsigned footprintOf(const Tdata& value) {
    Tfootprint footprint;
    footprint.addObject("Tdata", &value);
    return footprint.totalSize();
}

template <class Letter> Tdata arrayOf(unsigned n) {
    auto* letter = new Letter;
    letter->array().changeLogicalSizeTo(n);
    return Tdata(letter);
}

/// The bytes an envelope holding an array letter occupies, from the parts' own sizes.
template <class Letter> uint64_t expectedArrayBytes(const Tdata& value) {
    Tmetaclass* type = *Letter::metaclassHandle();
    const auto& letter = *static_cast<const Letter*>(value.letter()->cast(type));
    using Array = typename Letter::Array;
    using Shared = std::remove_cvref_t<decltype(letter.shared())>;
    return sizeof(Tdata) + type->size() + Shared::recordSize() + sizeof(Array) +
           uint64_t(letter.array().physicalSize()) * letter.array().elementSize();
}

TEST(DataFootprints, ArrayLettersCountTheirElements) {
    const struct {
        const char* fName;
        Tdata fValue;
        uint64_t fExpected;
        uint64_t fPayload;
    } rows[] = {
        {"doubles", arrayOf<TdataDoubleArray>(1000000), 0, 8000000},
        {"integers", arrayOf<TdataInt32Array>(1000), 0, 4000},
        {"vectors", arrayOf<TdataVectorArray>(1000), 0, 1000 * sizeof(T4dDblVector)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        uint64_t expected = 0;
        if (row.fValue.letter()->cast(TdataDoubleArrayTmeta))
            expected = expectedArrayBytes<TdataDoubleArray>(row.fValue);
        else if (row.fValue.letter()->cast(TdataInt32ArrayTmeta))
            expected = expectedArrayBytes<TdataInt32Array>(row.fValue);
        else
            expected = expectedArrayBytes<TdataVectorArray>(row.fValue);
        const unsigned full = footprintOf(row.fValue);
        EXPECT_EQ(full, expected);
        EXPECT_GE(full, row.fPayload);
    }
}

TEST(DataFootprints, SharedArraysCountOnceAndLentArraysNotAtAll) {
    TsharedDoubleArray shared;
    shared->changeLogicalSizeTo(10000);
    auto* compound = new TdataCompound;
    compound->addData(Tdata(new TdataDoubleArray(shared)));
    compound->addData(Tdata(new TdataDoubleArray(shared)));
    const Tdata both(compound);
    const Tdata one(new TdataDoubleArray(shared));
    const unsigned once = footprintOf(one);
    EXPECT_GE(once, 80000u);
    // The second letter adds its envelope and itself, not the array again.
    EXPECT_LT(footprintOf(both), 2 * once - 80000 + 1000);
    EXPECT_GT(footprintOf(both), once);

    Tint32Array lent;
    lent.changeLogicalSizeTo(10000);
    auto* borrower = new TdataInt32Array(&lent);
    borrower->deleteWhenDestroy(false);
    const Tdata borrowed(borrower);
    EXPECT_LT(footprintOf(borrowed), 1000u) << "counted where it is owned";
    auto* owner = new TdataInt32Array(new Tint32Array(lent));
    EXPECT_GE(footprintOf(Tdata(owner)), 40000u);
}

TEST(DataFootprints, CompoundsFollowTheirChildren) {
    auto* inner = new TdataCompound;
    inner->addData(arrayOf<TdataInt32Array>(5000));
    auto* outer = new TdataCompound;
    outer->addData(arrayOf<TdataDoubleArray>(3000));
    outer->addData(Tdata(inner));
    outer->addData(Tdata(2.5));
    const Tdata value(outer);
    const unsigned full = footprintOf(value);
    EXPECT_GE(full, 3000u * 8 + 5000u * 4);
    EXPECT_LT(full, 3000u * 8 + 5000u * 4 + 2000);

    // Each child's letter is a node under the children's array.
    Tfootprint footprint;
    footprint.addObject("Tdata", &value);
    const TfootprintInfo& letter = footprint.record(0).child(0);
    EXPECT_EQ(std::string(*letter.name()), "Letter");
    bool sawChildren = false;
    for (unsigned i = 0; i < letter.childCount(); ++i)
        if (std::string(*letter.child(i).name()) == "TDarray") {
            sawChildren = true;
            EXPECT_GE(letter.child(i).full(), 3000u * 8 + 5000u * 4);
        }
    EXPECT_TRUE(sawChildren);

    // Tuples are compounds: their children's storage counts.
    EXPECT_GT(footprintOf(Tdata(new Tdata3Double(1, 2, 3))), sizeof(Tdata) + sizeof(Tdata3Double));
}

TEST(DataFootprints, UnknownDataCountsItsBytes) {
    Tdata unknown;
    std::vector<unsigned char> bytes(20000, 7);
    unsigned long remaining = bytes.size();
    const void* cursor = bytes.data();
    ASSERT_EQ(unknown.readBinary(TiffTag("ZQXB"), remaining, cursor), 0);
    EXPECT_GE(footprintOf(unknown), 20000u);
}

TEST(DataFootprints, ALetterClassOfOnesOwnIsAsked) {
    TblobLetter::fsMeasured = 0;
    const Tdata value(new TblobLetter(50000));
    const unsigned full = footprintOf(value);
    EXPECT_EQ(TblobLetter::fsMeasured, 1);
    EXPECT_GE(full, 50000u + sizeof(TblobLetter));
    // Through the letter's own entry point as well.
    TfootprintInfo info(nullptr);
    value.letter()->_getFootprint(info);
    EXPECT_EQ(TblobLetter::fsMeasured, 2);
    EXPECT_GE(info.size(), 50000u);
}

} // namespace
