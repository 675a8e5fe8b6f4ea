// Arrays of shared strings. Elements start as empty strings, are released when destroyed, move by
// assignment when the array shifts them and are copied (sharing their blocks) when the storage
// is reallocated. The sorted form keeps them in unsigned byte order.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/container/TobjArray.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

/// An array of strings, searched by `operator==`.
class FOUNDATION_API TstringArray : public TobjArrayOf<Tstring> {
public:
    using TobjArrayOf<Tstring>::TobjArrayOf;
};

/// An array of strings in unsigned byte order, with or without equal elements.
class FOUNDATION_API TsortedStringArray : public TsortedArrayOf<Tstring> {
public:
    using TsortedArrayOf<Tstring>::TsortedArrayOf;
};

/// Pointers to strings that the array does not own.
FOUNDATION_TYPED_ARRAY(TstringPtrArray, Tstring*);
FOUNDATION_TYPED_ARRAY(TstringArrayPtrArray, TstringArray*);
