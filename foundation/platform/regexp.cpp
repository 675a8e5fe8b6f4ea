// A thin wrapper so that <regex.h> stays inside the platform layer.
#include "foundation/platform/regexp.h"

#include <regex.h>

#include <vector>

namespace foundation::platform {

int regexpMatch(const char* expression, const char* text, RegexpSpan* spans, size_t maxSpans,
                size_t& groups) {
    regex_t compiled;
    if (regcomp(&compiled, expression, REG_EXTENDED) != 0)
        return -1;
    groups = compiled.re_nsub;
    std::vector<regmatch_t> matches(maxSpans > 0 ? maxSpans : 1);
    int status = regexec(&compiled, text, maxSpans, maxSpans > 0 ? matches.data() : nullptr, 0);
    regfree(&compiled);
    if (status != 0)
        return 0;
    for (size_t i = 0; i < maxSpans; ++i) {
        spans[i].start = matches[i].rm_so;
        spans[i].end = matches[i].rm_eo;
    }
    return 1;
}

} // namespace foundation::platform
