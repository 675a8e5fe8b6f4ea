// TDarray: a growable array of data envelopes. It is the typed object array over `Tdata`, so its
// elements are copied and released through the envelope's own copy and destruction: copying the
// array shares every letter as a holder, and removing an element drops that element's reference.
#pragma once

#include <foundation/container/TobjArray.h>
#include <foundation/core/api.h>
#include <foundation/data/Tdata.h>

/// An array of envelopes, searched by the envelope's `operator==` (which throws
/// TincompatibleData when an element cannot be compared with the value searched for). New
/// elements are numeric 0.0, as a default envelope is.
class FOUNDATION_API TDarray : public TobjArrayOf<Tdata> {
public:
    using TobjArrayOf<Tdata>::TobjArrayOf;
};
