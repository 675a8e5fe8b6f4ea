// The exception family: thrown by value for failures a caller cannot be expected to test for
// (exhausted memory, incompatible typed data, failed file-system calls). Each class can copy
// itself into one static instance with cache(), so a handler can keep an exception after the
// catch block that received it has ended.
#pragma once

#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>

#include <cstdint>

// The metaclass pointers of the exception classes.
FOUNDATION_METACLASS(Texception);
FOUNDATION_METACLASS(TmemoryException);
FOUNDATION_METACLASS(ThandledException);
FOUNDATION_METACLASS(TresourceException);
FOUNDATION_METACLASS(TfailedException);
FOUNDATION_METACLASS(TunimplementedException);
FOUNDATION_METACLASS(TfileException);
FOUNDATION_METACLASS(TincompatibleData);
FOUNDATION_METACLASS(TbadDataCast);

/// Base of every exception the library and its clients throw.
class FOUNDATION_API Texception {
    FOUNDATION_TYPED_ROOT_CLASS(Texception)

    /// Copies this exception into the static instance of its class and returns that instance;
    /// on the static instance itself, returns it unchanged.
    virtual Texception* cache() const = 0;

protected:
    Texception() noexcept = default;
    Texception(const Texception&) noexcept = default;
    Texception& operator=(const Texception&) noexcept = default;
    // Not virtual: exceptions are thrown and caught by value or reference, never deleted
    // through the base, so the destructor is protected to keep it that way.
    ~Texception() = default;
};

/// Memory could not be obtained.
class FOUNDATION_API TmemoryException : public Texception {
    FOUNDATION_TYPED_CLASS(TmemoryException)

    TmemoryException() noexcept = default;
    Texception* cache() const override;
};

/// Wraps an exception that a handler has dealt with.
class FOUNDATION_API ThandledException : public Texception {
    FOUNDATION_TYPED_CLASS(ThandledException)

    ThandledException() noexcept = default;
    /// Keeps a pointer to `handled` (not a copy).
    explicit ThandledException(const Texception& handled) noexcept : fHandled(&handled) {}
    /// The handled exception, or null.
    const Texception* originalException() const noexcept { return fHandled; }
    /// Also caches the handled exception.
    Texception* cache() const override;

private:
    const Texception* fHandled = nullptr;
};

/// A resource could not be obtained; carries a formatted message of at most 255 characters.
class FOUNDATION_API TresourceException : public Texception {
    FOUNDATION_TYPED_CLASS(TresourceException)

    TresourceException() noexcept { fMessage[0] = '\0'; }
    /// Formats with printf rules; a null format gives an empty message.
    explicit TresourceException(const char* format, ...) noexcept
        __attribute__((format(printf, 2, 3)));
    const char* message() const noexcept { return fMessage; }
    Texception* cache() const override;

private:
    char fMessage[256];
};

/// An operation failed with a status.
class FOUNDATION_API TfailedException : public Texception {
    FOUNDATION_TYPED_CLASS(TfailedException)

    TfailedException() noexcept = default;
    explicit TfailedException(long status) noexcept : fStatus(static_cast<int32_t>(status)) {}
    int32_t status() const noexcept { return fStatus; }
    Texception* cache() const override;

private:
    int32_t fStatus = -1;
};

/// An operation that is not implemented was called; carries an owned copy of a description.
class FOUNDATION_API TunimplementedException : public Texception {
    FOUNDATION_TYPED_CLASS(TunimplementedException)

    TunimplementedException() noexcept = default;
    /// Keeps a private copy of `what` (null allowed).
    explicit TunimplementedException(const char* what);
    TunimplementedException(const TunimplementedException& other);
    TunimplementedException& operator=(const TunimplementedException& other);
    ~TunimplementedException();
    /// The description, or null.
    const char* message() const noexcept { return fMessage; }
    Texception* cache() const override;

private:
    char* fMessage = nullptr;
};

/// A file-system call failed; the status is derived from the C library's error number.
class FOUNDATION_API TfileException : public Texception {
    FOUNDATION_TYPED_CLASS(TfileException)

    /// Built from the current errno.
    TfileException() noexcept;
    /// Built from the error number `errorNumber`.
    explicit TfileException(int errorNumber) noexcept;
    /// 0 permission, 1 interrupted, 3 too many links, 4 no such entry or cross-device, 5 not a
    /// directory, 6 exists, 7 no space, 8 broken pipe, 9 anything else.
    int32_t status() const noexcept { return fStatus; }
    /// The status for an error number.
    static int32_t statusFromErrno(int errorNumber) noexcept;
    Texception* cache() const override;

private:
    int32_t fStatus = 9;
};

/// Typed data values of incompatible kinds were combined or compared.
class FOUNDATION_API TincompatibleData : public Texception {
    FOUNDATION_TYPED_CLASS(TincompatibleData)

    TincompatibleData() noexcept = default;
    Texception* cache() const override;
};

/// A typed data value could not be converted to the requested form.
class FOUNDATION_API TbadDataCast : public Texception {
    FOUNDATION_TYPED_CLASS(TbadDataCast)

    TbadDataCast() noexcept = default;
    Texception* cache() const override;
};
