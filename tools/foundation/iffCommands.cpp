// `foundation iff tree|check|cat`: the chunk library put to work on real files. One walker reads
// the structure through CKbgnget/CKbgnrgroup and hands each chunk to a visitor that decides
// whether to enter it, so that listing, checking and extracting read a file the same way and
// stop at the same faults with the library's own codes.
#include "commands.h"

#include "cli.h"

#include <foundation/iff/chunkFile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace foundation::tool {
namespace {

const char* const kIffUsage =
    "usage: foundation iff tree [--json] [--allow-commands] FILE\n"
    "       foundation iff check [--verbose] [--allow-commands] FILE\n"
    "       foundation iff cat [--allow-commands] FILE PATH\n"
    "\n"
    "tree   lists the groups and chunks of FILE: identifier, group type, offset of the\n"
    "       header and the size word (\"?\" for a size marked unknown); --json writes one JSON\n"
    "       object {\"chunks\": [...], \"error\": null or {code, message, offset}}, also when\n"
    "       FILE cannot be opened (no chunks, and an offset of null).\n"
    "check  reads the whole structure and reports \"sound\" or where and why it fails, with\n"
    "       the chunk library's code and message; --verbose lists the chunks read up to\n"
    "       there first, as tree does.\n"
    "cat    writes the data bytes of the chunk at PATH to standard output.\n"
    "\n"
    "FILE is a file name, \"-\" for standard input, or a chunk library name (\"stdin\",\n"
    "\"fd:N\", \"mmap:PATH\"); names that run programs (\"|CMD\", \"HOST:PATH\", compressed\n"
    "files) are refused unless --allow-commands is given. Write \"./stdin\" for a file of\n"
    "that name.\n"
    "\n"
    "PATH names a chunk through the groups that hold it, from the top level, separated by\n"
    "'/': each step is ID, ID:TYPE (a group of that type) or either followed by [N], the Nth\n"
    "match at that level counting from 1 (the default). IDs and TYPEs shorter than four\n"
    "characters are padded with spaces. Examples: FORM/BODY, FORM:ILBM/CMAP, LIST/FORM[2]/BODY,\n"
    "CAT/FORM:AIFF[1]/SSND. The last step must be an ordinary chunk.\n"
    "\n"
    "exit status: 0 done (check: the file is sound), 1 the file is unsound, cannot be read\n"
    "or PATH is not found, 2 usage error.\n";

/// One chunk or group as the walker met it.
struct Node {
    int32_t id = 0;
    int32_t type = 0; ///< the group type; 0 for an ordinary chunk
    bool group = false;
    uint32_t sizeWord = 0;
    int64_t offset = 0; ///< where the chunk's header starts
    int depth = 0;
};

enum class Action { kEnter, kSkip, kStop };

class Visitor {
public:
    virtual ~Visitor() = default;
    /// Called with the chunk's header current (and, for a group, before it is entered).
    virtual Action visit(CKfile* file, const Node& node) = 0;
    /// Called after a group that was entered has been left; true stops the walk.
    virtual bool leave(const Node&) { return false; }
};

/// Where a walk stopped short: the code and the position at which the file failed.
struct Fault {
    int code = 0;
    int64_t offset = 0;
};

std::string idText(int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>(static_cast<uint32_t>(id) >> shift);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

bool knownSize(uint32_t sizeWord) {
    return sizeWord < 0x80000000u;
}

class Walker {
public:
    Walker(CKfile* file, Visitor& visitor, Progress& progress)
        : fFile(file), fVisitor(visitor), fProgress(progress) {}

    /// Walks the whole file; true when it ended normally or the visitor stopped it.
    bool run() {
        const bool done = level(0);
        if (done && !fStopped) {
            // The chunk library takes fewer than eight bytes after the last group as the end of
            // the file; a check must not call such a tail sound.
            if (CKtell(fFile) > fTopEnd)
                return fail(8, fTopEnd);
            if (fTopCount == 0) {
                // Nothing at all before the end: the input is empty.
                fEmpty = CKtell(fFile) == 0;
                return fail(44, 0);
            }
        }
        return done;
    }
    const Fault& fault() const { return fFault; }
    int64_t end() const { return fTopEnd; }
    bool empty() const { return fEmpty; }

private:
    bool fail(int code, int64_t offset) {
        fFault = {code, offset};
        return false;
    }
    bool failHere(int code) { return fail(code, CKtell(fFile)); }

    bool level(int depth) {
        for (;;) {
            fProgress.update(CKtell(fFile));
            Node node;
            node.depth = depth;
            int32_t size = 0;
            const int got = CKbgnget(fFile, &node.id, &size);
            if (got == 1)
                return true;
            if (got != 0 && got != 31)
                return failHere(got);
            node.sizeWord = static_cast<uint32_t>(size);
            node.group = got == 31;
            // The header is behind the position: eight bytes, and the type word of a group.
            node.offset = CKtell(fFile) - (node.group ? 12 : 8);
            if (depth == 0)
                ++fTopCount;
            if (node.group) {
                int32_t id = 0;
                if (const int entered = CKbgnrgroup(fFile, &id, &node.type); entered != 0)
                    return failHere(entered);
                const Action action = fVisitor.visit(fFile, node);
                if (action == Action::kStop)
                    return stop();
                if (action == Action::kEnter && !level(depth + 1))
                    return false;
                if (fStopped)
                    return true;
                if (const int left = CKendrgroup(fFile); left != 0)
                    return failHere(left);
                if (action == Action::kEnter && fVisitor.leave(node))
                    return stop();
            } else {
                const Action action = fVisitor.visit(fFile, node);
                if (action == Action::kStop)
                    return stop();
                if (const int ended = CKendget(fFile); ended != 0)
                    return failHere(ended);
            }
            if (depth == 0)
                fTopEnd = CKtell(fFile);
        }
    }
    bool stop() {
        fStopped = true;
        return true;
    }

    CKfile* fFile;
    Visitor& fVisitor;
    Progress& fProgress;
    Fault fFault;
    int64_t fTopEnd = 0;
    int64_t fTopCount = 0;
    bool fStopped = false;
    bool fEmpty = false;
};

/// Lists every node, as text lines or as nested JSON.
class Lister : public Visitor {
public:
    /// `listing` false counts the chunks and writes nothing.
    explicit Lister(bool json, bool listing = true) : fJson(json), fListing(listing) {
        if (fJson)
            fOut = "{\"chunks\": [";
    }

    Action visit(CKfile*, const Node& node) override {
        if (node.group)
            ++fGroups;
        else
            ++fChunks;
        if (!fListing)
            return Action::kEnter;
        if (fJson) {
            fOut += fFirst ? "\n" : ",\n";
            fFirst = true;
            fOut.append(static_cast<size_t>(2 * node.depth + 2), ' ');
            fOut += join("{\"id\": ", jsonString(idText(node.id)));
            if (node.group)
                fOut += join(", \"type\": ", jsonString(idText(node.type)));
            fOut += join(", \"offset\": ", std::to_string(node.offset), ", \"size\": ");
            fOut += knownSize(node.sizeWord) ? std::to_string(node.sizeWord) : "null";
            if (node.group) {
                fOut += ", \"chunks\": [";
                fFirst = true;
                ++fOpen;
            } else {
                fOut += "}";
                fFirst = false;
            }
        } else {
            fOut.append(static_cast<size_t>(2 * node.depth), ' ');
            fOut += idText(node.id);
            if (node.group)
                fOut += join(" ", idText(node.type));
            fOut += join("  offset ", std::to_string(node.offset), "  size ");
            fOut += knownSize(node.sizeWord) ? std::to_string(node.sizeWord) : "?";
            fOut += "\n";
        }
        // Written as it goes, so that a file of millions of chunks is listed in little memory;
        // once standard output fails there is no point reading further.
        if (fOut.size() >= 65536 && !(fProgress ? drain(*fProgress) : drain()))
            return Action::kStop;
        return Action::kEnter;
    }
    bool leave(const Node&) override {
        if (fJson)
            closeGroup();
        return false;
    }
    /// Ends the JSON document: closes the groups still open when a walk stopped inside them and
    /// adds the error (null for a sound file).
    /// A negative offset is written as null (the file did not open); `message` replaces the
    /// chunk library's text for the code when given.
    void finishJson(bool sound, const Fault& fault, const std::string& message = {}) {
        while (fOpen > 0)
            closeGroup();
        fOut += fGroups + fChunks > 0 ? "\n], \"error\": " : "], \"error\": ";
        if (sound)
            fOut += "null}\n";
        else
            fOut += join(
                "{\"code\": ", std::to_string(fault.code),
                ", \"message\": ", jsonString(message.empty() ? CKstrerror(fault.code) : message),
                ", \"offset\": ", fault.offset < 0 ? "null" : std::to_string(fault.offset), "}}\n");
    }
    /// Writes what is pending to standard output; false once a write has failed.
    bool drain() {
        if (!fWriteFailed && !fOut.empty() && std::fputs(fOut.c_str(), stdout) == EOF)
            fWriteFailed = true;
        fOut.clear();
        return !fWriteFailed;
    }
    /// The same while a walk shows its progress, which keeps off a terminal being written.
    bool drain(Progress& progress) {
        const Progress::Pause pause(progress);
        return drain();
    }
    /// The progress of the walk that writes the listing as it goes.
    Progress* fProgress = nullptr;

    int64_t fGroups = 0;
    int64_t fChunks = 0;

private:
    void closeGroup() {
        fOut += "]}";
        fFirst = false;
        --fOpen;
    }

    std::string fOut;
    bool fJson;
    bool fListing;
    bool fFirst = true;
    bool fWriteFailed = false;
    int fOpen = 0;
};

/// One step of a chunk path: identifier, optional group type, 1-based index.
struct Step {
    int32_t id = 0;
    int32_t type = 0;
    bool hasType = false;
    long index = 1;
};

bool parseId(const std::string& text, int32_t& id) {
    if (text.empty() || text.size() > 4)
        return false;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
        if (c < 0x20 || c >= 0x7f)
            return false;
        value = (value << 8) | c;
    }
    id = static_cast<int32_t>(value);
    return true;
}

bool parsePath(const std::string& path, std::vector<Step>& steps) {
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        std::string word =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        Step step;
        if (const size_t open = word.find('['); open != std::string::npos) {
            if (word.back() != ']' || open + 2 >= word.size())
                return false;
            const std::string digits = word.substr(open + 1, word.size() - open - 2);
            if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
                return false;
            step.index = std::stol(digits);
            if (step.index < 1)
                return false;
            word.resize(open);
        }
        if (const size_t colon = word.find(':'); colon != std::string::npos) {
            if (!parseId(word.substr(colon + 1), step.type))
                return false;
            step.hasType = true;
            word.resize(colon);
        }
        if (!parseId(word, step.id))
            return false;
        steps.push_back(step);
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

/// Finds the chunk a path names and copies its data to standard output.
class Extractor : public Visitor {
public:
    Extractor(const std::vector<Step>& steps, Progress& progress)
        : fSteps(steps), fCounts(steps.size(), 0), fProgress(progress) {}

    Action visit(CKfile* file, const Node& node) override {
        const Step& step = fSteps[static_cast<size_t>(node.depth)];
        if (node.id != step.id || (step.hasType && (!node.group || node.type != step.type)))
            return Action::kSkip;
        if (++fCounts[static_cast<size_t>(node.depth)] != step.index)
            return Action::kSkip;
        const bool last = static_cast<size_t>(node.depth) + 1 == fSteps.size();
        if (last != !node.group) {
            fProblem = last ? "names a group, not a chunk" : "passes through a chunk, not a group";
            return Action::kStop;
        }
        if (!last)
            return Action::kEnter;
        fFound = true;
        std::vector<char> buffer(65536);
        for (;;) {
            ckerrno = 0;
            const int32_t got = CKget(file, buffer.data(), static_cast<int32_t>(buffer.size()));
            const Progress::Pause pause(fProgress);
            if (got > 0 && std::fwrite(buffer.data(), 1, static_cast<size_t>(got), stdout) !=
                               static_cast<size_t>(got)) {
                fProblem = kWriteFailed;
                return Action::kStop;
            }
            if (got < static_cast<int32_t>(buffer.size())) {
                // Asking for more than is left sets 13 with the rest delivered: that is the end
                // of the chunk, not a fault; anything else is.
                if (ckerrno != 0 && ckerrno != 13)
                    fReadCode = ckerrno;
                return Action::kStop;
            }
        }
    }
    // A matched group that ends without the next step means the path is not there.
    bool leave(const Node&) override { return true; }

    const std::vector<Step>& fSteps;
    std::vector<long> fCounts;
    bool fFound = false;
    int fReadCode = 0;
    std::string fProblem;
    Progress& fProgress;
};

std::string codeText(int code) {
    return join("(", std::to_string(code), ") ", CKstrerror(code));
}

/// An open chunk file for reading, closed when it goes.
class Input {
public:
    Input(const std::string& name, bool allowCommands) : fName(name) {
        const int previous = CKrefusecommands(allowCommands ? 0 : 1);
        ckerrno = 0;
        fFile = CKopen(name == "-" ? "stdin" : name.c_str(), "r");
        // The text of a system failure comes from errno, which the next call may change: it is
        // taken now.
        if (!fFile) {
            fCode = ckerrno;
            fMessage = CKstrerror(fCode);
            if (*CKerrordetail())
                fMessage = join(fMessage, ": ", CKerrordetail());
            if (fCode == 17 && !allowCommands)
                fMessage = join(fMessage, " (--allow-commands allows it)");
        }
        CKrefusecommands(previous);
        if (!fFile && isEmptyFile(name)) {
            fCode = kEmptyCode;
            fMessage = kEmpty;
        }
    }
    ~Input() { CKclose(fFile); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    CKfile* file() const { return fFile; }
    /// The name as messages show it.
    std::string shown() const { return fName == "-" ? "standard input" : fName; }
    std::string openError() const {
        return join("cannot open ", shown(), ": ",
                    fMessage == kEmpty ? fMessage
                                       : join("(", std::to_string(fCode), ") ", fMessage));
    }
    /// Why the input did not open: the chunk library's code and its message.
    int openCode() const { return fCode; }
    const std::string& openMessage() const { return fMessage; }
    /// The same for an input that opened but holds nothing, as standard input may.
    std::string emptyError() const { return join("cannot open ", shown(), ": ", kEmpty); }
    /// The size of a plain file, for the progress bar; 0 when not known.
    int64_t size() const {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(fName, error);
        return error ? 0 : static_cast<int64_t>(bytes);
    }

private:
    static bool isEmptyFile(const std::string& name) {
        std::error_code error;
        return std::filesystem::is_regular_file(name, error) &&
               std::filesystem::file_size(name, error) == 0 && !error;
    }

public:
    /// An empty input, as the code and message of its failure: "unknown file format" (what
    /// the chunk library answers for a file without a group), said plainly.
    static constexpr int kEmptyCode = 44;
    static constexpr const char* kEmpty = "empty file";

private:
    std::string fName;
    CKfile* fFile = nullptr;
    int fCode = 0;
    std::string fMessage;
};

/// How a walk over a whole input ended.
struct Walked {
    bool sound = false;
    bool empty = false; ///< the input held no byte at all
    Fault fault;
    int64_t end = 0; ///< where the last complete top-level group ends
};

Walked walkFile(const Input& input, Visitor& visitor, Progress& progress) {
    progress.phase("reading", input.size());
    Walker walker(input.file(), visitor, progress);
    Walked walked;
    walked.sound = walker.run();
    walked.fault = walker.fault();
    walked.end = walker.end();
    walked.empty = walker.empty();
    progress.finish();
    return walked;
}

std::string unsoundText(const Input& input, const Fault& fault) {
    return join(input.shown(), ": unsound at offset ", std::to_string(fault.offset), ": ",
                codeText(fault.code));
}

int runTree(const Args& operands, bool json, bool allowCommands) {
    if (operands.size() != 1)
        return usageError("iff tree", "expected one FILE");
    Input input(operands[0], allowCommands);
    Lister lister(json);
    if (!input.file() && json) {
        // Scripts get the object the help promises, with why the file could not be opened.
        lister.finishJson(false, {input.openCode(), -1}, input.openMessage());
        if (!lister.drain() || !outputWritten())
            return failure("iff tree", kWriteFailed);
    }
    if (!input.file())
        return failure("iff tree", input.openError());
    Progress progress;
    lister.fProgress = &progress;
    const Walked walked = walkFile(input, lister, progress);
    if (walked.empty && json)
        lister.finishJson(false, {Input::kEmptyCode, -1}, Input::kEmpty);
    else if (json)
        lister.finishJson(walked.sound, walked.fault);
    if (!lister.drain() || !outputWritten())
        return failure("iff tree", kWriteFailed);
    if (walked.empty)
        return failure("iff tree", input.emptyError());
    if (!walked.sound)
        return failure("iff tree", unsoundText(input, walked.fault));
    return kExitOk;
}

int runCheck(const Args& operands, bool verbose, bool allowCommands) {
    if (operands.size() != 1)
        return usageError("iff check", "expected one FILE");
    Input input(operands[0], allowCommands);
    if (!input.file())
        return failure("iff check", input.openError());
    // The verdict alone unless the chunks are asked for: an image has a chunk for every tile.
    Lister lister(false, verbose);
    Progress progress;
    lister.fProgress = &progress;
    const Walked walked = walkFile(input, lister, progress);
    if (walked.empty)
        return failure("iff check", input.emptyError());
    const bool listed = lister.drain();
    if (listed) {
        if (walked.sound)
            std::printf("%s: sound: %lld group%s, %lld chunk%s, %lld bytes\n",
                        input.shown().c_str(), static_cast<long long>(lister.fGroups),
                        lister.fGroups == 1 ? "" : "s", static_cast<long long>(lister.fChunks),
                        lister.fChunks == 1 ? "" : "s", static_cast<long long>(walked.end));
        else
            std::printf("%s\n", unsoundText(input, walked.fault).c_str());
    }
    if (!listed || !outputWritten())
        return failure("iff check", kWriteFailed);
    return walked.sound ? kExitOk : kExitFailed;
}

int runCat(const Args& operands, bool allowCommands) {
    if (operands.size() != 2)
        return usageError("iff cat", "expected FILE and PATH");
    std::vector<Step> steps;
    if (!parsePath(operands[1], steps))
        return usageError("iff cat", join("malformed chunk path \"", operands[1], "\""));
    Input input(operands[0], allowCommands);
    if (!input.file())
        return failure("iff cat", input.openError());
    Progress progress;
    Extractor extractor(steps, progress);
    const Walked walked = walkFile(input, extractor, progress);
    if (!outputWritten())
        return failure("iff cat", kWriteFailed);
    if (walked.empty)
        return failure("iff cat", input.emptyError());
    const std::string where = join(input.shown(), ", ", operands[1], ": ");
    if (!extractor.fProblem.empty())
        return failure("iff cat", join(where, extractor.fProblem));
    if (extractor.fReadCode != 0)
        return failure("iff cat", join(where, "cut short: ", codeText(extractor.fReadCode)));
    if (extractor.fFound)
        return kExitOk;
    if (!walked.sound)
        return failure("iff cat",
                       join(where, "not found before offset ", std::to_string(walked.fault.offset),
                            ": ", codeText(walked.fault.code)));
    return failure("iff cat", join(where, "no such chunk"));
}

} // namespace

int iffCommand(const Args& args) {
    if (args.empty())
        return usageError("iff", "expected tree, check or cat");
    if (wantsHelp(args))
        return printHelp(kIffUsage, args);
    const std::string& verb = args[0];
    Args options;
    Args operands;
    std::string problem;
    const std::vector<std::string> known =
        verb == "tree"    ? std::vector<std::string>{"--json", "--allow-commands"}
        : verb == "check" ? std::vector<std::string>{"--verbose", "--allow-commands"}
                          : std::vector<std::string>{"--allow-commands"};
    const std::string command = join("iff ", verb);
    if (verb != "tree" && verb != "check" && verb != "cat")
        return usageError("iff", join("unknown command \"", verb, "\""));
    if (!splitOptions(Args(args.begin() + 1, args.end()), known, options, operands, problem))
        return usageError(command, problem);
    const auto has = [&](const char* option) {
        for (const std::string& word : options)
            if (word == option)
                return true;
        return false;
    };
    if (verb == "tree")
        return runTree(operands, has("--json"), has("--allow-commands"));
    if (verb == "check")
        return runCheck(operands, has("--verbose"), has("--allow-commands"));
    return runCat(operands, has("--allow-commands"));
}

} // namespace foundation::tool
