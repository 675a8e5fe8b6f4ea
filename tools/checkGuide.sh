#!/usr/bin/env bash
# The guide (docs/guide.md) shows each of its programs whole; the programs themselves live in
# examples/, where the package test builds and runs them. Fail when a program shown in the guide
# differs from its file, so that what a newcomer copies from the page is what the tests ran.
# A program is marked in the page by a line "<!-- examples/NAME.cpp -->" right before its
# fenced block.
#   tools/checkGuide.sh [ROOT]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
page=$root/docs/guide.md
status=0
shown=0
while read -r file; do
    shown=$((shown + 1))
    if [[ ! -f "$root/$file" ]]; then
        echo "guide: $file is shown in docs/guide.md but does not exist" >&2
        status=1
        continue
    fi
    # The block after the marker: from the line after the opening fence to the closing fence.
    if ! diff -u "$root/$file" <(awk -v marker="<!-- $file -->" '
            $0 == marker { found = 1; next }
            found == 1 && /^```/ { found = 2; next }
            found == 2 && /^```$/ { exit }
            found == 2 { print }' "$page") >&2; then
        echo "guide: the program shown for $file in docs/guide.md is not the file's text" >&2
        status=1
    fi
done < <(sed -nE 's/^<!-- (examples\/[A-Za-z0-9_]+\.cpp) -->$/\1/p' "$page")
if ((shown == 0)); then
    echo "guide: docs/guide.md shows no program" >&2
    exit 1
fi
((status == 0)) && echo "guide: the $shown programs shown are those in examples/"
exit "$status"
