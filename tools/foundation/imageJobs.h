// `foundation image convert` over several inputs into one directory, in several threads: the
// layer around the command's conversion of one file. Each input is converted by the same code as
// the single-file form, into a temporary file of the output directory that is renamed to its
// final name only when the conversion succeeded, so that a failed input leaves nothing behind.
#pragma once

#include "cli.h"

#include <functional>
#include <string>
#include <vector>

namespace foundation::tool {

/// Converts one input: `convert(input, output)` answers an exit code, having printed its own
/// messages (which name the input and, through shownOutputName, the output).
using ConvertOne = std::function<int(const std::string& input, const std::string& output)>;

/// Converts each of `inputs` to "DIRECTORY/STEM.EXTENSION" (STEM the input's file name less its
/// last extension) in `jobs` threads (0: one per core). Every input is tried; answers kExitOk
/// when all succeeded, kExitFailed when any failed (after a line that counts them), kExitUsage
/// (before converting anything) for standard input among the inputs or two inputs that would
/// give the same output.
int convertInputs(const std::string& command, const Args& inputs, const std::string& directory,
                  const std::string& extension, unsigned jobs, const ConvertOne& convert);

/// The output name messages should show for `path`: the final name when `path` is the temporary
/// output of the conversion running in this thread, else `path` itself.
std::string shownOutputName(const std::string& path);

/// The collector of the library's reports for the conversion running in this thread, or null
/// when this thread runs no conversion of convertInputs (the caller then installs its own error
/// handler). While the conversions run, one error handler of convertInputs passes each thread's
/// reports to its collector, so that they stay with the input they concern.
std::vector<std::string>** jobReportCollector();

/// The extension of outputs written in `format` (a FORMAT word of the command): the word itself
/// in lower case, "iff" for "quon".
std::string extensionForFormat(const std::string& format);

/// "N" as a number of jobs: 0 (one per core) to 1024; false when it is not.
bool parseJobs(const std::string& text, unsigned& jobs);

} // namespace foundation::tool
