// TiffTag is the four-character identifier of an IFF chunk in one 32-bit value, first character
// most significant, so that the tag of "FORM" is 0x464F524D and tags order as their values. In a
// file the value is written big-endian, which puts the characters in reading order. The
// predefined tags are static members named k + their four characters.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>

/// The predefined tags: name, then the four characters or, where they are not all printable,
/// the value.
#define FOUNDATION_IFF_TAGS(X)                                                                     \
    /* groups */                                                                                   \
    X(FORM, "FORM")                                                                                \
    X(FOR4, "FOR4") X(FOR8, "FOR8") X(CAT, "CAT ") X(CAT4, "CAT4") X(CAT8, "CAT8") X(LIST, "LIST") \
        X(LIS4, "LIS4") X(LIS8, "LIS8") X(PROP, "PROP") X(PRO4, "PRO4")                            \
            X(PRO8, "PRO8") /* group families and the mask that finds them */                      \
        X(FORx, 0x464F5200u) X(CATx, 0x43415400u) X(LISx, 0x4C495300u) X(PROx, 0x50524F00u)        \
            X(GMSK, 0xFFFFFF00u) X(ZERO, 0u) /* structure markers */                               \
        X(GEND, "GEND") X(EOVC, "EOVC") X(PATH, "PATH")                                            \
            X(INCL, "INCL") /* general-purpose chunks */                                           \
        X(BODY, "BODY") X(DATA, "DATA") X(FILE, "FILE") X(NAME, "NAME") X(AUTH, "AUTH")            \
            X(ANNO, "ANNO") X(CPRT, "(c) ") X(DATE, "DATE") X(FVER, "FVER") X(USER, "USER")        \
                X(COMT, "COMT") X(COMM, "COMM") X(PROJ, "PROJ") X(LINK, "LINK") X(MANY, "MANY")    \
                    X(PREV, "PREV") X(OUTP, "OUTP") /* images and buffers */                       \
        X(TBHD, "TBHD") X(FLDS, "FLDS") X(TBMP, "TBMP") X(RGBA, "RGBA") X(ZBUF, "ZBUF")            \
            X(ABUF, "ABUF") X(TBUF, "TBUF") X(CMAP, "CMAP") X(RAYT, "RAYT") X(CIMG, "CIMG")        \
                X(SIMG, "SIMG") X(RGB2, "RGB2") X(APBM, "APBM") X(BPBM, "BPBM") X(GPBM, "GPBM")    \
                    X(RPBM, "RPBM") X(PBGD, "PBGD") X(ICON, "ICON") /* geometry and scenes */      \
        X(CURV, "CURV") X(RCRV, "RCRV") X(SURF, "SURF") X(POLY, "POLY") X(VRTX, "VRTX")            \
            X(EDGE, "EDGE") X(CIRC, "CIRC") X(CARC, "CARC") X(RECT, "RECT") X(SHAP, "SHAP")        \
                X(SHEL, "SHEL") X(GRUP, "GRUP") X(SGRP, "SGRP") X(FRAM, "FRAM") X(MRPH, "MRPH")    \
                    X(MDLF, "MDLF") X(MHDR, "MHDR") X(FHDR, "FHDR") X(PGSH, "PGSH")                \
                        X(PATN, "PATN") X(COLR, "COLR") X(STYL, "STYL")                            \
                            X(SHDR, "SHDR") /* text, fonts, pages and widgets */                   \
        X(HTXT, "HTXT") X(FTXT, "FTXT") X(FONT, "FONT") X(FCHR, "FCHR") X(PAGE, "PAGE")            \
            X(PDEF, "PDEF") X(SHOW, "SHOW") X(WDGT, "WDGT") X(GUIO, "GUIO") /* sound */            \
        X(AIFF, "AIFF") X(AIFC, "AIFC") X(SSND, "SSND") X(ASDG, "ASDG")

/// A four-character chunk identifier.
class TiffTag {
public:
    constexpr TiffTag() noexcept : fValue(0) {}
    /// The tag whose value is `value` (cut to 32 bits). Any integer converts, so that a literal
    /// 0 means the zero tag rather than a null string.
    template <std::integral Integer>
    constexpr TiffTag(Integer value) noexcept : fValue(static_cast<uint32_t>(value)) {}
    /// The tag of four characters, `a` most significant.
    constexpr TiffTag(char a, char b, char c, char d) noexcept
        : fValue(byte(a) << 24 | byte(b) << 16 | byte(c) << 8 | byte(d)) {}
    /// The tag of the first four characters of `text`. A shorter text ends at its terminating
    /// zero, and the missing characters count as zero bytes: "CAT" gives 0x43415400. Null gives
    /// the zero tag.
    constexpr explicit TiffTag(const char* text) noexcept : fValue(0) {
        for (int i = 0; i < 4; ++i) {
            const uint32_t c = text && *text ? byte(*text++) : 0;
            fValue = fValue << 8 | c;
        }
    }

    constexpr uint32_t value() const noexcept { return fValue; }
    constexpr void setValue(uint32_t value) noexcept { fValue = value; }
    /// The stored value's four bytes in machine order (not terminated): on this little-endian
    /// machine the characters appear last to first.
    const char* valueTchar() const noexcept { return reinterpret_cast<const char*>(&fValue); }

    friend constexpr bool operator==(TiffTag a, TiffTag b) noexcept { return a.fValue == b.fValue; }
    friend constexpr auto operator<=>(TiffTag a, TiffTag b) noexcept {
        return a.fValue <=> b.fValue;
    }

#define FOUNDATION_IFF_DECLARE_TAG(name, text) static const TiffTag k##name;
    FOUNDATION_IFF_TAGS(FOUNDATION_IFF_DECLARE_TAG)
#undef FOUNDATION_IFF_DECLARE_TAG

private:
    static constexpr uint32_t byte(char c) noexcept {
        return static_cast<unsigned char>(c);
    }

    uint32_t fValue;
};

#define FOUNDATION_IFF_DEFINE_TAG(name, text) inline constexpr TiffTag TiffTag::k##name{text};
FOUNDATION_IFF_TAGS(FOUNDATION_IFF_DEFINE_TAG)
#undef FOUNDATION_IFF_DEFINE_TAG
