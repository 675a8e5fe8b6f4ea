// Shared pieces of the Python module: the lock that keeps one thread in the library at a time,
// the reporter that turns the library's messages into exception texts, and the argument checks
// that raise TypeError/ValueError before any C++ is reached.
//
// The library takes no locks and keeps process-wide state (ckerrno, the error handler), so every
// call that releases the GIL takes `libraryLock()` instead: other Python threads run on while one
// of them is inside the library, and no two are inside it at once.
#pragma once

#include <foundation/core/Treporter.h>
#include <foundation/string/Tstring.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <mutex>
#include <string>
#include <vector>

namespace foundation::python {

namespace py = pybind11;

/// The one lock around every call into the library made without the GIL.
std::mutex& libraryLock();

/// Releases the GIL, then holds the library lock, for the lifetime of the object (in that
/// order, so that a thread waiting for the library never holds the GIL another one needs).
class Unlocked {
public:
    Unlocked() : fRelease(), fLock(libraryLock()) {}

private:
    py::gil_scoped_release fRelease;
    std::lock_guard<std::mutex> fLock;
};

/// Collects what the library reports while it is alive: becomes the error handler and gives
/// the previous one back when destroyed. Constructed with the library lock held.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    /// "what: message; message" (or what alone when nothing was reported).
    std::string text(const std::string& what) const;
    const std::vector<std::string>& messages() const { return fMessages; }

private:
    std::vector<std::string> fMessages;
    TerrorHandler* fPrevious;
    TerrorHandler* fHandler;
};

/// A path argument: str, bytes or os.PathLike, as bytes for the library. TypeError otherwise,
/// ValueError for an embedded NUL (the library takes C strings).
std::string pathArgument(const py::handle& path, const char* name = "path");

/// Four characters as a chunk identifier: str or bytes of 1 to 4 characters (padded with
/// spaces), or an int. TypeError/ValueError otherwise.
int32_t idArgument(const py::handle& id, const char* name);

/// The identifier as text, non-printable bytes and backslashes written \xNN as the tool does.
std::string idText(int32_t id);

void bindIff(py::module_& parent);
void bindImage(py::module_& parent);
void bindGeometry(py::module_& parent);
void bindUnits(py::module_& parent);
void bindData(py::module_& parent);
void bindSettings(py::module_& parent);
void bindMovie(py::module_& parent);

} // namespace foundation::python
