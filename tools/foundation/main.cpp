// The `foundation` command-line tool: puts the library to work on real files. main only picks
// the command group by its first word; each group parses its own options.
#include "cli.h"
#include "commands.h"

#include <cstdio>
#include <string>

namespace {

// The general usage text: printed to standard output for help, and after the error line on
// standard error when the command is missing or unknown.
const char* const kUsage =
    "usage: foundation COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  iff tree FILE         the groups and chunks of an IFF file (--json for scripts)\n"
    "  iff check FILE        whether an IFF file is sound, and where it fails\n"
    "  iff cat FILE PATH     the data of one chunk to standard output\n"
    "  version [TEXT...]     comparable numbers of file-format version texts\n"
    "  units convert V A B   a length or angle V from unit A to unit B\n"
    "  time VALUE UNIT       a time as ticks, seconds and SMPTE text\n"
    "  settings get NAME     a setting of the settings store\n"
    "  settings set N=V      stores a setting\n"
    "  settings list         every stored setting\n"
    "  image info FILE       format, size, channels of an image (--json for scripts)\n"
    "  image convert IN OUT  an image to another format (by OUT's extension or --format)\n"
    "  image zoom IN OUT WxH an image resampled to W x H pixels\n"
    "  image formats         the image formats the conversion plug-in has installed\n"
    "  movie make F... OUT   a movie of the frames F... (--fps, --codec, --quality)\n"
    "  movie info FILE       container, codec, size, frames, rate of a movie (--json)\n"
    "  sparse info FILE.mtx  size, entries and form of a Matrix Market matrix\n"
    "  sparse solve A B X    solves A X = B from Matrix Market files (--method)\n"
    "\n"
    "\"foundation COMMAND --help\" or \"foundation help COMMAND\" describes a command, and\n"
    "\"foundation --version\" prints the version.\n"
    "exit status: 0 done, 1 failed or unsound, 2 usage error.\n";

// A group is run with the words after its name; `verbs` matters only to how runGroup names the
// command for finishOutput.
struct Group {
    const char* name;
    int (*run)(const foundation::tool::Args&);
    bool verbs; ///< whether the group's first word names one of several commands
};

// Looked up by exact, case-sensitive name, and the first matching entry wins, so names must stay
// distinct.
const Group kGroups[] = {
    {"iff", foundation::tool::iffCommand, true},
    {"version", foundation::tool::versionCommand, false},
    {"units", foundation::tool::unitsCommand, true},
    {"time", foundation::tool::timeCommand, false},
    {"settings", foundation::tool::settingsCommand, true},
    {"image", foundation::tool::imageCommand, true},
    {"movie", foundation::tool::movieCommand, true},
    {"sparse", foundation::tool::sparseCommand, true},
};

// A linear search over kGroups that gives null for a name no group has; callers turn null into a
// usage error.
const Group* groupNamed(const std::string& name) {
    for (const Group& group : kGroups)
        if (name == group.name)
            return &group;
    return nullptr;
}

/// Runs a command and checks that what it wrote reached standard output.
int runGroup(const Group& group, const foundation::tool::Args& args) {
    using namespace foundation::tool;
    const int status = group.run(args);
    // The name passed to finishOutput: "image convert" for image convert a.png b.tif, but just
    // "image" when the first remaining word is an option such as --help or no words follow.
    const std::string command = group.verbs && !args.empty() && args[0][0] != '-'
                                    ? join(group.name, " ", args[0])
                                    : std::string(group.name);
    return finishOutput(command, status);
}

} // namespace

int main(int argc, char** argv) {
    using namespace foundation::tool;
    // With no command word at all, the usage goes to standard error and the status is the usage
    // one.
    if (argc < 2) {
        std::fprintf(stderr, "foundation: expected a command\n%s", kUsage);
        return kExitUsage;
    }
    const std::string first = argv[1];
    const Args args(argv + 2, argv + argc);
    // Bare "help", "help --help" and "help -h" print the general usage; "help GROUP" falls through
    // to the help branch below.
    if (first == "--help" || first == "-h" ||
        (first == "help" && (args.empty() || args[0] == "--help" || args[0] == "-h"))) {
        std::fputs(kUsage, stdout);
        return finishOutput("help", kExitOk);
    }
    // --version is the version group run with no texts, so its output is that group's; any extra
    // word is a usage error.
    if (first == "--version") {
        if (!args.empty())
            return usageError("--version", "expected nothing after --version");
        return runGroup(*groupNamed("version"), {});
    }
    if (first == "help") {
        // "help GROUP [COMMAND]" is "GROUP [COMMAND] --help".
        const Group* group = groupNamed(args[0]);
        if (!group)
            return usageError("help", join("unknown command \"", args[0], "\""));
        // For example, "help image convert" becomes image's words {"convert", "--help"}, while a
        // further word is refused.
        if (args.size() > 2)
            return usageError("help", "expected a COMMAND and at most one of its commands");
        Args words(args.begin() + 1, args.end());
        words.emplace_back("--help");
        return runGroup(*group, words);
    }
    // Any other first word must name a group, so an option placed before the group name is
    // reported as an unknown command.
    if (const Group* group = groupNamed(first))
        return runGroup(*group, args);
    std::fprintf(stderr, "foundation: unknown command \"%s\"\n%s", argv[1], kUsage);
    return kExitUsage;
}
