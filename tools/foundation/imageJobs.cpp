// Several inputs of `foundation image convert`, converted in threads. The library's image files
// may be used by several threads at once as long as each has its own; what this layer adds is
// what the command shares: one error handler whose reports go to the thread that caused them,
// one progress bar counting inputs, and the outputs' names, claimed as temporary files in the
// output directory and renamed only when their conversion succeeded.
#include "imageJobs.h"

#include <foundation/core/Treporter.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace foundation::tool {
namespace {

thread_local bool theThreadRunsJob = false;
thread_local std::vector<std::string>* theThreadCollector = nullptr;
thread_local const std::string* theThreadTemporary = nullptr;
thread_local const std::string* theThreadFinal = nullptr;

/// Passes each report to the collector of the thread that made it.
class ThreadReporter : public Treporter {
public:
    response reportErrorMsg(Tstring* message, Tstring*) override {
        if (message && theThreadCollector)
            theThreadCollector->push_back(**message);
        return kAcknowledged;
    }
    response reportMsg(Tstring* message, Tstring* title) override {
        return reportErrorMsg(message, title);
    }
};

/// The input's file name less its last extension ("a.b.png" gives "a.b"; ".png" stays).
std::string stemOf(const std::string& input) {
    const std::string leaf = std::filesystem::path(input).filename().string();
    const std::string::size_type dot = leaf.rfind('.');
    return dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
}

/// The permissions an output gets: those of the file it replaces, else 0666 less the umask (read
/// here, before any thread starts, since reading it means setting it for a moment).
mode_t newFileMode() {
    const mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

/// One input's conversion into its final name through a temporary file of the same directory.
bool convertOne(const std::string& command, const std::string& input, const std::string& final,
                mode_t newMode, const ConvertOne& convert) {
    const std::string directory = std::filesystem::path(final).parent_path().string();
    std::string temporary =
        join(directory.empty() ? "." : directory, "/.foundation-convert-XXXXXX");
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        failure(command, join("cannot write ", final,
                              ": cannot make a temporary file: ", std::strerror(errno)));
        return false;
    }
    struct stat existing {};
    const bool replaces = stat(final.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    fchmod(descriptor, replaces ? existing.st_mode & 07777 : newMode);
    close(descriptor);
    theThreadTemporary = &temporary;
    theThreadFinal = &final;
    theThreadRunsJob = true;
    const int status = convert(input, temporary);
    theThreadRunsJob = false;
    theThreadTemporary = theThreadFinal = nullptr;
    if (status != kExitOk) {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), final.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(temporary.c_str());
        failure(command, join("cannot write ", final, ": ", why));
        return false;
    }
    return true;
}

} // namespace

std::string shownOutputName(const std::string& path) {
    if (theThreadTemporary && theThreadFinal &&
        (path == *theThreadTemporary || path == join("./", *theThreadTemporary)))
        return *theThreadFinal;
    return path;
}

std::vector<std::string>** jobReportCollector() {
    return theThreadRunsJob ? &theThreadCollector : nullptr;
}

std::string extensionForFormat(const std::string& format) {
    std::string word = format;
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "quon" ? "iff" : word;
}

bool parseJobs(const std::string& text, unsigned& jobs) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    jobs = static_cast<unsigned>(std::stoul(text));
    return jobs <= 1024;
}

int convertInputs(const std::string& command, const Args& inputs, const std::string& directory,
                  const std::string& extension, unsigned jobs, const ConvertOne& convert) {
    std::vector<std::string> outputs;
    std::map<std::string, std::string> claimed; // output -> the input that gives it
    for (const std::string& input : inputs) {
        if (input == "-")
            return usageError(command, "standard input cannot be one of several inputs");
        const std::string output =
            (std::filesystem::path(directory) / join(stemOf(input), ".", extension)).string();
        const auto [at, fresh] = claimed.emplace(output, input);
        if (!fresh)
            return usageError(command, join("\"", at->second, "\" and \"", input,
                                            "\" would both be written to ", output));
        outputs.push_back(output);
    }
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min<unsigned>(jobs, static_cast<unsigned>(inputs.size()));
    const mode_t newMode = newFileMode();

    // One handler for the whole command, installed before the threads start and removed after
    // they end; each conversion's reports reach that conversion's own collector.
    TerrorHandler handler;
    handler.setReporter(new ThreadReporter);
    Progress progress;
    progress.phase("converting", static_cast<int64_t>(inputs.size()));
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<size_t> failed{0};
    const auto work = [&] {
        // Each conversion's own bar would fight the others for the terminal.
        const Progress::Silence silence;
        for (size_t i = next.fetch_add(1); i < inputs.size(); i = next.fetch_add(1)) {
            if (!convertOne(command, inputs[i], outputs[i], newMode, convert))
                failed.fetch_add(1);
            progress.update(static_cast<int64_t>(done.fetch_add(1) + 1));
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    progress.finish();
    if (failed.load() == 0)
        return kExitOk;
    return failure(command, join(std::to_string(failed.load()), " of ",
                                 std::to_string(inputs.size()), " inputs failed"));
}

} // namespace foundation::tool
