// Diagnostics an application turns on at start-up: an error handler with a reporter (without
// one, the library's reports are dropped silently), a debug sink that objects describe
// themselves into, a nested timer around a piece of work, and the memory footprint of an object
// graph.
//   diagnostics
#include <foundation/foundation.h>

#include <cstdio>

int main() {
    // The three lines every application needs before anything else: a handler that routes the
    // library's reports, and a reporter that shows them (errors go to standard error).
    TerrorHandler handler;
    handler.setReporter(new Treporter);
    theErrorHandler->reportWarning(Tstring("reports now reach standard error"));

    // Objects describe themselves into an indenting sink: here the standard output.
    TdebugOutput& out = TdebugOutput::sCout();
    out.beginSection("a matrix");
    T4dDblMatrix identity;
    identity.debug(out, 0);
    out.endSection();

    // A nested timer: named once, started and stopped around the work it measures.
    const int building = TnestedTimers::getIndex("build the strings", nullptr);
    TnestedTimers::start(building);
    TstringArray names;
    for (int i = 0; i < 1000; ++i)
        names.addLast(Tstring("object") + Tstring().setInt32(i));
    TnestedTimers::stop(building);
    std::printf("built %u names in %d call of the timer\n", names.length(),
                int(TnestedTimers::getCount(building, 0)));

    // The footprint: every string block is counted once, however many strings share it.
    Tfootprint footprint;
    footprint.addObject("Tstring", &names[0]);
    std::printf("the first name takes %u bytes with its character block\n", footprint.totalSize());
    return 0;
}
