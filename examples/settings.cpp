// An application's start-up: settings read through GETENV and written through PUTENV (the
// user's settings file and the machine's, never the process environment directly), then the
// application's directories found from them and created where missing.
//   settings
#include <foundation/foundation.h>

#include <cstdio>

int main() {
    // Problems with directories and settings files are reported through the error handler.
    TerrorHandler handler;
    handler.setReporter(new Treporter);

    // The store starts on first use: it registers the installation's defaults and makes sure
    // the home directory can be written. HOME is the user's own home directory.
    const char* home = GETENV("HOME");
    std::printf("HOME = %s\n", home ? home : "(unset)");

    // A setting of our own, kept in the user's settings file for the next run. GETENV's texts
    // stay valid for the life of the process.
    char assignment[] = "GUIDE_LAST_SCENE=/projects/door/scene.iff";
    if (PUTENV(assignment) != 0)
        std::fprintf(stderr, "the setting could not be saved, it holds for this run only\n");
    std::printf("GUIDE_LAST_SCENE = %s\n", GETENV("GUIDE_LAST_SCENE"));

    // The application directory (QUON_APP_DIR, else HOME/quon) and its preferences directory,
    // made when missing and published as theAppDirectory and thePreferenceDirectory.
    TappDirectory app;
    TpreferencesDirectory prefs;
    if (!theAppDirectory) {
        std::fprintf(stderr, "no application directory\n");
        return 1;
    }
    std::printf("application directory: %s\n", *theAppDirectory->fullName());
    std::printf("preferences: %s\n",
                thePreferenceDirectory ? *thePreferenceDirectory->fullName() : "(none)");
    return 0;
}
