// The batch globals. The version table and the product version text are function-local statics
// touched once during library load, so they exist at load as promised and also for any static
// initialiser of another module that asks before this file's turn comes.
#include <foundation/environment/TbatchGlobals.h>

#include "foundation/environment/TbatchGlobalsPrivate.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

long theArgc = 0;
char** theArgv = nullptr;
std::string theApplicationName;
bool theApplicationNameSet = false;
long theProcessId = 0;

unsigned char theInterleavedBinaryFlags = 0;
unsigned char theOldXformMatrixFormat = 0;
unsigned char theXformRotateOrderNotStored = 0;
unsigned char theClusterWtCompReversed = 0;

// The texts of the table. Only the tokens (up to the first space) take part in the search; the
// labels of the first three entries are our own.
constexpr const char* kVersionTexts[foundation::detail::kFileFormatVersionCount] = {
    "1.0d2 (Development 2)", "1.0d2 (Development 2, revised)",
    "1.0d3 (Development 3)", "1.0d4 (hard-coded units)",
    "1.0a1 (Alpha)",         "1.0a2 (Alpha)",
    "1.0a3 (Alpha)",         "1.0ff8 (Beta)",
    "1.0ff9 (Beta)",         "1.0ff10 (Beta 1)",
    "1.0ff11 (Beta 2)",      "1.0ff12 (Beta 2)",
    "1.0ff13 (Beta 2)",      "1.0ff14 (Beta 2)",
    "1.0ff15 (Beta 2)",      "1.0ff16 (Beta 3)",
    "1.0ff17 (Beta 3)",      "1.0ff18 (Beta 3)",
    "1.0ff19 (Beta 3)",      "1.0ff20 (Beta 3)",
    "1.0ff21 (Beta 3.1)",    "1.0ff22 (Beta 3.1)",
    "1.0ff23 (Beta 3.1)",    "1.0ff24 (Beta 3.2)",
    "1.0ff25 (Beta 3.3)",    "1.0ff26 (Beta 3.3)",
    "1.0ff27 (Beta 3.3)",    "1.0ff28 (Beta 3.3)",
    "1.0ff29 (Beta 3.3)",    "1.0ff30 (Beta 4)",
    "1.0ff31 (Beta 4.1)",    "1.0ff32 (Beta 4.1)",
    "1.0ff33 (Beta 5)",      "1.0ff34 (Beta 5.1)",
    "1.0ff35 (Beta 5.1)",    "1.0ff36 (Beta 6)",
    "1.0ff37 (Beta 6.1)",    "1.0ff38 (Beta 7)",
    "1.0ff39 (Beta 7.1)",    "1.0",
};

struct VersionTable {
    Tstring fEntries[foundation::detail::kFileFormatVersionCount];
    VersionTable() {
        for (unsigned i = 0; i < foundation::detail::kFileFormatVersionCount; ++i)
            fEntries[i] = kVersionTexts[i];
    }
};

const VersionTable& versionTable() {
    static const VersionTable table;
    return table;
}

Tstring& productVersionText() {
    static Tstring text("BlankValue");
    return text;
}

// Built during library load, like the other static tables.
const bool theTablesBuilt = (versionTable(), productVersionText(), true);

// Whether table entry `entry` names `text`: the same text, or `text` begins with the entry's
// token (the entry's characters before its first space, at least one).
bool entryMatches(const Tstring& entry, const Tstring& text) {
    if (entry == text)
        return true;
    const char* chars = *entry;
    const char* space = static_cast<const char*>(std::memchr(chars, ' ', entry.size()));
    if (!space)
        return false;
    const size_t p = static_cast<size_t>(space - chars);
    return p >= 1 && p <= text.size() && std::memcmp(*text, chars, p) == 0;
}

// A run of digits as the standard conversion of a 32-bit run-time reads it (saturating), taken
// as a signed 16-bit value: "65535" is -1, "40000" is -25536.
int16_t sixteenBits(const Tstring& digits) {
    return static_cast<int16_t>(digits.asInt32());
}

long stageCode(const Tstring& letters) {
    if (letters == Tstring("d"))
        return 0;
    if (letters == Tstring("a"))
        return 1;
    if (letters == Tstring("b"))
        return 2;
    if (letters == Tstring("ff"))
        return 3;
    if (letters == Tstring("0"))
        return 5;
    return 4;
}

} // namespace

namespace foundation::detail {

const Tstring& fileFormatVersionEntry(unsigned index) {
    return versionTable()
        .fEntries[index < kFileFormatVersionCount ? index : kFileFormatVersionCount - 1];
}

const Tstring& currentProductVersionText() {
    return productVersionText();
}

} // namespace foundation::detail

TbatchGlobals::~TbatchGlobals() = default;

void TbatchGlobals::init() {
    std::setlocale(LC_CTYPE, "");
}

void TbatchGlobals::setArgc(long argc) {
    theArgc = argc;
}

long TbatchGlobals::getArgc() {
    return theArgc;
}

void TbatchGlobals::setArgv(char** argv) {
    theArgv = argv;
}

char** TbatchGlobals::getArgv() {
    return theArgv;
}

void TbatchGlobals::setApplicationName(char* name) {
    theApplicationNameSet = name != nullptr;
    theApplicationName = name ? name : "";
}

const char* TbatchGlobals::getApplicationName() {
    return theApplicationNameSet ? theApplicationName.c_str() : nullptr;
}

void TbatchGlobals::setProcessID(long id) {
    theProcessId = id;
}

long TbatchGlobals::getProcessID() {
    return theProcessId;
}

bool TbatchGlobals::hasFPU() {
    return true;
}

const Tstring& TbatchGlobals::quonVersionString() {
    Tstring& text = productVersionText();
    text = "1.0 Beta 3";
    return text;
}

const Tstring& TbatchGlobals::quonFileFormatCurrentVersionString() {
    return foundation::detail::fileFormatVersionEntry(foundation::detail::kFileFormatVersionCount -
                                                      1);
}

long TbatchGlobals::quonFileFormatVersion(const Tstring& text) {
    (void)theTablesBuilt;
    const VersionTable& table = versionTable();
    for (unsigned i = foundation::detail::kFileFormatVersionCount; i-- > 0;)
        if (entryMatches(table.fEntries[i], text))
            return static_cast<long>(i);

    // Cut at the first blank. The first bracket is "[^ \t]" as the regular-expression compiler
    // sees it, that is space, backslash and the letter t (a backslash is an ordinary character
    // in a bracket expression), while the second holds a space and a real tab. So a token with a
    // 't' or a backslash before its blank does not match and stays whole; files written with
    // such texts were read that way, and the numbers they gave are kept.
    // The patterns read the text up to its first NUL, as they always have: regular expressions
    // now see a whole string, NULs included.
    Tstring version(*text);
    Tstring token;
    if (version.matchesRegexp("^([^ \\t]*)[ \t].*", &token))
        version = token;

    Tstring major("0"), minor("0"), patch("0"), letters("0"), number("0");
    if (!version.matchesRegexp("^([0-9][0-9]*)\\.([0-9][0-9]*)$", &major, &minor) &&
        !version.matchesRegexp("^([0-9][0-9]*)\\.([0-9][0-9]*)\\.([0-9][0-9]*)$", &major, &minor,
                               &patch) &&
        !version.matchesRegexp("^([0-9][0-9]*)\\.([0-9][0-9]*)([a-z][a-z]*)([0-9][0-9]*)$", &major,
                               &minor, &letters, &number) &&
        !version.matchesRegexp(
            "^([0-9][0-9]*)\\.([0-9][0-9]*)\\.([0-9][0-9]*)([a-z][a-z]*)([0-9][0-9]*)$", &major,
            &minor, &patch, &letters, &number))
        return 2147483647;

    // The fields are combined with OR and no masking, so a part wider than its field runs into
    // the field to its left and a negative part (a 16-bit wrap) spreads its sign bits over all
    // fields to its left. The number is formed in 64 bits: the major version starts at bit 23,
    // so from 256 on it needs more than 31 bits, which in 32 bits overflowed (undefined, and in
    // practice negative, below every pre-release index); in 64 bits it stays larger than every
    // smaller version, and every number that fitted in 32 bits is unchanged.
    int64_t value = sixteenBits(major);
    value = value * 64 | sixteenBits(minor);
    value = value * 128 | sixteenBits(patch);
    value = value * 8 | stageCode(letters);
    value = value * 128 | sixteenBits(number);
    return static_cast<long>(value);
}

unsigned char TbatchGlobals::isInterleavedBinaryFlags() {
    return theInterleavedBinaryFlags;
}

unsigned char TbatchGlobals::setInterleavedBinaryFlags(unsigned char value) {
    return std::exchange(theInterleavedBinaryFlags, value);
}

unsigned char TbatchGlobals::isOldXformMatrixFormat() {
    return theOldXformMatrixFormat;
}

unsigned char TbatchGlobals::setOldXformMatrixFormat(unsigned char value) {
    return std::exchange(theOldXformMatrixFormat, value);
}

unsigned char TbatchGlobals::isXformRotateOrderNotStored() {
    return theXformRotateOrderNotStored;
}

unsigned char TbatchGlobals::setXformRotateOrderNotStored(unsigned char value) {
    return std::exchange(theXformRotateOrderNotStored, value);
}

unsigned char TbatchGlobals::isClusterWtCompReversed() {
    return theClusterWtCompReversed;
}

unsigned char TbatchGlobals::setClusterWtCompReversed(unsigned char value) {
    return std::exchange(theClusterWtCompReversed, value);
}

void TbatchGlobals::restoreDefaults() {
    theInterleavedBinaryFlags = 0;
    theOldXformMatrixFormat = 0;
    theXformRotateOrderNotStored = 0;
    theClusterWtCompReversed = 0;
}
