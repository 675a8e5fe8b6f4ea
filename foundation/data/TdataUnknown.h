// TdataUnknown: the letter for data whose type no registered letter class claims. It keeps what it
// was read from exactly, the chunk's bytes with their tag or the argument text with its type
// name, so that a program passes data of types it does not know through unchanged.
#pragma once

#include <foundation/core/api.h>
#include <foundation/data/Tdata.h>
#include <foundation/iff/TiffTag.h>
#include <foundation/string/Tstring.h>

#include <cstdint>
#include <vector>

FOUNDATION_METACLASS(TdataUnknown);

/// Data of an unregistered type (type name "TdataUnknown", tag "UNKN").
class FOUNDATION_API TdataUnknown : public TdataLetter {
    FOUNDATION_TYPED_CLASS(TdataUnknown)

    /// What the letter holds.
    enum Form : int32_t { kBinary = 0, kAscii = 1, kNone = 2 };

    /// Nothing yet, under the tag "UNKN" and no type name.
    TdataUnknown();
    /// Nothing yet, under `tag` (the zero tag keeps "UNKN").
    explicit TdataUnknown(TiffTag tag);
    /// Nothing yet, with the type name `typeName`.
    explicit TdataUnknown(const Tstring& typeName);
    /// Copies the value; references belong to envelopes and are not copied.
    TdataUnknown(const TdataUnknown& other) = default;
    TdataUnknown& operator=(const TdataUnknown& other) = default;
    ~TdataUnknown() override;

    Form form() const noexcept { return fForm; }
    bool isAscii() const noexcept { return fForm == kAscii; }
    bool isBinary() const noexcept { return fForm == kBinary; }
    /// Sets the stored type name.
    void setType(Tstring& typeName) { fTypeName = typeName; }
    /// The bytes read (binary form).
    const std::vector<unsigned char>& bytes() const noexcept { return fBytes; }
    /// The text read (text form).
    const Tstring& text() const noexcept { return fText; }

    /// Prints "TdataUnknown <address>" and what it holds.
    void debug(TdebugOutput& out, unsigned flags) const override;
    /// Back to no data, keeping the tag and the type name.
    void reset() override;
    TdataLetter* copy() const override;
    /// The letter, the bytes it keeps, its type name and its text.
    void _getFootprint(TfootprintInfo& info) const override;

    /// Equal to another TdataUnknown of the same form, tag and type name holding the same bytes
    /// or text; against any other letter, TincompatibleData.
    bool operator==(const TdataLetter& other) const override;
    bool operator!=(const TdataLetter& other) const override;
    using TdataLetter::operator==;
    using TdataLetter::operator!=;

    /// Keeps the arguments from `index` to the end as one text (joined so that it splits back
    /// into them) and leaves `index` at the end. -1 when no argument is left.
    int readASCII(TargList& args, unsigned& index, long type) override;
    /// Keeps all `remaining` bytes and the tag (the zero tag keeps the tag it had); consumes
    /// everything. -1, consuming nothing, for more than a chunk can hold (2^31 - 1 bytes) or
    /// when the memory cannot be had.
    int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) override;
    /// Writes a blank and the text. -1 for binary data, which has no text form.
    int writeASCII(Tfile& file, long type) override;
    /// Writes the bytes unchanged (none when nothing was read). -1 for text, which has no binary
    /// form, or when the write fell short.
    int writeBinary(TiffFile& file) override;
    /// The stored type name, or "" when none was stored.
    const char* typeName() const override;
    /// The stored tag.
    TiffTag iffTag() const override;

private:
    Form fForm = kNone;
    TiffTag fTag;
    std::vector<unsigned char> fBytes;
    Tstring fTypeName;
    Tstring fText;
};
