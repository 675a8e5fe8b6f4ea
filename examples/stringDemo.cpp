// Shows the foundation library's strings at work from another project: sharing, editing,
// number text, positional messages, glob and regular-expression matching, resource texts and
// reporting.
#include <foundation/foundation.h>

#include <cstdio>

namespace {

void show(const char* label, const Tstring& value) {
    std::printf("%-28s %s\n", label, *value);
}

} // namespace

int main() {
    // Copies share one block until one of them writes.
    Tstring scene("shots/seq010/frame0042.iff");
    Tstring copy(scene);
    std::printf("copy shares the block:       %s\n", copy.sharesWith(scene) ? "yes" : "no");
    copy.toUpperCase();
    std::printf("after writing to the copy:   %s\n", copy.sharesWith(scene) ? "yes" : "no");
    show("original:", scene);
    show("edited copy:", copy);

    // Paths.
    show("directory:", scene.directoryPath());
    show("base name:", scene.baseName());
    show("extension:", scene.extension());

    // Number text.
    Tstring number;
    number.setDouble(1234.5678, 2);
    show("1234.5678 with 2 places:", number);
    Tstring candidate(" -2.5e3 ");
    std::printf("%-28s %s -> %g\n",
                "is \" -2.5e3 \" a number:", candidate.isDouble() ? "yes" : "no",
                candidate.asFloat());

    // Positional messages: a translation may reorder its arguments.
    Tstring english("Frame ^1d of ^2s");
    Tstring reordered("^2s: image ^1(4)d");
    Tstring shot("seq010");
    Tstring message;
    message.format(&english, 42, &shot);
    show("message:", message);
    message.format(&reordered, 42, &shot);
    show("reordered message:", message);

    // Glob and regular expressions.
    std::printf("%-28s %s\n",
                "matches \"*/frame????.iff\":", scene.matches("*/frame????.iff") ? "yes" : "no");
    Tstring sequence, frame;
    int groups = scene.matchesRegexp("shots/(seq[0-9]+)/frame([0-9]+)\\.iff", &sequence, &frame);
    std::printf("%-28s %d groups: %s, %s\n", "regular expression:", groups, *sequence, *frame);

    // Resource texts.
    show("unit name 1732:", Tstring(TstringId(1732)));

    // Reports reach the installed reporter.
    TerrorHandler handler;
    Tstring caption("stringDemo");
    handler.setReporter(new Treporter(&caption));
    handler.reportError(Tstring("this report goes to standard error"));

    try {
        throw TfailedException(7);
    } catch (const Texception& e) {
        Texception* kept = e.cache();
        std::printf("%-28s status %d\n",
                    "cached exception:", static_cast<TfailedException*>(kept)->status());
    }
    return groups == 2 ? 0 : 1;
}
