// TdirIterator over the platform's directory reader. The reader is made once per iterator and
// the current name is copied into one string that is reused from entry to entry, so a walk
// costs one allocation however many entries it meets (unless a caller keeps a name).
#include <foundation/file/TdirIterator.h>

#include <foundation/file/TfileSystemEntity.h>

#include "foundation/platform/fileSystem.h"

#include <string>

TdirIterator::TdirIterator() noexcept = default;

TdirIterator::TdirIterator(const TfilePath& directory) {
    open(directory.fullName());
}

TdirIterator::TdirIterator(const TdirectoryPath& directory) {
    open(directory.fullName());
}

TdirIterator::TdirIterator(const Tdirectory& directory) {
    reset(directory);
}

TdirIterator::TdirIterator(const Tstring& directory) {
    open(directory);
}

TdirIterator::~TdirIterator() {
    delete fReader;
}

void TdirIterator::open(const Tstring& directory) {
    fDirectory = directory;
    fCount = 0;
    fDone = true;
    fIsDirectory = false;
    fName.clear();
    if (!fReader)
        fReader = new foundation::platform::DirectoryReader();
    // A name with a NUL byte names nothing: the reader is given the text up to it, so refuse.
    const std::string path(*directory, directory.size());
    if (path.empty() || path.find('\0') != std::string::npos) {
        fReader->close();
        return;
    }
    if (fReader->open(path.c_str()) == 0)
        read();
}

void TdirIterator::read() {
    if (fReader && fReader->next()) {
        fName.set(fReader->name(), fReader->nameLength());
        fIsDirectory = fReader->isDirectory();
        ++fCount;
        fDone = false;
        return;
    }
    fDone = true;
    fIsDirectory = false;
    fName.clear();
}

void TdirIterator::next() {
    if (!fDone)
        read();
}

void TdirIterator::nextFile() {
    do
        next();
    while (!fDone && fIsDirectory);
}

void TdirIterator::nextDir() {
    do
        next();
    while (!fDone && !fIsDirectory);
}

Tstring TdirIterator::fullName() const {
    Tstring out(fDirectory);
    if (out.isEmpty() || out[out.size() - 1] != '/')
        out.append("/", 1);
    out.append(fName);
    return out;
}

TfilePath TdirIterator::item() const {
    // The entry's name is what the disk holds, not a text to expand.
    return TfilePath(TfilePath::escape(fullName()));
}

void TdirIterator::rewind() {
    fCount = 0;
    fDone = true;
    fIsDirectory = false;
    fName.clear();
    if (fReader && fReader->isOpen()) {
        fReader->rewind();
        read();
    }
}

void TdirIterator::setPosition(long position) {
    rewind();
    for (long i = 0; i < position && !fDone; ++i)
        read();
}

void TdirIterator::reset() {
    fDirectory.clear();
    fCount = 0;
    fDone = true;
    fIsDirectory = false;
    fName.clear();
    if (fReader)
        fReader->close();
}

void TdirIterator::reset(const TfilePath& directory) {
    open(directory.fullName());
}

void TdirIterator::reset(const TdirectoryPath& directory) {
    open(directory.fullName());
}

void TdirIterator::reset(const Tdirectory& directory) {
    if (!directory.isSet()) {
        reset();
        return;
    }
    open(directory.fullName());
}

void TdirIterator::reset(const Tstring& directory) {
    open(directory);
}
