// The command groups of the `foundation` tool. Each takes the words after its group's name and
// answers an exit code (see cli.h).
#pragma once

#include "cli.h"

namespace foundation::tool {

/// `foundation iff tree|check|cat ...`
int iffCommand(const Args& args);
/// `foundation version [TEXT...]`
int versionCommand(const Args& args);
/// `foundation units convert VALUE FROM TO`
int unitsCommand(const Args& args);
/// `foundation time VALUE UNIT [--frames UNIT]`
int timeCommand(const Args& args);
/// `foundation settings get|set ...`
int settingsCommand(const Args& args);
/// `foundation image info|convert|zoom|formats ...`
int imageCommand(const Args& args);
/// `foundation movie make|info ...`
int movieCommand(const Args& args);
/// `foundation sparse info|solve ...`
int sparseCommand(const Args& args);

} // namespace foundation::tool
