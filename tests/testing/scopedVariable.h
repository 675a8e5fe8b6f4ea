// A process variable set (or removed) for one scope and restored after it, so that a test can
// change the environment the library reads without leaking the change into the next test.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace foundation::testing {

/// Sets (or, for null, removes) a process variable while in scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : fName(name) {
        if (const char* old = std::getenv(name))
            fOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (fOld)
            ::setenv(fName.c_str(), fOld->c_str(), 1);
        else
            ::unsetenv(fName.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string fName;
    std::optional<std::string> fOld;
};

} // namespace foundation::testing
