// Run-time types without the compiler's type information. Every typed class has one static
// `Tmetaclass` recording its name, size, up to four direct bases, an optional IFF tag and an
// optional way to make instances, published through a global pointer named after the class with
// "Tmeta" appended. Ancestry is computed lazily on the first query into a bitset over class
// numbers, so `isa` then costs a few instructions whatever the depth of the hierarchy, and
// metaclasses may register in any order.
//
// A class joins the type system with three macros:
//
//     FOUNDATION_METACLASS(Tshape);                   // header: extern Tmetaclass* TshapeTmeta
//     class Tshape : public Tobject {
//         FOUNDATION_TYPED_CLASS(Tshape)              // typeof, cast, construct (public)
//         ...
//     };
//     FOUNDATION_DEFINE_TYPED_CLASS(Tshape, "Tshape", FOUNDATION_CREATOR(Tshape), 0, Tobject)
//
// A class with no typed base uses FOUNDATION_TYPED_ROOT_CLASS instead, and an abstract class
// passes nullptr for the creator.
#pragma once

#include <foundation/core/api.h>
#include <foundation/iff/TiffTag.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

class Tmetaclass;
class TtypeidArray;
class TtypeDictionary;
class TdebugOutput;

namespace foundation::detail {
/// The tag value of four characters, for metaclass definitions: tagOf("DBLE").
constexpr uint32_t tagOf(const char (&chars)[5]) noexcept {
    return TiffTag(chars).value();
}
} // namespace foundation::detail

/// A factory for the instances of one class, for classes that a plain function cannot make.
class FOUNDATION_API TconstructorClass {
public:
    virtual ~TconstructorClass();
    /// A new instance, viewed as the requested base `requested` (null when it is not one).
    virtual void* construct(Tmetaclass* requested) = 0;
};

/// The run-time type record of a class.
class FOUNDATION_API Tmetaclass {
public:
    /// Makes an instance of the class and returns it viewed as the requested base.
    using Creator = void* (*)(Tmetaclass* requested);

    /// Registers the class `name` (a literal) of `size` bytes made by `creator` (null for an
    /// abstract class), with IFF tag `tag` (0 for none) and up to four direct bases given by the
    /// addresses of their metaclass pointers. `handle` is accepted and not used. `forceNumber`
    /// non-zero gives the metaclass a new class number even when it is constructed again.
    Tmetaclass(Tmetaclass** handle, const char* name, unsigned size, Creator creator,
               unsigned tag = 0, unsigned char forceNumber = 0, Tmetaclass** base1 = nullptr,
               Tmetaclass** base2 = nullptr, Tmetaclass** base3 = nullptr,
               Tmetaclass** base4 = nullptr);
    /// As above with a constructor object (not owned) in place of the creator.
    Tmetaclass(Tmetaclass** handle, const char* name, unsigned size, TconstructorClass* constructor,
               unsigned tag = 0, unsigned char forceNumber = 0, Tmetaclass** base1 = nullptr,
               Tmetaclass** base2 = nullptr, Tmetaclass** base3 = nullptr,
               Tmetaclass** base4 = nullptr);
    /// An abstract class: neither creator nor constructor object.
    Tmetaclass(Tmetaclass** handle, const char* name, unsigned size, std::nullptr_t,
               unsigned tag = 0, unsigned char forceNumber = 0, Tmetaclass** base1 = nullptr,
               Tmetaclass** base2 = nullptr, Tmetaclass** base3 = nullptr,
               Tmetaclass** base4 = nullptr)
        : Tmetaclass(handle, name, size, static_cast<Creator>(nullptr), tag, forceNumber, base1,
                     base2, base3, base4) {}
    /// Leaves the registry and frees the ancestor table.
    ~Tmetaclass();
    /// Copies every field. The copy is not registered and gets its own ancestor table, so that
    /// the two can be destroyed independently.
    Tmetaclass(const Tmetaclass& other);
    Tmetaclass& operator=(const Tmetaclass& other);

    /// True when `other` is this class or one of its ancestors.
    bool isa(const Tmetaclass* other) const noexcept {
        return other == this || (other && istype(other));
    }
    bool isnota(const Tmetaclass* other) const noexcept { return !isa(other); }
    bool isexactlya(const Tmetaclass* other) const noexcept { return other == this; }
    bool isnotexactlya(const Tmetaclass* other) const noexcept { return other != this; }
    /// True when this class or an ancestor is named `name` (exact comparison).
    bool isa(const char* name) const noexcept;
    bool isnota(const char* name) const noexcept { return !isa(name); }
    /// True when this class itself is named `name` (exact comparison).
    bool isexactlya(const char* name) const noexcept;
    bool isnotexactlya(const char* name) const noexcept { return !isexactlya(name); }

    /// True when the class has neither a creator nor a constructor object.
    bool isAbstract() const noexcept { return !fCreator && !fConstructor; }
    /// The number of direct bases.
    unsigned superCount() const noexcept { return fBaseCount; }
    /// Direct base `i`, or null beyond the base count.
    Tmetaclass* super(unsigned i) const noexcept { return i < fBaseCount ? *fBases[i] : nullptr; }
    /// The instance size in bytes.
    unsigned size() const noexcept { return fSize; }
    /// The own size minus the sizes of the direct bases.
    int extraSize() const noexcept;
    TiffTag tag() const noexcept { return fTag; }
    const char* name() const noexcept { return fName; }
    /// The registration number, in static-initialisation order from 0.
    unsigned classNumber() const noexcept { return fClassNumber; }

    /// Sets the constructor object and clears the creator.
    void setCreator(TconstructorClass* constructor) noexcept {
        fConstructor = constructor;
        fCreator = nullptr;
    }
    /// A new instance viewed as `requested`, by the creator or constructor object; null for an
    /// abstract class.
    void* construct(Tmetaclass* requested) const;

    /// The first registered class named `name`, or null.
    static Tmetaclass* findClass(const char* name) noexcept;
    /// The first registered class named `name` that is `base` or derives from it, or null.
    static Tmetaclass* findClass(const char* name, Tmetaclass* base) noexcept;
    /// The first registered class with IFF tag `tag`; null for 0, which means no tag.
    static Tmetaclass* findClass(TiffTag tag) noexcept;
    /// Inserts `base` at the front of `out`, then does the same, recursively, for every class
    /// that lists `base` among its direct bases (once per path).
    static void getDerivedClasses(Tmetaclass* base, TtypeidArray& out);
    /// A new dictionary (the caller owns it) from the name of `base` and of every class derived
    /// from it to its metaclass; empty for a null `base`.
    static TtypeDictionary* generateDictionaryFor(Tmetaclass* base);
    /// The class trees of every registered root class, on standard output.
    static void dumpAllClasses();
    static void dumpAllClasses(std::ostream& out);
    /// The class tree under `base`, indented by `depth` levels, on standard output.
    static void dumpAllClassesDerivedFrom(Tmetaclass* base, int depth);
    static void dumpAllClassesDerivedFrom(Tmetaclass* base, int depth, std::ostream& out);
    /// The registered classes in registration order (null before the first registration). Not
    /// to be walked while another thread constructs or destroys a metaclass.
    static const TtypeidArray* registeredClasses() noexcept;

    /// The class name and its ancestry, one indented line per ancestor, or with flag bit 0x4000
    /// on one line such as "/C{/A/R, /B}".
    void debug(TdebugOutput& out, unsigned flags) const;
    /// debug() of `metaclass` on the standard error sink.
    static void debugMe(const Tmetaclass& metaclass, unsigned flags);

private:
    void init(const char* name, unsigned size, unsigned tag, unsigned char forceNumber,
              Tmetaclass** base1, Tmetaclass** base2, Tmetaclass** base3, Tmetaclass** base4);
    bool istype(const Tmetaclass* other) const noexcept {
        if (fBaseCount == 0)
            return false;
        // Published once by buildAncestors; the acquiring load is a plain load on common
        // processors, so the query stays a few instructions.
        const uint32_t* table =
            std::atomic_ref<uint32_t*>(fAncestors).load(std::memory_order_acquire);
        if (!table)
            table = buildAncestors();
        uint32_t lower = table[0] & 0xFFFF;
        uint32_t span = (table[0] >> 16) - lower;
        uint32_t n = other->fClassNumber - lower; // wraps above `span` when below `lower`
        return n <= span && ((table[1 + n / 32] >> (n % 32)) & 1u);
    }
    const uint32_t* buildAncestors() const;

    mutable uint32_t* fAncestors;
    Tmetaclass** fBases[4];
    const char* fName;
    TiffTag fTag;
    Creator fCreator;
    TconstructorClass* fConstructor;
    uint32_t fSize;
    uint16_t fClassNumber;
    uint8_t fBaseCount;
};

namespace foundation::detail {

template <class Base> Tmetaclass** baseHandle() noexcept {
    return Base::metaclassHandle();
}

/// The handles of up to four direct bases, null-padded.
template <class... Bases> struct BaseHandles {
    static_assert(sizeof...(Bases) <= 4, "a typed class has at most four direct bases");
    Tmetaclass** fHandles[4] = {};
    BaseHandles() noexcept {
        unsigned i = 0;
        ((fHandles[i++] = baseHandle<Bases>()), ...);
        (void)i;
    }
};

/// The first non-null cast through the direct bases, in declaration order.
template <class Class, class... Bases> void* castToBases(Class* self, Tmetaclass* metaclass) {
    void* found = nullptr;
    ((found = found ? found : static_cast<Bases*>(self)->Bases::cast(metaclass)), ...);
    (void)self, (void)metaclass;
    return found;
}

/// The static construct() of a typed class: null unless `metaclass` is the class or derived.
template <class Class> Class* constructAs(Tmetaclass* metaclass, Tmetaclass* own) {
    if (!metaclass || !metaclass->isa(own))
        return nullptr;
    return static_cast<Class*>(metaclass->construct(own));
}

/// The creator of a default-constructible class: a new instance cast to the requested base,
/// deleted again when it is not one.
template <class Class> void* createInstance(Tmetaclass* requested) {
    Class* instance = new Class();
    void* viewed = instance->cast(requested);
    if (!viewed)
        delete instance;
    return viewed;
}

} // namespace foundation::detail

/// Declares the exported metaclass pointer of `Class` (at namespace scope, in its header).
#define FOUNDATION_METACLASS(Class) extern FOUNDATION_API Tmetaclass* Class##Tmeta

#define FOUNDATION_TYPED_MEMBERS_(Class, Override)                                                 \
public:                                                                                            \
    virtual Tmetaclass* typeof() const Override;                                                   \
    virtual void* cast(Tmetaclass* metaclass) Override;                                            \
    static Class* construct(Tmetaclass* metaclass);                                                \
    static Tmetaclass** metaclassHandle() noexcept;

/// The type members of a class with no typed base; the members that follow it are public.
#define FOUNDATION_TYPED_ROOT_CLASS(Class) FOUNDATION_TYPED_MEMBERS_(Class, )
/// The type members of a class with typed bases; the members that follow it are public.
#define FOUNDATION_TYPED_CLASS(Class) FOUNDATION_TYPED_MEMBERS_(Class, override)

/// The creator argument of FOUNDATION_DEFINE_TYPED_CLASS for a default-constructible class.
#define FOUNDATION_CREATOR(Class) (&foundation::detail::createInstance<Class>)

/// Defines the metaclass of `Class` with run-time name `Name`, creator (or constructor object,
/// or nullptr), IFF tag and direct bases, and the type members declared in the class.
#define FOUNDATION_DEFINE_TYPED_CLASS(Class, Name, Creation, Tag, ...)                             \
    static Tmetaclass Class##Metaclass_(                                                           \
        &Class##Tmeta, Name, sizeof(Class), Creation, Tag, 0,                                      \
        foundation::detail::BaseHandles<__VA_ARGS__>().fHandles[0],                                \
        foundation::detail::BaseHandles<__VA_ARGS__>().fHandles[1],                                \
        foundation::detail::BaseHandles<__VA_ARGS__>().fHandles[2],                                \
        foundation::detail::BaseHandles<__VA_ARGS__>().fHandles[3]);                               \
    Tmetaclass* Class##Tmeta = &Class##Metaclass_;                                                 \
    Tmetaclass** Class::metaclassHandle() noexcept {                                               \
        return &Class##Tmeta;                                                                      \
    }                                                                                              \
    Tmetaclass* Class::typeof() const {                                                            \
        return Class##Tmeta;                                                                       \
    }                                                                                              \
    void* Class::cast(Tmetaclass* metaclass) {                                                     \
        if (metaclass == Class##Tmeta)                                                             \
            return this;                                                                           \
        return foundation::detail::castToBases<Class __VA_OPT__(, ) __VA_ARGS__>(this, metaclass); \
    }                                                                                              \
    Class* Class::construct(Tmetaclass* metaclass) {                                               \
        return foundation::detail::constructAs<Class>(metaclass, Class##Tmeta);                    \
    }
