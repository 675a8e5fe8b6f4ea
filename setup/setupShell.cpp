// Requests become GIO launches or a spawned program. GLib's spawn without a shell, with the
// program's own path as its only argument and the directory as its working directory, mirrors a
// program started by the shell; GIO's default handlers stand for the shell's file associations.
#include "setup/setupShell.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace {

// Compares the last four characters of the name with the lower-case suffix, lowering only the
// name's side, so "SETUP.EXE" and "a.Exe" both match. A name shorter than the suffix never
// matches.
bool endsWithExe(std::string_view name) {
    constexpr std::string_view kSuffix = ".exe";
    if (name.size() < kSuffix.size())
        return false;
    return std::equal(
        kSuffix.begin(), kSuffix.end(), name.end() - kSuffix.size(),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The error_code overload keeps is_regular_file from throwing on a missing or unreadable path;
// such a path gives false. access then asks whether this process may execute the file.
bool isExecutableFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Appends a slash only when the directory lacks one: "/media/cd" and "setup.exe" give
// "/media/cd/setup.exe". An empty directory stands for the root, giving "/setup.exe".
std::string joined(std::string_view directory, std::string_view file) {
    std::string path(directory.empty() ? std::string_view("/") : directory);
    if (path.back() != '/')
        path += '/';
    path += file;
    return path;
}

// Opens the log in append mode for each request, so successive requests build up one line each.
// The answer is the stream's state after the flush, so a failed write counts as not handed on.
bool record(const char* log, std::string_view verb, std::string_view file,
            std::string_view directory) {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << verb << '|' << file << '|' << directory << '\n';
    out.flush();
    return static_cast<bool>(out);
}

// A path that g_filename_to_uri cannot turn into a URI is answered with false before anything is
// launched. The launch context comes from the owner's display, or from the default display when
// there is no owner. The reference to the context is dropped once the launch call returns.
bool launchDefault(GtkWidget* owner, const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return false;
    GdkDisplay* display = owner ? gtk_widget_get_display(owner) : gdk_display_get_default();
    GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(
        uri, context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, nullptr);
    if (context)
        g_object_unref(context);
    g_free(uri);
    return launched != FALSE;
}

// The target is both the program and its only argument. The directory becomes the child's working
// directory.
bool run(const TshellPlan& plan) {
    gchar* argv[] = {const_cast<gchar*>(plan.fTarget.c_str()), nullptr};
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib leaves no zombie behind; descriptors are closed.
    return g_spawn_async(plan.fDirectory.c_str(), argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                         nullptr, nullptr) != FALSE;
}

} // namespace

// For example, ("open", "readme.txt", "/media/cd") resolves to open "/media/cd/readme.txt" with no
// working directory. Any verb other than "explore" or "open" yields the default plan, whose fHow
// is none.
TshellPlan planShellExecute(std::string_view verb, std::string_view file,
                            std::string_view directory) {
    if (verb == "explore") {
        // The folder is the file; a request without one explores the directory.
        std::string_view folder = file.empty() ? directory : file;
        return {TshellHow::explore, folder.empty() ? "/" : std::string(folder), {}};
    }
    if (verb != "open")
        return {};
    const std::string target =
        !file.empty() && file.front() == '/' ? std::string(file) : joined(directory, file);
    const std::string workingDirectory = directory.empty() ? "/" : std::string(directory);
    if (endsWithExe(target) && isExecutableFile(target))
        return {TshellHow::execute, target, workingDirectory};
    return {TshellHow::open, target, {}};
}

bool shellExecute(GtkWidget* owner, std::string_view verb, std::string_view file,
                  std::string_view directory) {
    // A set, non-empty variable replaces launching entirely. The answer then only reports whether
    // the line was written.
    if (const char* log = g_getenv(kShellRecordVariable); log && *log)
        return record(log, verb, file, directory);
    const TshellPlan plan = planShellExecute(verb, file, directory);
    switch (plan.fHow) {
    case TshellHow::explore:
    case TshellHow::open: return launchDefault(owner, plan.fTarget);
    case TshellHow::execute: return run(plan);
    case TshellHow::none: return false;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

// The link /proc/self/exe names the running program. Any failure to read it yields an empty string
// instead of an exception.
std::string programPath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}
