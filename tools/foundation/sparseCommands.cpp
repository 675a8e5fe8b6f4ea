// `foundation sparse info|solve`: the commands live in a module of their own, sparseCommands.so,
// installed with the sparse-matrix library and opened here on first use. The sparse library
// links SuiteSparse, parts of which are GPL: the tool links none of it, runs without it, and says
// so when the module is not installed instead of missing the command.
#include "commands.h"

#include "cli.h"

#include <foundation/platform/runtimeModule.h>

#include <string>
#include <vector>

namespace foundation::tool {

int sparseCommand(const Args& args) {
    // FOUNDATION_SPARSE_COMMANDS names the module's file, else it is beside the library.
    const std::string path =
        foundation::platform::runtimeModulePath("FOUNDATION_SPARSE_COMMANDS", "sparseCommands.so");
    std::string error;
    void* module = foundation::platform::openRuntimeModule(path, error);
    if (!module)
        return failure("sparse", join("sparse matrix support is not installed (", error,
                                      "); it comes with the package libfoundation-sparse1"));
    using Tentry = int (*)(int, const char* const*);
    const auto entry = reinterpret_cast<Tentry>(
        foundation::platform::runtimeModuleEntry(module, "foundationSparseCommand"));
    if (!entry) {
        foundation::platform::closeRuntimeModule(module);
        return failure("sparse", join(path, " is not the sparse commands' module (its entry "
                                            "point is missing)"));
    }
    std::vector<const char*> words;
    for (const std::string& word : args)
        words.push_back(word.c_str());
    const int status = entry(int(words.size()), words.data());
    foundation::platform::closeRuntimeModule(module);
    return status;
}

} // namespace foundation::tool
