/*
 * Splits a string at a separator character, appending each nonempty piece to an array.
 */
#include <foundation/container/TstringArray.h>

#include <cstring>

long Tstring::split(char separator, TstringArray& out) const {
    const char* text = **this;
    unsigned length = size();
    unsigned start = 0;
    for (unsigned i = 0; i <= length; ++i) {
        if (i == length || text[i] == separator) {
            // Adjacent, leading or trailing separators yield no empty pieces, so "a,,b" split at
            // ',' gives "a" and "b".
            if (i > start)
                out.addLast(Tstring(text + start, i - start));
            start = i + 1;
        }
    }
    return 0;
}
