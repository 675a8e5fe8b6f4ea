// The letter of unregistered data. Its bytes are a copy of the chunk's data, kept byte for byte;
// a chunk cannot be larger than a signed 32-bit size, so a claim of more is refused rather than
// copied, and a copy that cannot be allocated is a failed read, not an exception out of a reader.
#include <foundation/data/TdataUnknown.h>

#include <foundation/core/Texception.h>
#include <foundation/data/TargList.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/Tfootprint.h>
#include <foundation/file/Tfile.h>
#include <foundation/iff/TiffFile.h>

#include <cinttypes>
#include <cstdint>
#include <new>

FOUNDATION_DEFINE_LETTER(TdataUnknown, "TdataUnknown", "UNKN", TdataLetter);

namespace {

constexpr unsigned long kLargestChunk = 0x7FFFFFFF;

// The four characters of `tag`, with '.' for those that do not print.
void tagText(TiffTag tag, char (&text)[5]) noexcept {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(tag.value() >> (24 - 8 * i));
        text[i] = c >= 0x20 && c < 0x7F ? char(c) : '.';
    }
    text[4] = 0;
}

} // namespace

TdataUnknown::TdataUnknown() : fTag(foundation::detail::tagOf("UNKN")) {}

TdataUnknown::TdataUnknown(TiffTag tag) : TdataUnknown() {
    if (tag.value() != 0)
        fTag = tag;
}

TdataUnknown::TdataUnknown(const Tstring& typeName) : TdataUnknown() {
    fTypeName = typeName;
}

TdataUnknown::~TdataUnknown() = default;

void TdataUnknown::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("TdataUnknown %#" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    char tag[5];
    tagText(fTag, tag);
    out.print("Tag \"%s\" (%#x), type name \"%s\"\n", tag, unsigned(fTag.value()), *fTypeName);
    if (fForm == kBinary)
        out.print("Binary, %zu bytes\n", fBytes.size());
    else if (fForm == kAscii)
        out.print("ASCII \"%s\"\n", *fText);
    else
        out.print("No data\n");
    TdataLetter::debug(out, flags);
    out.endSection();
}

void TdataUnknown::reset() {
    fForm = kNone;
    fBytes.clear();
    fText.clear();
}

TdataLetter* TdataUnknown::copy() const {
    return new TdataUnknown(*this);
}

void TdataUnknown::_getFootprint(TfootprintInfo& info) const {
    TdataLetter::_getFootprint(info);
    info.addSize(long(fBytes.capacity())); // the vector's storage; the vector is in the letter
    info.addObject("Tstring", &fTypeName);
    info.addObject("Tstring", &fText);
}

bool TdataUnknown::operator==(const TdataLetter& other) const {
    requireSameClass(other);
    const auto& o = static_cast<const TdataUnknown&>(other);
    return fForm == o.fForm && fTag == o.fTag && fTypeName == o.fTypeName && fText == o.fText &&
           fBytes == o.fBytes;
}

bool TdataUnknown::operator!=(const TdataLetter& other) const {
    return !(*this == other);
}

int TdataUnknown::readASCII(TargList& args, unsigned& index, long) {
    if (index >= args.count())
        return -1;
    fText = args.joined(index);
    fBytes.clear();
    fForm = kAscii;
    index = args.count();
    return 0;
}

int TdataUnknown::readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) {
    if (remaining > kLargestChunk || (remaining > 0 && !cursor))
        return -1;
    const auto* bytes = static_cast<const unsigned char*>(cursor);
    try {
        fBytes.assign(bytes, bytes + remaining);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (tag.value() != 0)
        fTag = tag;
    fText.clear();
    fForm = kBinary;
    cursor = bytes + remaining;
    remaining = 0;
    return 0;
}

int TdataUnknown::writeASCII(Tfile& file, long) {
    if (fForm == kBinary)
        return -1;
    file << ' ' << fText;
    return file.status() == Tfile::kGood ? 0 : -1;
}

int TdataUnknown::writeBinary(TiffFile& file) {
    if (fForm == kAscii)
        return -1;
    if (fBytes.empty())
        return 0;
    return file.put(fBytes.data(), int32_t(fBytes.size())) == 0 ? 0 : -1;
}

const char* TdataUnknown::typeName() const {
    return *fTypeName;
}

TiffTag TdataUnknown::iffTag() const {
    return fTag;
}
