// The classes of exrFloat.h in the tool: each call goes to the floating-point OpenEXR module
// (exrFloat.so), which links OpenEXR and comes with the image plug-in's package. The module is
// opened once, on first need, by whichever thread needs it first; without it every step reports
// kExrNotInstalled and the command takes the plug-in's 16-bit path or says what is missing.
#include "exrFloat.h"
#include "exrFloatModule.h"

#include <foundation/platform/runtimeModule.h>

#include <string>

namespace foundation::tool {
namespace {

/// Room for a reason from the module; longer ones are cut.
constexpr size_t kWhySize = 1024;

struct Loaded {
    const ExrFloatModule* table = nullptr;
    std::string error; ///< why there is no table
};

const Loaded& loadModule() {
    // A function-local static: opened once, and safely when conversions run in threads. The
    // handle is kept for the life of the process (the module is opened with RTLD_NODELETE).
    static const Loaded loaded = [] {
        Loaded result;
        // FOUNDATION_EXR_FLOAT names the module's file, else it is beside the library.
        const std::string path =
            foundation::platform::runtimeModulePath("FOUNDATION_EXR_FLOAT", "exrFloat.so");
        std::string error;
        void* module = foundation::platform::openRuntimeModule(path, error);
        if (module) {
            const auto entry = reinterpret_cast<TfoundationExrFloatModule>(
                foundation::platform::runtimeModuleEntry(module, "foundationExrFloatModule"));
            const ExrFloatModule* table = entry ? entry() : nullptr;
            if (table && table->version == kExrFloatModuleVersion) {
                result.table = table;
                return result;
            }
            foundation::platform::closeRuntimeModule(module);
            error = path + (entry ? " is of another version" : " has no entry point");
        }
        result.error = "floating-point OpenEXR support is not installed (" + error +
                       "); it comes with the package foundation-image-server";
        return result;
    }();
    return loaded;
}

/// The module's table, or null with `why` set.
const ExrFloatModule* module(std::string& why) {
    const Loaded& loaded = loadModule();
    if (!loaded.table)
        why = loaded.error;
    return loaded.table;
}

} // namespace

ExrStatus exrCopyFloat(const std::string& in, const std::string& out, std::string& why) {
    const ExrFloatModule* table = module(why);
    if (!table)
        return ExrStatus::kExrNotInstalled;
    char reason[kWhySize] = "";
    const auto status =
        static_cast<ExrStatus>(table->copyFloat(in.c_str(), out.c_str(), reason, sizeof reason));
    if (status != ExrStatus::kExrDone)
        why = reason;
    return status;
}

/// The module's reader, freed through the table.
struct ExrFloatRows::Impl {
    const ExrFloatModule* table = nullptr;
    void* rows = nullptr;
    ~Impl() {
        if (rows)
            table->closeRows(rows);
    }
};

ExrFloatRows::ExrFloatRows() : fImpl(std::make_unique<Impl>()) {}
ExrFloatRows::~ExrFloatRows() = default;

ExrStatus ExrFloatRows::open(const std::string& path, std::string& why) {
    fImpl->table = module(why);
    if (!fImpl->table)
        return ExrStatus::kExrNotInstalled;
    char reason[kWhySize] = "";
    const auto status = static_cast<ExrStatus>(fImpl->table->openRows(
        path.c_str(), &fImpl->rows, &width, &height, &channels, reason, sizeof reason));
    if (status != ExrStatus::kExrDone)
        why = reason;
    return status;
}

bool ExrFloatRows::read(int32_t y, float* row, std::string& why) {
    char reason[kWhySize] = "";
    if (fImpl->table->readRow(fImpl->rows, y, row, reason, sizeof reason))
        return true;
    why = reason;
    return false;
}

/// The module's writer, freed through the table (which removes the file of one not closed).
struct ExrFloatWriter::Impl {
    const ExrFloatModule* table = nullptr;
    void* writer = nullptr;
    ~Impl() {
        if (writer)
            table->freeWriter(writer);
    }
};

ExrFloatWriter::ExrFloatWriter() : fImpl(std::make_unique<Impl>()) {}
ExrFloatWriter::~ExrFloatWriter() = default;

bool ExrFloatWriter::create(const std::string& path, const ExrFloatRows& like, int32_t width,
                            int32_t height, std::string& why) {
    fImpl->table = like.fImpl->table;
    char reason[kWhySize] = "";
    if (fImpl->table->createWriter(path.c_str(), like.fImpl->rows, width, height, &fImpl->writer,
                                   reason, sizeof reason))
        return true;
    why = reason;
    return false;
}

bool ExrFloatWriter::write(const float* row, std::string& why) {
    char reason[kWhySize] = "";
    if (fImpl->table->writeRow(fImpl->writer, row, reason, sizeof reason))
        return true;
    why = reason;
    return false;
}

bool ExrFloatWriter::close(std::string& why) {
    char reason[kWhySize] = "";
    if (fImpl->table->closeWriter(fImpl->writer, reason, sizeof reason))
        return true;
    why = reason;
    return false;
}

} // namespace foundation::tool
