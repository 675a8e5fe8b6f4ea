// TdebugReporter: a reporter that writes the messages it is given into a debug sink instead of
// showing them, so that an application can route its error handler into a trace file or the
// console. Titled messages become a title line with the message indented beneath it.
#pragma once

#include <foundation/core/Treporter.h>
#include <foundation/core/api.h>

class TdebugOutput;

/// A Treporter writing into a TdebugOutput, which must outlive it.
class FOUNDATION_API TdebugReporter : public Treporter {
public:
    /// Reports go to `output`; `defaultMessage` (not owned, may be null) stands in for a null
    /// message.
    explicit TdebugReporter(TdebugOutput& output, Tstring* defaultMessage = nullptr) noexcept
        : Treporter(defaultMessage), fOutput(output) {}
    ~TdebugReporter() override;

    /// Untitled: prints the message, the default message, or "???" when both are null, and a line
    /// end. Titled: prints "title:" and a line end, then the message that way one level deeper.
    /// Returns kNoResponse (0).
    response reportMsg(Tstring* message, Tstring* title) override;
    /// As reportMsg, with "*** ERROR *** " before the message of the untitled form and before the
    /// title of the titled form (the indented message line carries no tag). Returns kNoResponse.
    response reportErrorMsg(Tstring* message, Tstring* title) override;
    using Treporter::reportMsg;

    /// The sink written to.
    TdebugOutput& output() const noexcept { return fOutput; }

private:
    response report(Tstring* message, Tstring* title, bool error);

    TdebugOutput& fOutput;
};
