// The application directory and its standard subdirectories for preferences, scripts, bitmaps,
// shelves and temporary files. Each object finds its path (from the settings, the home
// directory, its parent directory or the current directory), creates the directory when it is
// missing, locks its path against change and publishes itself through a process-wide pointer,
// which its destructor clears again. A problem is written to the standard error stream, and the
// object is then left unset and not published.
#pragma once

#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>
#include <foundation/file/TfileSystemEntity.h>

FOUNDATION_METACLASS(TappDirectory);
FOUNDATION_METACLASS(TpreferencesDirectory);
FOUNDATION_METACLASS(TtemporaryDirectory);
FOUNDATION_METACLASS(TuserBitmapsDirectory);
FOUNDATION_METACLASS(TuserScriptDirectory);
FOUNDATION_METACLASS(TuserShelfDirectory);

/// The application directory: the setting QUON_APP_DIR when it is not empty and does not name
/// something other than a directory; otherwise the setting HOME followed by "/quon"; without
/// HOME, the current working directory. Created when missing (its parent must exist).
/// Published as `theAppDirectory`.
class FOUNDATION_API TappDirectory : public Tdirectory {
    FOUNDATION_TYPED_CLASS(TappDirectory)

    explicit TappDirectory(TfileErrorReporter* reporter = nullptr);
    /// Clears `theAppDirectory` when it points at this object.
    ~TappDirectory() override;
    TappDirectory(const TappDirectory&) = delete;
    TappDirectory& operator=(const TappDirectory&) = delete;
};

/// "prefs" in the application directory; failures are not reported. Published as
/// `thePreferenceDirectory`.
class FOUNDATION_API TpreferencesDirectory : public Tdirectory {
    FOUNDATION_TYPED_CLASS(TpreferencesDirectory)

    explicit TpreferencesDirectory(TfileErrorReporter* reporter = nullptr);
    ~TpreferencesDirectory() override;
    TpreferencesDirectory(const TpreferencesDirectory&) = delete;
    TpreferencesDirectory& operator=(const TpreferencesDirectory&) = delete;
};

/// The setting tmpDir when it names a directory (created when missing); the current working
/// directory when it is unset or names a file. Published as `theTempDirectory`.
class FOUNDATION_API TtemporaryDirectory : public Tdirectory {
    FOUNDATION_TYPED_CLASS(TtemporaryDirectory)

    explicit TtemporaryDirectory(TfileErrorReporter* reporter = nullptr);
    ~TtemporaryDirectory() override;
    TtemporaryDirectory(const TtemporaryDirectory&) = delete;
    TtemporaryDirectory& operator=(const TtemporaryDirectory&) = delete;
};

/// "bitmaps" in the preferences directory. Once made, and when the setting XBMLANGPATH is set,
/// its path is put in front of that search list (through PUTENV) unless the list already holds
/// it. Published as `theUserBitmapsDirectory`.
class FOUNDATION_API TuserBitmapsDirectory : public Tdirectory {
    FOUNDATION_TYPED_CLASS(TuserBitmapsDirectory)

    explicit TuserBitmapsDirectory(TfileErrorReporter* reporter = nullptr);
    ~TuserBitmapsDirectory() override;
    TuserBitmapsDirectory(const TuserBitmapsDirectory&) = delete;
    TuserBitmapsDirectory& operator=(const TuserBitmapsDirectory&) = delete;
};

/// "scripts" in the application directory. Published as `theUserScriptDirectory`.
class FOUNDATION_API TuserScriptDirectory : public Tdirectory {
    FOUNDATION_TYPED_CLASS(TuserScriptDirectory)

    explicit TuserScriptDirectory(TfileErrorReporter* reporter = nullptr);
    ~TuserScriptDirectory() override;
    TuserScriptDirectory(const TuserScriptDirectory&) = delete;
    TuserScriptDirectory& operator=(const TuserScriptDirectory&) = delete;
};

/// "shelves" in the preferences directory. Published as `theUserShelfDirectory`.
class FOUNDATION_API TuserShelfDirectory : public Tdirectory {
    FOUNDATION_TYPED_CLASS(TuserShelfDirectory)

    explicit TuserShelfDirectory(TfileErrorReporter* reporter = nullptr);
    ~TuserShelfDirectory() override;
    TuserShelfDirectory(const TuserShelfDirectory&) = delete;
    TuserShelfDirectory& operator=(const TuserShelfDirectory&) = delete;
};

/// The last successfully made directory of each kind, or null; cleared when it is destroyed.
extern FOUNDATION_API TappDirectory* theAppDirectory;
extern FOUNDATION_API TpreferencesDirectory* thePreferenceDirectory;
extern FOUNDATION_API TtemporaryDirectory* theTempDirectory;
extern FOUNDATION_API TuserBitmapsDirectory* theUserBitmapsDirectory;
extern FOUNDATION_API TuserScriptDirectory* theUserScriptDirectory;
extern FOUNDATION_API TuserShelfDirectory* theUserShelfDirectory;
