// `foundation settings get|set|list`: the settings store as the library's programs see it, through
// GETENV and PUTENV, so that a value set here is the value they read. HOME alone is read without
// the library's check: its first request for HOME makes sure the directory can be written, and
// may create it or ask the user for another, which is not what looking at a setting should do.
// Reading (get, list) writes no file.
#include "commands.h"

#include "cli.h"

#include <foundation/environment/TQuonRegNT.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foundation::tool {
namespace {

const char* const kSettingsUsage =
    "usage: foundation settings get NAME...\n"
    "       foundation settings set NAME=VALUE...\n"
    "       foundation settings list\n"
    "\n"
    "get    prints the value of each NAME that is set, one a line, as the library's\n"
    "       programs read it (the user's settings, then the machine's, then the\n"
    "       installation's defaults; TMPDIR, PATH and COMSPEC from the environment; HOME\n"
    "       without the check the library's programs make that it can be written),\n"
    "       escaped as list escapes a VALUE. Each NAME that is not set is named on\n"
    "       standard error (\"foundation settings get: NAME is not set\").\n"
    "set    stores each VALUE under NAME in the user's settings file\n"
    "       ($XDG_CONFIG_HOME, else ~/.config, under Zentrik/Quon).\n"
    "list   prints every setting as NAME=VALUE, one a line, sorted by name. A\n"
    "       newline, carriage return, tab or backslash in a NAME or VALUE is written as\n"
    "       \\n, \\r, \\t or \\\\, and an \"=\" in a NAME as \\=, so that each line holds\n"
    "       one setting.\n"
    "get and list only read: they create and change no file.\n"
    "\n"
    "exit status: 0 done, 1 a NAME is not set (the values of the others are printed\n"
    "all the same) or a setting could not be saved, 2 usage error.\n";

/// `text` with the characters that would break a NAME=VALUE line written as escapes; `equals`
/// also escapes '=' (for a name, whose end the first unescaped '=' marks).
std::string escaped(const std::string& text, bool equals) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '=': out += equals ? "\\=" : "="; break;
        default: out += c;
        }
    }
    return out;
}

/// The value of HOME as the library finds it before its check, or null when there is none.
std::optional<std::string> uncheckedHome() {
    for (auto& [name, value] : TQuonRegNT::listSettings())
        if (name == "HOME")
            return std::move(value);
    return std::nullopt;
}

int getSettings(const Args& names) {
    int status = kExitOk;
    for (const std::string& name : names) {
        std::optional<std::string> value;
        if (name == "HOME")
            value = uncheckedHome();
        else if (const char* text = GETENV(name.c_str()))
            value = text;
        if (value)
            std::printf("%s\n", escaped(*value, false).c_str());
        else
            status = failure("settings get", join(name, " is not set"));
    }
    return status;
}

int setSettings(const Args& assignments) {
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        if (equals == 0 || equals == std::string::npos)
            return usageError("settings set",
                              join("expected NAME=VALUE, not \"", assignment, "\""));
    }
    int status = kExitOk;
    for (const std::string& assignment : assignments) {
        // PUTENV takes a writable text; the store keeps its own copy.
        std::vector<char> text(assignment.begin(), assignment.end());
        text.push_back('\0');
        if (PUTENV(text.data()) != 0)
            status = failure("settings set",
                             join(assignment.substr(0, assignment.find('=')), " not saved"));
    }
    return status;
}

} // namespace

int settingsCommand(const Args& args) {
    if (wantsHelp(args))
        return printHelp(kSettingsUsage, args);
    if (args.empty() || (args[0] != "get" && args[0] != "set" && args[0] != "list"))
        return usageError("settings", "expected get, set or list");
    const std::string command = join("settings ", args[0]);
    if (args[0] == "list") {
        if (args.size() != 1)
            return usageError(command, "expected nothing after list");
        const TQuonRegNT store;
        for (const auto& [name, value] : TQuonRegNT::listSettings())
            std::printf("%s=%s\n", escaped(name, true).c_str(), escaped(value, false).c_str());
        return kExitOk;
    }
    if (args.size() < 2)
        return usageError(command, args[0] == "get" ? "expected NAME" : "expected NAME=VALUE");
    // The store is initialised once for all the names and dropped when the command ends.
    const TQuonRegNT store;
    const Args words(args.begin() + 1, args.end());
    return args[0] == "get" ? getSettings(words) : setSettings(words);
}

} // namespace foundation::tool
