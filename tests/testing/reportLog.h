// Records what the library reports through the process-wide error handler during a test.
#pragma once

#include <foundation/core/Treporter.h>
#include <foundation/string/Tstring.h>

#include <string>
#include <vector>

namespace foundation::testing {

/// Installs an error handler (it becomes theErrorHandler for its lifetime) whose reporter appends
/// the text of every report, error or warning, to `messages` ("(null)" for a null text).
class ReportLog {
public:
    ReportLog() { fHandler.setReporter(new Recorder(&messages)); }
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    std::vector<std::string> messages;

private:
    class Recorder : public Treporter {
    public:
        explicit Recorder(std::vector<std::string>* log) : fLog(log) {}
        response reportErrorMsg(Tstring* message, Tstring*) override { return record(message); }
        response reportMsg(Tstring* message, Tstring*) override { return record(message); }

    private:
        response record(Tstring* message) {
            fLog->push_back(message ? **message : "(null)");
            return kAcknowledged;
        }
        std::vector<std::string>* fLog;
    };

    TerrorHandler fHandler;
};

} // namespace foundation::testing
