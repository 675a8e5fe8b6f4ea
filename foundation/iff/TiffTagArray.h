// TiffTagArray: a plain array of chunk identifiers, on the typed array template.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/iff/TiffTag.h>

/// An array of tags (4 bytes each; a new array grows by 8 elements at a time).
class FOUNDATION_API TiffTagArray : public TtypedArray<TiffTag> {
public:
    using TtypedArray<TiffTag>::TtypedArray;
    /// Makes the array `n` copies of `value`, growing by `increment` elements. Returns 0.
    int createAndSet(TiffTag value, unsigned n, unsigned increment) {
        return createAndInitialise(&value, n, increment);
    }
    /// Copies the elements into a new heap block (released with free()) stored at `*out`; an
    /// empty array stores null. Returns 0, or -1 when the block cannot be had.
    int copyTo(void** out) const { return copyElementsTo(out); }
};
