// Points a standard C++ stream (std::cout, std::cerr) at a string while in scope, so that a test
// can compare what the library writes there exactly.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

namespace foundation::testing {

class RedirectStream {
public:
    explicit RedirectStream(std::ostream& stream)
        : fStream(stream), fSaved(stream.rdbuf(fText.rdbuf())) {}
    ~RedirectStream() { fStream.rdbuf(fSaved); }
    RedirectStream(const RedirectStream&) = delete;
    RedirectStream& operator=(const RedirectStream&) = delete;

    /// Everything written so far.
    std::string text() const { return fText.str(); }
    /// Everything written so far, then forgets it.
    std::string take() {
        std::string s = fText.str();
        fText.str("");
        return s;
    }

private:
    std::ostream& fStream;
    std::ostringstream fText;
    std::streambuf* fSaved;
};

} // namespace foundation::testing
