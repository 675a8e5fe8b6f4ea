// Both report kinds share one layout and differ only in a tag. Each line end is written on its own,
// so that a message cut to the sink's buffer still ends its line. The answer is 0, not
// "acknowledged": a reporter that only logs has shown nothing to anyone, so an assertion alert
// still runs its callback after reporting through it.
#include <foundation/diagnostics/TdebugReporter.h>

#include <foundation/diagnostics/TdebugOutput.h>

namespace {
// Stands in for a message when neither the message nor the default message is given.
const char kNoMessage[] = "???";
} // namespace

TdebugReporter::~TdebugReporter() = default;

Treporter::response TdebugReporter::reportMsg(Tstring* message, Tstring* title) {
    return report(message, title, false);
}

Treporter::response TdebugReporter::reportErrorMsg(Tstring* message, Tstring* title) {
    return report(message, title, true);
}

Treporter::response TdebugReporter::report(Tstring* message, Tstring* title, bool error) {
    const Tstring* text = message ? message : defaultMessage();
    const char* shown = text ? **text : kNoMessage;
    const char* tag = error ? "*** ERROR *** " : "";
    if (!title) {
        fOutput.print("%s%s", tag, shown);
        fOutput.printNoIndent("\n");
        return kNoResponse;
    }
    fOutput.print("%s%s:", tag, **title);
    fOutput.printNoIndent("\n");
    fOutput.setIndent(1);
    fOutput.print("%s", shown);
    fOutput.printNoIndent("\n");
    fOutput.setIndent(-1);
    return kNoResponse;
}
