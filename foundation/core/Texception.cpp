// cache() of every exception class: one function-local static instance per class, made on first
// use and destroyed at exit, overwritten by each call.
#include <foundation/core/Texception.h>

#include "foundation/string/TstringPrivate.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Every exception class is run-time typed; none can be made through its metaclass.
FOUNDATION_DEFINE_TYPED_CLASS(Texception, "Texception", nullptr, 0)
FOUNDATION_DEFINE_TYPED_CLASS(TmemoryException, "TmemoryException", nullptr, 0, Texception)
FOUNDATION_DEFINE_TYPED_CLASS(ThandledException, "ThandledException", nullptr, 0, Texception)
FOUNDATION_DEFINE_TYPED_CLASS(TresourceException, "TresourceException", nullptr, 0, Texception)
FOUNDATION_DEFINE_TYPED_CLASS(TfailedException, "TfailedException", nullptr, 0, Texception)
FOUNDATION_DEFINE_TYPED_CLASS(TunimplementedException, "TunimplementedException", nullptr, 0,
                              Texception)
FOUNDATION_DEFINE_TYPED_CLASS(TfileException, "TfileException", nullptr, 0, Texception)
FOUNDATION_DEFINE_TYPED_CLASS(TincompatibleData, "TincompatibleData", nullptr, 0, Texception)
FOUNDATION_DEFINE_TYPED_CLASS(TbadDataCast, "TbadDataCast", nullptr, 0, Texception)

namespace {

template <class T> Texception* cacheCopy(const T& exception) {
    // One static per template argument, so each exception class gets its own instance; T must be
    // default-constructible and copy-assignable.
    static T instance;
    if (&exception != &instance)
        instance = exception;
    return &instance;
}

} // namespace

Texception* TmemoryException::cache() const {
    return cacheCopy(*this);
}

Texception* ThandledException::cache() const {
    // The cached copy keeps the same fHandled pointer as this exception, not the address that the
    // inner cache() returns.
    if (fHandled)
        fHandled->cache();
    return cacheCopy(*this);
}

TresourceException::TresourceException(const char* format, ...) noexcept {
    // Set before the null check, so a null format still leaves a valid empty string.
    fMessage[0] = '\0';
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most 255 characters plus the terminator, so a 300-character result keeps
    // only its first 255.
    std::vsnprintf(fMessage, sizeof fMessage, format, args);
    va_end(args);
}

Texception* TresourceException::cache() const {
    return cacheCopy(*this);
}

Texception* TfailedException::cache() const {
    return cacheCopy(*this);
}

TunimplementedException::TunimplementedException(const char* what)
    : fMessage(foundation::detail::duplicateText(what)) {}

TunimplementedException::TunimplementedException(const TunimplementedException& other)
    : Texception(other), fMessage(foundation::detail::duplicateText(other.fMessage)) {}

TunimplementedException& TunimplementedException::operator=(const TunimplementedException& other) {
    if (this != &other) {
        // Duplicating before freeing keeps the old message until the new copy exists.
        char* copy = foundation::detail::duplicateText(other.fMessage);
        std::free(fMessage);
        fMessage = copy;
    }
    return *this;
}

TunimplementedException::~TunimplementedException() {
    // The copy constructor and operator= give each object its own copy, so freeing here leaves
    // other exceptions' messages untouched.
    std::free(fMessage);
}

Texception* TunimplementedException::cache() const {
    return cacheCopy(*this);
}

int32_t TfileException::statusFromErrno(int errorNumber) noexcept {
    // Status 2 is never returned; for example ENOENT and EXDEV both give 4, and an unlisted number
    // such as EIO gives 9.
    switch (errorNumber) {
    case EPERM:
    case EACCES: return 0;
    case EINTR: return 1;
    case EMLINK: return 3;
    case ENOENT:
    case EXDEV: return 4;
    case ENOTDIR: return 5;
    case EEXIST: return 6;
    case ENOSPC: return 7;
    case EPIPE: return 8;
    default: return 9;
    }
}

// errno is read at construction, so the exception must be built before another library call can
// change errno.
TfileException::TfileException() noexcept : fStatus(statusFromErrno(errno)) {}

TfileException::TfileException(int errorNumber) noexcept : fStatus(statusFromErrno(errorNumber)) {}

Texception* TfileException::cache() const {
    return cacheCopy(*this);
}

Texception* TincompatibleData::cache() const {
    return cacheCopy(*this);
}

Texception* TbadDataCast::cache() const {
    return cacheCopy(*this);
}
