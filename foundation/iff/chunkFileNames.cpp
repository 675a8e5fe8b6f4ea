// The name forms of the chunk-file library beyond plain names: commands on pipes, descriptors,
// caller memory, mapped files and files on other hosts, the compression filters and the temporary
// copies that make non-seekable handles usable for updating, and the small name utilities.
//
// Every form ends up as one of the two stream kinds of the handle: memory (caller memory or a
// mapping) or a stdio stream. A command is started directly from its words unless its line needs
// the command interpreter; a filter is a child process plus a pump thread that copies between the
// original stream and the child, so the handle itself only ever sees one pipe end. Commands can
// be refused process-wide (CKrefusecommands) for programs that open names from untrusted input.
#include <foundation/iff/chunkFile.h>

#include "foundation/iff/chunkFilePrivate.h"
#include "foundation/platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace foundation::detail;
namespace platform = foundation::platform;

namespace {

bool theRefuseCommands = false;
// Refusal for the calling thread only: library code that opens plain files from several threads
// at once (the image files) sets it without touching the process-wide switch, which another
// thread may be reading.
thread_local bool theThreadRefusesCommands = false;

bool commandsRefused() {
    return theRefuseCommands || theThreadRefusesCommands;
}

int fail(int code) {
    return foundation::detail::failWith(code);
}

/// A failure whose code alone would mislead (a file name taken for a host, a refused filter):
/// the code, with a sentence for CKerrordetail.
int failBecause(int code, const std::string& why) {
    fail(code);
    foundation::detail::setErrorDetail(why);
    return code;
}

/// Commands are refused: says which form of the name would have run one.
int refusedCommand(const std::string& why) {
    return failBecause(17, why + ", which is refused");
}

/// Why a name with a host prefix did not open, and how to name a file of that name instead.
std::string takenForHost(const CKfile* f, const std::string& host, const char* why) {
    return "the name was taken as a host path (\"" + host + "\" before the ':' names a host) " +
           why + "; write \"./" + f->fName + "\" for a file of that name";
}

/// A system failure: code 40 with the system's reason left in errno for CKstrerror.
int systemFail(int error) {
    errno = error;
    return fail(40);
}

std::string environmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool parseDecimal(const char* s, const char* end, uint64_t& value) {
    if (s == end)
        return false;
    value = 0;
    for (; s != end; ++s) {
        if (*s < '0' || *s > '9' || value > (UINT64_MAX - 9) / 10)
            return false;
        value = value * 10 + uint64_t(*s - '0');
    }
    return true;
}

/// The directories where host drivers (sub-directory "drivers") and filter programs
/// (sub-directory "filters") are looked for, in order; a missing variable counts as empty.
std::vector<std::string> programSearchList(const char* sub) {
    const std::string home = environmentValue("HOME");
    const std::string graph = environmentValue("GRAPH");
    const std::string s = sub;
    return {".",
            home + "/.ckio/" + s,
            home + "/.norda/" + s,
            graph + "/ckio/" + s,
            graph + "/norda/" + s,
            environmentValue("CKIO") + "/" + s,
            environmentValue("NORDA") + "/" + s,
            "/usr/lib/ckio/" + s,
            "/usr/lib/norda/" + s,
            "/usr/local/norda/lib/" + s,
            "/usr/local/vaz/lib/" + s};
}

/// The directory of temporary files: CKTMPDIR, TMPDIR, else /usr/tmp (or /tmp where the system
/// has no /usr/tmp).
std::string temporaryDirectory() {
    for (const char* name : {"CKTMPDIR", "TMPDIR"}) {
        const std::string v = environmentValue(name);
        if (!v.empty())
            return v;
    }
    platform::DescriptorInfo info;
    if (platform::describePath("/usr/tmp", info) &&
        info.fKind == platform::DescriptorInfo::kDirectory)
        return "/usr/tmp";
    return "/tmp";
}

/// Whether a command line needs the command interpreter: redirections and pipelines, and the
/// commands that the interpreter itself provides.
bool needsInterpreter(const std::string& line) {
    return line.find_first_of("<>|") != std::string::npos || line.rfind("more", 0) == 0 ||
           line.rfind("dir", 0) == 0;
}

/// Splits a command line into words at blanks; single and double quotes group, a backslash
/// outside single quotes takes the next character as it is. False for an unclosed quote.
bool splitWords(const std::string& line, std::vector<std::string>& words) {
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            if (c == '\'' || c == '"')
                quote = c;
            else if (c == '\\' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
        }
    }
    if (quote)
        return false;
    if (inWord)
        words.push_back(word);
    return true;
}

/// Opens the handle on descriptor `fd`, which it owns from then on. A regular file is seekable
/// from its current offset; a pipe or device is a stream; anything else is not a file (11).
int openDescriptor(CKfile* f, int fd, const char* mode) {
    platform::DescriptorInfo info;
    if (!platform::describeDescriptor(fd, info))
        return systemFail(errno);
    if (info.fKind == platform::DescriptorInfo::kDirectory ||
        info.fKind == platform::DescriptorInfo::kOther)
        return fail(11);
    const bool regular = info.fKind == platform::DescriptorInfo::kRegular;
    const bool plus = std::strchr(mode, '+') != nullptr;
    // A stream goes one way only; a temporary copy supplies the other direction.
    const char* how = regular && plus ? "r+b" : mode[0] == 'r' ? "rb" : "wb";
    std::FILE* stream = platform::streamOnDescriptor(fd, how);
    if (!stream)
        return systemFail(errno);
    CkStream& s = f->fStream;
    s.fFile = stream;
    if (regular) {
        s.fSize = info.fSize;
        s.fPos = s.fHighWater = info.fOffset;
    } else {
        s.fSeekable = false;
        s.fSize = kUnknownFileSize;
    }
    return 0;
}

/// "fd:N": the handle works on a duplicate, so that a failed open leaves the descriptor with the
/// caller; once the open has succeeded the original is closed (never 0 to 2), since the handle
/// owns the descriptor from then on.
int openFdName(CKfile* f, const char* rest, const char* mode, int& adopted) {
    uint64_t number = 0;
    if (!parseDecimal(rest, rest + std::strlen(rest), number) || number > 0x7FFFFFFF)
        return fail(21);
    platform::DescriptorInfo info;
    if (!platform::describeDescriptor(int(number), info))
        return systemFail(errno);
    const int fd = platform::duplicateDescriptor(int(number));
    if (fd < 0)
        return systemFail(errno);
    if (const int rc = openDescriptor(f, fd, mode)) {
        if (!f->fStream.fFile)
            platform::closeDescriptor(fd);
        return rc;
    }
    if (mode[0] == 'r') {
        // Something must be there to read: a descriptor that gives nothing is a missing file.
        unsigned char first;
        if (f->fStream.read(&first, 1) != 1)
            return systemFail(ENOENT);
        f->fStream.unread(&first, 1);
    }
    adopted = int(number);
    return 0;
}

/// "mem:ADDRESS[,SIZE]" in decimal.
int openMemoryName(CKfile* f, const char* rest) {
    const char* comma = std::strchr(rest, ',');
    const char* addrEnd = comma ? comma : rest + std::strlen(rest);
    uint64_t address = 0, size = 0;
    if (!parseDecimal(rest, addrEnd, address) || address == 0 || address > UINTPTR_MAX)
        return fail(21);
    if (comma) {
        if (!parseDecimal(comma + 1, comma + std::strlen(comma), size) ||
            size > uint64_t(INT64_MAX) || size > UINTPTR_MAX - address)
            return fail(21);
    }
    f->fStream.fKind = CkStream::kMemory;
    f->fStream.fBase = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(address));
    f->fStream.fSize = comma ? int64_t(size) : kUnknownFileSize;
    return 0;
}

/// "mmap:PATH": reading gets a private copy of the pages, so that a stray write never reaches the
/// file; the other modes write in place and never past the file's size (13), since a mapping
/// cannot grow with the data.
int openMappedName(CKfile* f, const char* path, const char* mode) {
    if (!*path)
        return fail(21);
    const bool writable = mode[0] == 'w' || std::strchr(mode, '+');
    platform::MappedFile map;
    const int rc = platform::mapFile(path, writable, map);
    if (rc == -1)
        return fail(11);
    if (rc != 0)
        return systemFail(rc);
    f->fMapped = true;
    f->fMappedSize = map.fSize;
    f->fStream.fKind = CkStream::kMemory;
    f->fStream.fBase = map.fBase;
    f->fStream.fSize = int64_t(map.fSize);
    return 0;
}

/// Starts `argv` with a pipe in the direction of the handle and opens the handle on its end.
int openOnChild(CKfile* f, const std::vector<std::string>& argv, const char* mode) {
    const bool reading = mode[0] == 'r';
    platform::Child child;
    if (const int rc = platform::spawn(argv, !reading, reading, child))
        return systemFail(rc);
    f->fChildren.push_back({child.fPid, !reading});
    const int fd = reading ? child.fFromChild : child.fToChild;
    const int rc = openDescriptor(f, fd, reading ? "r" : "w");
    if (rc && !f->fStream.fFile)
        platform::closeDescriptor(fd);
    return rc;
}

/// "pipe:COMMAND".
int openCommand(CKfile* f, const char* command, const char* mode) {
    if (commandsRefused())
        return refusedCommand("the name was taken as a program to run (|COMMAND or pipe:COMMAND)");
    std::string line = command;
    const size_t first = line.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return fail(17);
    line.erase(0, first);
    std::vector<std::string> argv;
    if (needsInterpreter(line))
        argv = {"/bin/sh", "-c", line};
    else if (!splitWords(line, argv) || argv.empty())
        return fail(17);
    return openOnChild(f, argv, mode);
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

/// Characters a remote path may hold when it is handed to the remote command interpreter: those
/// that no interpreter gives a meaning in a word.
bool isQuietPathCharacter(char c) {
    return isHostCharacter(c) || c == '/' || c == '~' || c == '+' || c == ',' || c == '=' ||
           c == '@' || c == '%' || c == ':';
}

/// "[USER@]HOST:PATH".
int openHostName(CKfile* f, const std::string& prefix, const char* path, const char* mode) {
    const size_t at = prefix.find('@');
    const std::string user = at == std::string::npos ? "" : prefix.substr(0, at);
    const std::string host = at == std::string::npos ? prefix : prefix.substr(at + 1);
    if (commandsRefused())
        return failBecause(
            17, takenForHost(f, host, "and reaching a host runs a command, which is refused"));
    // The host names a program and reaches command lines: only plain host characters.
    if (host.empty() || host[0] == '-' || !std::all_of(host.begin(), host.end(), isHostCharacter) ||
        !std::all_of(user.begin(), user.end(), isHostCharacter) ||
        (at != std::string::npos && user.empty()))
        return failBecause(41, takenForHost(f, host, "but that is no valid host name"));
    if (!*path)
        return fail(21);
    const bool reading = mode[0] == 'r';
    f->fRemote = true;
    for (const std::string& directory : programSearchList("drivers")) {
        const std::string driver = directory + "/" + host;
        if (platform::isExecutable(driver))
            return openOnChild(f, {driver, reading ? "read" : "write", path}, mode);
    }
    if (!platform::resolveHost(host.c_str()))
        return failBecause(41, takenForHost(f, host, "and no such host is known"));
    const std::string copier = platform::findOnPath("ckrcp");
    if (!copier.empty()) {
        if (reading)
            return openOnChild(f, {copier, f->fName}, mode);
        return openOnChild(f, {copier, "-w", f->fName}, mode);
    }
    if (!std::all_of(path, path + std::strlen(path), isQuietPathCharacter))
        return fail(21);
    const std::string line =
        "/usr/bsd/rsh " + prefix + " \"cat " + (reading ? "<" : ">") + " " + path + "\"";
    return openOnChild(f, {"/bin/sh", "-c", line}, mode);
}

void runPump(CkPump* pump) {
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        const size_t n = pump->fSource.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (std::fwrite(buffer.data(), 1, n, pump->fTarget) != n) {
            pump->fError = errno == EPIPE ? 7 : 40;
            break;
        }
    }
    if (pump->fSource.fFile && std::ferror(pump->fSource.fFile) && !pump->fError)
        pump->fError = 40;
    if (pump->fSource.fFile && !pump->fSource.fStandard)
        std::fclose(pump->fSource.fFile);
    if (std::fclose(pump->fTarget) != 0 && !pump->fError)
        pump->fError = errno == EPIPE ? 7 : 40;
}

/// Puts a filter program between the handle and its stream: reading, the stream feeds the
/// program and the handle reads its output; writing, the handle feeds the program and its output
/// goes to the stream.
int reopenThroughFilter(CKfile* f, const char* program, bool reading, const char* format) {
    if (commandsRefused())
        return refusedCommand(reading
                                  ? std::string("the file is compressed with ") + format +
                                        " and reading it runs \"" + program + "\""
                                  : std::string("the name ends in \".Z\" and writing it runs \"") +
                                        program + "\"");
    std::string path;
    for (const std::string& directory : programSearchList("filters")) {
        if (platform::isExecutable(directory + "/" + program)) {
            path = directory + "/" + program;
            break;
        }
    }
    if (path.empty())
        path = platform::findOnPath(program);
    if (path.empty())
        return fail(43);
    platform::Child child;
    if (const int rc = platform::spawn({path}, true, true, child))
        return systemFail(rc);
    f->fChildren.push_back({child.fPid, !reading});
    std::FILE* in = platform::streamOnDescriptor(child.fToChild, "wb");
    std::FILE* out = in ? platform::streamOnDescriptor(child.fFromChild, "rb") : nullptr;
    if (!out) {
        const int saved = errno;
        if (in)
            std::fclose(in);
        else
            platform::closeDescriptor(child.fToChild);
        platform::closeDescriptor(child.fFromChild);
        return systemFail(saved);
    }
    auto pump = std::make_unique<CkPump>();
    pump->fWriting = !reading;
    CkStream fresh;
    fresh.fSeekable = false;
    fresh.fReadable = f->fStream.fReadable;
    if (reading) {
        pump->fSource = std::move(f->fStream);
        pump->fTarget = in;
        fresh.fFile = out;
    } else {
        pump->fSource.fFile = out;
        pump->fTarget = f->fStream.fFile;
        fresh.fFile = in;
    }
    f->fStream = std::move(fresh);
    CkPump* raw = pump.get();
    pump->fThread = std::thread(runPump, raw);
    f->fPumps.push_back(std::move(pump));
    return 0;
}

/// A copy of everything a non-seekable handle opened "r+" can read, in an unlinked temporary
/// file that then serves the handle, seekable and of known size.
int copyToTemporary(CKfile* f) {
    std::FILE* copy = platform::openTemporary(temporaryDirectory(), "ckoc");
    if (!copy)
        return systemFail(errno);
    std::vector<unsigned char> block(16384);
    int64_t total = 0;
    for (size_t n; (n = f->fStream.read(block.data(), block.size())) > 0; total += int64_t(n)) {
        if (std::fwrite(block.data(), 1, n, copy) != n) {
            const int saved = errno;
            std::fclose(copy);
            return systemFail(saved);
        }
    }
    if (total == 0) {
        std::fclose(copy);
        return fail(7);
    }
    if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
        const int saved = errno;
        std::fclose(copy);
        return systemFail(saved);
    }
    if (!f->fStream.fStandard)
        std::fclose(f->fStream.fFile);
    CkStream fresh;
    fresh.fFile = copy;
    fresh.fSize = total;
    fresh.fReadable = f->fStream.fReadable;
    f->fStream = std::move(fresh);
    return 0;
}

/// A non-seekable handle opened "w+" writes into an unlinked temporary file, where sizes can be
/// patched; closing copies it to the real destination.
int writeThroughTemporary(CKfile* f) {
    std::FILE* copy = platform::openTemporary(temporaryDirectory(), "ckoc");
    if (!copy)
        return systemFail(errno);
    f->fDestination = f->fStream.fFile;
    f->fDestinationStandard = f->fStream.fStandard;
    CkStream fresh;
    fresh.fFile = copy;
    fresh.fSize = 0;
    fresh.fReadable = f->fStream.fReadable;
    f->fStream = std::move(fresh);
    return 0;
}

/// The signatures of compressed files: those "zcat" reads (compress and gzip), and others named
/// so that a user learns why the file cannot be read rather than that it is no IFF file.
struct Compression {
    const char* fName;
    unsigned char fSignature[6];
    size_t fLength;
    bool fSupported;
};
constexpr size_t kSignatureLength = 6;
constexpr Compression kCompressions[] = {
    {"compress", {0x1F, 0x9D}, 2, true},
    {"gzip", {0x1F, 0x8B}, 2, true},
    {"bzip2", {'B', 'Z', 'h'}, 3, false},
    {"xz", {0xFD, '7', 'z', 'X', 'Z', 0x00}, 6, false},
    {"zstd", {0x28, 0xB5, 0x2F, 0xFD}, 4, false},
    {"lz4", {0x04, 0x22, 0x4D, 0x18}, 4, false},
    {"lzip", {'L', 'Z', 'I', 'P'}, 4, false},
};

const Compression* compressionOf(const unsigned char* bytes, size_t n) {
    for (const Compression& c : kCompressions)
        if (n >= c.fLength && std::memcmp(bytes, c.fSignature, c.fLength) == 0)
            return &c;
    return nullptr;
}

bool isPipeName(const char* name) {
    return name[0] == '|' || std::strncmp(name, "pipe:", 5) == 0;
}

/// Copies the temporary file of a "w+" handle to its destination and closes both.
int copyToDestination(CKfile* f) {
    int rc = 0;
    std::FILE* copy = f->fStream.fFile;
    f->fStream.fFile = nullptr;
    if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0)
        rc = 40;
    unsigned char block[512];
    for (size_t n; !rc && (n = std::fread(block, 1, sizeof block, copy)) > 0;)
        if (std::fwrite(block, 1, n, f->fDestination) != n)
            rc = errno == EPIPE ? 7 : 40;
    std::fclose(copy);
    if (f->fDestinationStandard) {
        if (std::fflush(f->fDestination) != 0 && !rc)
            rc = errno == EPIPE ? 7 : 40;
    } else if (std::fclose(f->fDestination) != 0 && !rc) {
        rc = errno == EPIPE ? 7 : 40;
    }
    f->fDestination = nullptr;
    return rc;
}

} // namespace

int foundation::detail::openNameForms(CKfile* f, const char* name, const char* mode) {
    if (!*name)
        return fail(21);
    std::string rewritten;
    if (name[0] == '|') {
        rewritten = std::string("pipe:") + (name + 1);
        name = rewritten.c_str();
    }
    const char* colon = std::strchr(name, ':');
    bool standardOrMemory = false;
    bool stream = false; // descriptors, pipes and hosts: nothing read is a broken pipe
    int adopted = -1;    // the descriptor of an "fd:" name, closed once the open succeeded
    int rc = 0;
    const std::string prefix = colon ? std::string(name, colon) : std::string();
    // A ':' in second position is a drive letter; a prefix with a directory separator belongs
    // to a path such as "/data/a:b", which names no host.
    if (!colon || colon == name + 1 || prefix.find_first_of("/\\") != std::string::npos) {
        rc = openPlainName(f, name, mode);
        standardOrMemory = f->fStream.fStandard;
    } else if (prefix == "mem") {
        rc = openMemoryName(f, colon + 1);
        standardOrMemory = true;
    } else if (prefix == "mmap") {
        rc = openMappedName(f, colon + 1, mode);
        standardOrMemory = true;
    } else if (prefix == "pipe") {
        rc = openCommand(f, colon + 1, mode);
        stream = true;
    } else if (prefix == "fd") {
        rc = openFdName(f, colon + 1, mode, adopted);
        stream = true;
    } else {
        rc = openHostName(f, prefix, colon + 1, mode);
        stream = true;
    }
    if (rc)
        return rc;
    CkStream& s = f->fStream;
    const bool plus = std::strchr(mode, '+') != nullptr;
    if (!standardOrMemory && mode[0] == 'r') {
        unsigned char magic[kSignatureLength];
        const size_t got = s.read(magic, sizeof magic);
        if (got == 0 && !plus)
            return systemFail(stream ? EPIPE : ENOENT);
        s.unread(magic, got);
        const Compression* c = compressionOf(magic, got);
        if (c && !c->fSupported)
            return failBecause(23, std::string("compressed with ") + c->fName + ", not supported");
        if (c && (rc = reopenThroughFilter(f, "zcat", true, c->fName)))
            return rc;
    } else if (!standardOrMemory && mode[0] == 'w' && s.fSeekable && CKcheckext(name, "Z")) {
        if ((rc = reopenThroughFilter(f, "compress", false, "compress")))
            return rc;
    }
    if (s.fKind == CkStream::kFile && !s.fSeekable && plus &&
        (rc = mode[0] == 'r' ? copyToTemporary(f) : writeThroughTemporary(f)))
        return rc;
    if (adopted > 2)
        platform::closeDescriptor(adopted);
    return 0;
}

int foundation::detail::closeNameForms(CKfile* f) {
    int rc = 0;
    auto note = [&rc](int code) {
        if (code && !rc)
            rc = code;
    };
    CkStream& s = f->fStream;
    if (f->fDestination) {
        note(copyToDestination(f));
    } else if (s.fKind == CkStream::kFile && s.fFile) {
        if (s.fStandard) {
            if (std::fflush(s.fFile) != 0)
                note(40);
        } else if (std::fclose(s.fFile) != 0) {
            note(errno == EPIPE ? 7 : 40);
        }
        s.fFile = nullptr;
    }
    for (auto& pump : f->fPumps) {
        pump->fThread.join();
        if (pump->fWriting)
            note(pump->fError);
    }
    f->fPumps.clear();
    // A command that read what was written must have taken it all; one that wrote what was read
    // may well be ended early by a reader that stops, which is no failure. A child that cannot be
    // waited for (the application reaped it itself) has an unknown status and is not held
    // against the handle.
    for (const CkChild& child : f->fChildren) {
        const int status = platform::waitChild(child.fPid);
        if (child.fFed && status > 0)
            note(7);
    }
    f->fChildren.clear();
    if (f->fMapped) {
        platform::MappedFile map{s.fBase, f->fMappedSize};
        platform::unmapFile(map);
        s.fBase = nullptr;
        f->fMapped = false;
    }
    if (f->fTemporary && !f->fPath.empty())
        std::remove(f->fPath.c_str());
    if (rc)
        ckerrno = rc;
    return rc;
}

int foundation::detail::refuseCommandsInThread(int on) {
    const int previous = theThreadRefusesCommands ? 1 : 0;
    theThreadRefusesCommands = on != 0;
    return previous;
}

int CKrefusecommands(int on) {
    const int previous = theRefuseCommands ? 1 : 0;
    theRefuseCommands = on != 0;
    return previous;
}

int CKsettmp(CKfile* f, int on) {
    if (!foundation::detail::isOpenHandle(f))
        return fail(42), -1;
    if (f->fStream.fKind != CkStream::kFile || !f->fStream.fSeekable || f->fPath.empty())
        return -1;
    f->fTemporary = on != 0;
    return 0;
}

int CKistty(const char* name) {
    if (!name)
        return 0;
    int fd = -1;
    if (!std::strcmp(name, "stdin"))
        fd = 0;
    else if (!std::strcmp(name, "stdout"))
        fd = 1;
    else if (!std::strcmp(name, "stderr"))
        fd = 2;
    else if (!std::strncmp(name, "fd:", 3)) {
        uint64_t number = 0;
        if (!parseDecimal(name + 3, name + std::strlen(name), number) || number > 0x7FFFFFFF)
            return 0;
        fd = int(number);
    }
    return fd >= 0 && platform::isTerminal(fd) ? 1 : 0;
}

void CKsetwork(const char* graph, const char* proj) {
    if (graph)
        platform::setEnvironment("GRAPH", graph);
    if (proj)
        platform::setEnvironment("PROJ", proj);
}

int CKcheckext(const char* name, const char* ext) {
    if (!name || !ext || isPipeName(name))
        return 0;
    const size_t n = std::strlen(ext);
    for (const char* p = std::strchr(name, '.'); p; p = std::strchr(p + 1, '.')) {
        if (std::strncmp(p + 1, ext, n) != 0)
            continue;
        const char after = p[1 + n];
        if (after == '\0' || after == '.' || after == ',')
            return 1;
    }
    return 0;
}

int CKgetext(const char* path, char* buffer, int bufferSize, const char** base, const char** fields,
             int maxFields) {
    if (!path || !buffer || !base || (maxFields > 0 && !fields) || bufferSize < 0 || maxFields < 0)
        return fail(42), -1;
    const char* last = CKbasename(path);
    const size_t length = std::strlen(last);
    if (length + 1 > size_t(bufferSize))
        return fail(16), -1;
    std::memcpy(buffer, last, length + 1);
    *base = buffer;
    int count = 0;
    // A leading dot names a hidden file, not an empty base with an extension.
    for (char* p = std::strchr(buffer + (buffer[0] == '.' ? 1 : 0), '.'); p;
         p = std::strchr(p + 1, '.')) {
        *p = '\0';
        if (count < maxFields)
            fields[count] = p + 1;
        ++count;
    }
    return count;
}

int CKreplaceframe(const char* name, int frame, char* out, int outSize) {
    if (!name || !out || outSize <= 0 || frame < 0)
        return fail(42), -1;
    out[0] = '\0';
    const std::string whole = name;
    const size_t componentStart = size_t(CKbasename(name) - name);
    auto allDigits = [&](size_t from, size_t to) {
        if (from >= to)
            return false;
        for (size_t i = from; i < to; ++i)
            if (whole[i] < '0' || whole[i] > '9')
                return false;
        return true;
    };
    // The dot-separated fields of the last component, looked at from the last one back; the
    // base (before the first dot, a leading dot excepted) is not a field.
    size_t firstDot = whole.find('.', componentStart + (whole[componentStart] == '.' ? 1 : 0));
    size_t from = std::string::npos, to = std::string::npos;
    if (firstDot != std::string::npos) {
        size_t end = whole.size();
        for (size_t dot = whole.rfind('.'); dot != std::string::npos && dot >= firstDot;
             dot = dot == 0 ? std::string::npos : whole.rfind('.', dot - 1)) {
            if (allDigits(dot + 1, end)) {
                from = dot + 1;
                to = end;
                break;
            }
            end = dot;
        }
    }
    if (from == std::string::npos) {
        const size_t baseEnd = firstDot == std::string::npos ? whole.size() : firstDot;
        size_t start = baseEnd;
        while (start > componentStart && whole[start - 1] >= '0' && whole[start - 1] <= '9')
            --start;
        if (start == baseEnd)
            return fail(21), -1;
        from = start;
        to = baseEnd;
    }
    std::string digits = std::to_string(frame);
    if (digits.size() < to - from)
        digits.insert(0, to - from - digits.size(), '0');
    const std::string result = whole.substr(0, from) + digits + whole.substr(to);
    if (result.size() + 1 > size_t(outSize))
        return fail(16), -1;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return int(result.size());
}
