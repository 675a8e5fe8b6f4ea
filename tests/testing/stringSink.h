// A debug sink that writes into a string, so that a test can compare what a report or a debug
// member printed exactly.
#pragma once

#include <foundation/diagnostics/TdebugOutput.h>

#include <sstream>
#include <string>

namespace foundation::testing {

struct StringSink {
    explicit StringSink(unsigned bufferSize = TdebugOutput::kDefaultBufferSize)
        : out(text, bufferSize) {}
    /// Everything written since the last take, which empties the sink.
    std::string take() {
        std::string s = text.str();
        text.str("");
        return s;
    }
    std::ostringstream text;
    TdebugOutput out;
};

} // namespace foundation::testing
