// The argument list. Splitting is one pass over the text with two states (inside or outside
// double quotes); a word is emitted when a blank ends it outside quotes, so that `""` and a
// quoted part holding only blanks give words of their own.
#include <foundation/data/TargList.h>

#include <string>

namespace {

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool needsQuotes(const Tstring& text) noexcept {
    if (text.isEmpty())
        return true;
    for (unsigned i = 0; i < text.size(); ++i)
        if (isBlank(text[i]) || text[i] == '"' || text[i] == '\\')
            return true;
    return false;
}

const Tstring theEmpty;

} // namespace

TargList::TargList(int argc, const char* const* argv) {
    if (!argv || argc <= 0)
        return;
    fArguments.buffer(unsigned(argc));
    for (int i = 0; i < argc; ++i)
        append(argv[i]);
}

TargList::TargList(const char* commandLine) {
    split(commandLine);
}

void TargList::append(const Tstring& argument) {
    fArguments.addLast(argument);
}

void TargList::split(const char* commandLine) {
    if (!commandLine)
        return;
    std::string word;
    bool inWord = false; // a word has begun, possibly with an empty quoted part
    bool quoted = false;
    for (const char* p = commandLine; *p; ++p) {
        const char c = *p;
        if (c == '\\' && (p[1] == '"' || p[1] == '\\')) {
            word += *++p;
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (isBlank(c) && !quoted) {
            if (inWord)
                append(Tstring(word.data(), word.size()));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        append(Tstring(word.data(), word.size()));
}

const Tstring& TargList::operator[](unsigned i) const noexcept {
    return i < count() ? fArguments[i] : theEmpty;
}

Tstring TargList::joined(unsigned from) const {
    std::string line;
    for (unsigned i = from; i < count(); ++i) {
        const Tstring& argument = fArguments[i];
        if (i > from)
            line += ' ';
        if (!needsQuotes(argument)) {
            line.append(*argument, argument.size());
            continue;
        }
        line += '"';
        for (unsigned k = 0; k < argument.size(); ++k) {
            const char c = argument[k];
            if (c == '"' || c == '\\')
                line += '\\';
            line += c;
        }
        line += '"';
    }
    return Tstring(line.data(), line.size());
}
