// `foundation version [TEXT...]`: the comparable numbers of file-format version texts, as a
// program deciding how to read an older file computes them.
#include "commands.h"

#include "cli.h"

#include <foundation/environment/TbatchGlobals.h>
#include <foundation/string/Tstring.h>

#include <cstdio>

namespace foundation::tool {
namespace {

const char* const kVersionUsage =
    "usage: foundation version [TEXT...]\n"
    "\n"
    "Without TEXT: the product version and the current file-format version. With TEXTs: one\n"
    "line \"NUMBER TEXT\" per text, its comparable file-format version number (pre-release\n"
    "versions of the table answer their index, 0 to 39; released versions a packed number\n"
    "that is larger; later versions compare greater).\n"
    "\n"
    "exit status: 0 done, 1 a TEXT is not a file-format version (its number is then\n"
    "2147483647), 2 usage error.\n";

// What quonFileFormatVersion answers for a text it cannot read as a version.
constexpr long kNotAVersion = 2147483647;

} // namespace

int versionCommand(const Args& args) {
    if (wantsHelp(args)) {
        std::fputs(kVersionUsage, stdout);
        return kExitOk;
    }
    Args options;
    Args texts;
    std::string bad;
    if (!splitOptions(args, {}, options, texts, bad))
        return usageError("version", join("unknown option ", bad));
    if (texts.empty()) {
        std::printf("foundation %s, file format %s\n", *TbatchGlobals::quonVersionString(),
                    *TbatchGlobals::quonFileFormatCurrentVersionString());
        return kExitOk;
    }
    int status = kExitOk;
    for (const std::string& text : texts) {
        const long number = TbatchGlobals::quonFileFormatVersion(Tstring(text.c_str()));
        std::printf("%ld %s\n", number, text.c_str());
        if (number == kNotAVersion)
            status = failure("version", join("\"", text, "\" is not a file-format version"));
    }
    return status;
}

} // namespace foundation::tool
