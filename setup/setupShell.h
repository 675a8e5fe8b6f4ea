// The shell service of the setup program: the desktop's counterpart of "execute this file with
// this verb in this directory". "open" opens a document with the desktop's default handler (GIO's
// launch-default-for-URI), or runs a program: a file whose name ends in ".exe" and that may be
// executed; "explore" opens a folder in the file manager (the folder's default handler). Nothing
// goes through a command shell, so no name is ever interpreted. For tests, the variable
// SETUP_SHELL_RECORD names a file to which each request is appended as one line
// "verb|file|directory" instead of being carried out.
#pragma once

#include <string>
#include <string_view>

#include <gtk/gtk.h>

/// The variable that turns launching into recording (see the file comment).
inline constexpr const char* kShellRecordVariable = "SETUP_SHELL_RECORD";

/// How a request is carried out.
enum class TshellHow {
    none,    ///< not at all: an unknown verb
    explore, ///< open the folder fTarget in the file manager
    open,    ///< open fTarget with the desktop's default handler
    execute, ///< run the program fTarget in fDirectory
};

/// A request resolved against the file system.
struct TshellPlan {
    TshellHow fHow = TshellHow::none;
    std::string fTarget;    ///< the full path that is opened, explored or run
    std::string fDirectory; ///< the working directory of a program that is run
    bool operator==(const TshellPlan&) const = default;
};

/// Resolves `file` against `directory` (a relative name lies in the directory; an empty directory
/// or folder is the file system's root, as a bare drive is the drive's root) and decides how to
/// carry out `verb` on it. Only a regular file named "*.exe" (any case) with execute permission is
/// run: media are often mounted with every file executable, and a read-me must not be run.
TshellPlan planShellExecute(std::string_view verb, std::string_view file,
                            std::string_view directory);

/// Carries out `verb` on `file` in `directory` for the window `owner` (which may be null); the
/// answer is true when the request was handed on (launched or recorded). Failures show nothing.
bool shellExecute(GtkWidget* owner, std::string_view verb, std::string_view file,
                  std::string_view directory);

/// The full path of the running program, of any length; empty when the system does not say.
std::string programPath();
