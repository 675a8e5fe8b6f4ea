// The application directories. One routine makes and locks each directory and writes the
// messages; the classes differ only in where their path comes from. Directories are created one
// level at a time: a missing parent is an error, not something to make, so that an unexpanded
// "~/quon" fails with a message instead of quietly creating a folder named "~".
#include <foundation/environment/TappDirectory.h>

#include "foundation/environment/TappDirectoryPrivate.h"
#include "foundation/platform/standardError.h"
#include "foundation/platform/userEnvironment.h"

#include <foundation/environment/TQuonRegNT.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform = foundation::platform;

FOUNDATION_DEFINE_TYPED_CLASS(TappDirectory, "TappDirectory", FOUNDATION_CREATOR(TappDirectory), 0,
                              Tdirectory)
FOUNDATION_DEFINE_TYPED_CLASS(TpreferencesDirectory, "TpreferencesDirectory",
                              FOUNDATION_CREATOR(TpreferencesDirectory), 0, Tdirectory)
FOUNDATION_DEFINE_TYPED_CLASS(TtemporaryDirectory, "TtemporaryDirectory",
                              FOUNDATION_CREATOR(TtemporaryDirectory), 0, Tdirectory)
FOUNDATION_DEFINE_TYPED_CLASS(TuserBitmapsDirectory, "TuserBitmapsDirectory",
                              FOUNDATION_CREATOR(TuserBitmapsDirectory), 0, Tdirectory)
FOUNDATION_DEFINE_TYPED_CLASS(TuserScriptDirectory, "TuserScriptDirectory",
                              FOUNDATION_CREATOR(TuserScriptDirectory), 0, Tdirectory)
FOUNDATION_DEFINE_TYPED_CLASS(TuserShelfDirectory, "TuserShelfDirectory",
                              FOUNDATION_CREATOR(TuserShelfDirectory), 0, Tdirectory)

TappDirectory* theAppDirectory = nullptr;
TpreferencesDirectory* thePreferenceDirectory = nullptr;
TtemporaryDirectory* theTempDirectory = nullptr;
TuserBitmapsDirectory* theUserBitmapsDirectory = nullptr;
TuserScriptDirectory* theUserScriptDirectory = nullptr;
TuserShelfDirectory* theUserShelfDirectory = nullptr;

namespace {

void report(const std::string& text) {
    std::FILE* out = platform::errorStream();
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

// Which failure messages a directory writes.
enum class Messages {
    none,        // the preferences directory is quiet
    application, // the application directory and the others made inside it ('~' explained)
    plain        // the temporary directory
};

// Creates `path` when it is missing, then makes `self` that directory and locks it. Answers
// whether it succeeded; failures are reported as `messages` says.
bool establish(Tdirectory& self, const std::string& path, Messages messages) {
    const platform::PathKind kind = platform::pathKind(path);
    bool failed = false;
    if (kind == platform::PathKind::other) {
        if (messages != Messages::none)
            report("*** Fatal Error: " + path + " is not a directory.\n");
        return false;
    }
    if (kind == platform::PathKind::missing)
        failed = !platform::createDirectory(path);
    // Only a directory that is there now may become the object's path.
    if (!failed)
        failed = !self.setFullName(Tstring(path.c_str(), path.size()), 0);
    if (failed) {
        if (messages == Messages::application && !path.empty() && path[0] == '~')
            report("*** Fatal Error: Unable to expand '~' in $QUON_APP_DIR: " + path +
                   ".  Is your definition quoted?\n");
        else if (messages != Messages::none)
            report("*** Fatal Error: Failed creating directory: " + path + "\n");
        return false;
    }
    self.disableSet();
    return true;
}

// The current working directory, whatever its length; empty (and reported) when the system
// cannot tell it, for example after it was removed.
std::string currentDirectory() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::current_path(error);
    if (error || path.empty()) {
        report("*** Fatal Error: Unable to determine the current working directory: " +
               error.message() + "\n");
        return std::string();
    }
    return path.string();
}

// Makes `self` the subdirectory `name` of `parent` and publishes it.
template <class Directory>
void makeSubdirectory(Directory& self, const Tdirectory* parent, const char* name,
                      Messages messages, Directory*& published) {
    if (!parent || !parent->isSet()) {
        if (messages != Messages::none)
            report(std::string("*** Fatal Error: Failed creating directory: ") + name +
                   " (its parent directory is not set)\n");
        return;
    }
    if (establish(self, foundation::detail::joinDirectoryPath(*parent->fullName(), name), messages))
        published = &self;
}

template <class Directory> void unpublish(Directory* self, Directory*& published) {
    if (published == self)
        published = nullptr;
}

// Whether the ';'-separated list `list` has `entry` as one of its entries.
bool listHolds(const std::string& list, const std::string& entry) {
    size_t start = 0;
    for (;;) {
        size_t end = list.find(';', start);
        if (list.compare(start, (end == std::string::npos ? list.size() : end) - start, entry) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace

namespace foundation::detail {

std::string joinDirectoryPath(const std::string& directory, const char* name) {
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

} // namespace foundation::detail

TappDirectory::TappDirectory(TfileErrorReporter* reporter) : Tdirectory(reporter) {
    std::string path;
    if (const char* setting = GETENV("QUON_APP_DIR"); setting && *setting) {
        if (platform::pathKind(setting) == platform::PathKind::other)
            report(std::string("Invalid environment variable.  QUON_APP_DIR is not a directory: ") +
                   setting + ".  Using default.\n");
        else
            path = setting;
    }
    if (path.empty()) {
        // An empty HOME would give "/quon" at the root of the file system: treat it as unset.
        if (const char* home = GETENV("HOME"); home && *home)
            path = foundation::detail::joinDirectoryPath(home, "quon");
        else if (path = currentDirectory(); path.empty())
            return;
    }
    if (establish(*this, path, Messages::application))
        theAppDirectory = this;
}

TappDirectory::~TappDirectory() {
    unpublish(this, theAppDirectory);
}

TpreferencesDirectory::TpreferencesDirectory(TfileErrorReporter* reporter) : Tdirectory(reporter) {
    makeSubdirectory(*this, theAppDirectory, "prefs", Messages::none, thePreferenceDirectory);
}

TpreferencesDirectory::~TpreferencesDirectory() {
    unpublish(this, thePreferenceDirectory);
}

TuserScriptDirectory::TuserScriptDirectory(TfileErrorReporter* reporter) : Tdirectory(reporter) {
    makeSubdirectory(*this, theAppDirectory, "scripts", Messages::application,
                     theUserScriptDirectory);
}

TuserScriptDirectory::~TuserScriptDirectory() {
    unpublish(this, theUserScriptDirectory);
}

TuserBitmapsDirectory::TuserBitmapsDirectory(TfileErrorReporter* reporter) : Tdirectory(reporter) {
    makeSubdirectory(*this, thePreferenceDirectory, "bitmaps", Messages::application,
                     theUserBitmapsDirectory);
    if (theUserBitmapsDirectory != this)
        return;
    // PUTENV keeps the value in the user's settings, so without the check every start would put
    // the directory in front once more and the list would grow without end. An empty list is the
    // user's way of having none, since the installation's default always stands behind it.
    const char* old = GETENV("XBMLANGPATH");
    const std::string path(*fullName());
    if (!old || !*old || listHolds(old, path))
        return;
    std::string assignment = "XBMLANGPATH=" + path + ";" + old;
    PUTENV(assignment.data());
}

TuserBitmapsDirectory::~TuserBitmapsDirectory() {
    unpublish(this, theUserBitmapsDirectory);
}

TuserShelfDirectory::TuserShelfDirectory(TfileErrorReporter* reporter) : Tdirectory(reporter) {
    makeSubdirectory(*this, thePreferenceDirectory, "shelves", Messages::application,
                     theUserShelfDirectory);
}

TuserShelfDirectory::~TuserShelfDirectory() {
    unpublish(this, theUserShelfDirectory);
}

TtemporaryDirectory::TtemporaryDirectory(TfileErrorReporter* reporter) : Tdirectory(reporter) {
    std::string path;
    if (const char* setting = GETENV("tmpDir"); setting && *setting) {
        if (platform::pathKind(setting) == platform::PathKind::other)
            report("Invalid env $tmpDir: Not a directory.  Using default.\n");
        else
            path = setting;
    }
    if (path.empty() && (path = currentDirectory()).empty())
        return;
    if (establish(*this, path, Messages::plain))
        theTempDirectory = this;
}

TtemporaryDirectory::~TtemporaryDirectory() {
    unpublish(this, theTempDirectory);
}
