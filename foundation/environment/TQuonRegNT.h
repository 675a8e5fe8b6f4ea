// The settings store: every setting the library reads goes through GETENV and every one it sets
// through PUTENV, both served by TQuonRegNT. Settings live in two human-editable key files, one
// per user and one for the machine, and are cached in two in-memory maps; behind them stand the
// defaults of the running installation, worked out at the first use and never written to a file.
// The first use also extends the search path, and the first request for HOME makes sure the home
// directory can be written. Reading a setting writes no file.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// Which persistent part of the store a write goes to.
enum KEYENUM : int { kMachineKey = 1, kUserKey = 2, kBothKeys = 3 };

/// The value of a setting, or null when it is unset (or for a null name). The text stays valid for
/// the life of the process, even when the setting changes or every TQuonRegNT is gone.
FOUNDATION_API const char* GETENV(const char* name);

/// Stores "name=value" in the user part: the name is the text before the first '=', the value
/// the text after it. Returns 0; -1 for a null argument, an assignment without a name or '=', or
/// when the user's settings file could not be saved (the value is set for this process anyway,
/// and the reason is written to the error stream).
FOUNDATION_API int PUTENV(char* assignment);

/// The settings store. All state is shared by the process; objects only count the users, and the
/// cache is dropped when the last one is destroyed (the next use starts afresh; texts already
/// handed out stay valid).
class FOUNDATION_API TQuonRegNT {
public:
    /// Initialises the store when needed and counts a user.
    TQuonRegNT();
    /// Counts a user less; the last one drops both maps (not the texts handed out).
    ~TQuonRegNT();
    TQuonRegNT(const TQuonRegNT&) = delete;
    TQuonRegNT& operator=(const TQuonRegNT&) = delete;

    /// The value of `name`: TMPDIR (any case), PATH and COMSPEC come from the cache or the
    /// process environment; HOME is validated on its first request; every other name comes from
    /// the user map, the machine map, the user's file, the machine's file, then the running
    /// installation's defaults. Null when unset or held only as a binary value. Writes no file,
    /// except HOME when the user chooses another folder because the home cannot be written.
    static const char* getSetting(const char* name);

    /// Every text setting the store holds, sorted by name, each with the value getSetting would
    /// give it (the maps, the user's file, the machine's, then the defaults): what a program can
    /// list for its user. Names served only from the process environment (PATH,
    /// COMSPEC, TMPDIR) appear when a part holds them; HOME is listed as found, not validated.
    static std::vector<std::pair<std::string, std::string>> listSettings();

    /// Writes a text setting to the chosen parts (files and maps). Answers 1 when a file was
    /// written, 0 for a null or empty name, a null value, a bad `which`, or when no file could
    /// be saved (the maps are changed all the same; the reason goes to the error stream).
    static int addSetting(KEYENUM which, const char* name, const char* value);

    /// Writes `size` bytes as a binary setting to the chosen parts (not to the maps). Answers 1
    /// when a file was written; 0 otherwise, as for addSetting, also for a negative size or null
    /// data with a positive size.
    static int addBinarySetting(KEYENUM which, const char* name, const unsigned char* data,
                                int size);

    /// Copies the binary setting `name` (from the user's file, else the machine's) into
    /// `buffer` of `size` bytes. Answers 1 on success; 0 when it is missing, not binary,
    /// damaged, or larger than the buffer.
    static int getBinarySetting(const char* name, unsigned char* buffer, int size);

    /// Number of live TQuonRegNT objects.
    static uint16_t count() { return fCount; }

private:
    enum class Part { machine, user };

    static void initSettings();
    static void createSettings(Part part);
    static void loadSettings(Part part);
    static void validateHomeDir();
    static std::optional<std::string> getNewPath(const char* message);

    static uint16_t fCount;
};
