// Process-wide facts of the application (command line, name, process id, product version), four
// compatibility switches for reading the contents of older files, and the conversion of a
// file-format version text into one comparable number. Pre-release versions are found in a fixed
// table of 40 entries and answer their index; released versions are parsed with the library's
// regular expressions and packed into a number that is always larger than every table index.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

/// The application's process-wide facts. Everything is static; instances carry nothing.
class FOUNDATION_API TbatchGlobals {
public:
    virtual ~TbatchGlobals();

    /// Sets the character-classification category of the run-time locale to the environment's
    /// default (the empty locale name).
    static void init();

    static void setArgc(long argc);
    static long getArgc();
    /// Keeps the pointer (not a copy): the vector must outlive its use, as main's does.
    static void setArgv(char** argv);
    static char** getArgv();
    /// Keeps a copy of `name`; null forgets the name.
    static void setApplicationName(char* name);
    /// The name given to setApplicationName, or null when none was given.
    static const char* getApplicationName();
    static void setProcessID(long id);
    static long getProcessID();

    /// Always true.
    static bool hasFPU();

    /// The product version text, "1.0 Beta 3".
    static const Tstring& quonVersionString();
    /// The current file-format version text: the last table entry, "1.0".
    static const Tstring& quonFileFormatCurrentVersionString();

    /// The comparable number of a file-format version text:
    /// - a text that equals a table entry, or that begins with an entry's version token (the
    ///   entry up to its first space), answers the highest such index (0 to 39);
    /// - otherwise the text is cut at its first blank (see the implementation for the exact
    ///   rule), and "M.m", "M.m.p", "M.mLN" or "M.m.pLN" (digits M, m, p, N; lower-case letters
    ///   L) answers ((((M*64 | m)*128 | p)*8 | stage)*128) | N, each number taken as a signed
    ///   16-bit value and the fields combined without masking; stage is 0 for "d", 1 for "a", 2
    ///   for "b", 3 for "ff", 4 for other letters and 5 without letters;
    /// - anything else answers 2147483647.
    static long quonFileFormatVersion(const Tstring& text);

    /// The compatibility switches, all false at start. Each setter stores the new value and
    /// returns the previous one.
    static unsigned char isInterleavedBinaryFlags();
    static unsigned char setInterleavedBinaryFlags(unsigned char value);
    static unsigned char isOldXformMatrixFormat();
    static unsigned char setOldXformMatrixFormat(unsigned char value);
    static unsigned char isXformRotateOrderNotStored();
    static unsigned char setXformRotateOrderNotStored(unsigned char value);
    static unsigned char isClusterWtCompReversed();
    static unsigned char setClusterWtCompReversed(unsigned char value);
    /// Sets all four compatibility switches to false.
    static void restoreDefaults();
};
