// The command is started with the platform's spawn (the chunk library's pipes start theirs the
// same way), and its end of the pipe becomes a stdio stream of the platform's kind.
#include <foundation/portability/TcommandPipe.h>

#include "foundation/platform/process.h"

#include <cstring>
#include <string>
#include <vector>

TcommandPipe::~TcommandPipe() {
    close();
}

int TcommandPipe::open(const char* command, const char* mode) {
    if (fStream || !command || !*command || !mode)
        return -1;
    const bool reading = std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rb") == 0;
    const bool writing = std::strcmp(mode, "w") == 0 || std::strcmp(mode, "wb") == 0;
    if (!reading && !writing)
        return -1;
    namespace platform = foundation::platform;
    platform::Child child;
    if (platform::spawn({"/bin/sh", "-c", command}, writing, reading, child) != 0)
        return -1;
    const int fd = reading ? child.fFromChild : child.fToChild;
    std::FILE* stream = platform::streamOnDescriptor(fd, reading ? "rb" : "wb");
    if (!stream) {
        platform::closeDescriptor(fd);
        platform::waitChild(child.fPid);
        return -1;
    }
    fStream = stream;
    fPid = child.fPid;
    return 0;
}

int TcommandPipe::close() {
    if (!fStream)
        return -1;
    // Closing our end first lets a command that reads its input see the end and finish.
    std::fclose(fStream);
    fStream = nullptr;
    const int status = foundation::platform::waitChild(fPid);
    fPid = -1;
    return status;
}
