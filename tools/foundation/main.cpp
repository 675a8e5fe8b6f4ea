// The `foundation` command-line tool: puts the library to work on real files. main only picks
// the command group by its first word; each group parses its own options.
#include "cli.h"
#include "commands.h"

#include <cstdio>
#include <cstring>

namespace {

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
    "  sparse info FILE.mtx  size, entries and form of a Matrix Market matrix\n"
    "  sparse solve A B X    solves A X = B from Matrix Market files (--method)\n"
    "\n"
    "\"foundation COMMAND --help\" describes a command.\n"
    "exit status: 0 done, 1 failed or unsound, 2 usage error.\n";

struct Group {
    const char* name;
    int (*run)(const foundation::tool::Args&);
};

const Group kGroups[] = {
    {"iff", foundation::tool::iffCommand},           {"version", foundation::tool::versionCommand},
    {"units", foundation::tool::unitsCommand},       {"time", foundation::tool::timeCommand},
    {"settings", foundation::tool::settingsCommand}, {"image", foundation::tool::imageCommand},
    {"sparse", foundation::tool::sparseCommand},
};

} // namespace

int main(int argc, char** argv) {
    using namespace foundation::tool;
    if (argc < 2) {
        std::fprintf(stderr, "foundation: expected a command\n%s", kUsage);
        return kExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    const Args args(argv + 2, argv + argc);
    for (const Group& group : kGroups)
        if (std::strcmp(argv[1], group.name) == 0)
            return group.run(args);
    std::fprintf(stderr, "foundation: unknown command \"%s\"\n%s", argv[1], kUsage);
    return kExitUsage;
}
