#!/usr/bin/env bash
# Keeps the includes between folders to what docs/architecture.md allows. The page is the rule:
# its table "What each folder may include" names, for every folder, the folders its files may
# include; its table "Shared headers" names the few headers of a higher folder that every folder
# may use; its table "Ties" names single files that reach upward and why. This script reads those
# three tables, checks that the first one only points downward (a folder may name folders of a
# lower floor, or of its own floor), and then fails on any include in the library, the plug-in,
# the tool or the dialog that none of them allows.
#   tools/checkLayers.sh [ROOT]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
page=$root/docs/architecture.md
[[ -f "$page" ]] || {
    echo "layers: $page is missing" >&2
    exit 1
}

# The rows of the table under the heading $1: each row's cells, backquotes dropped, "|"-separated.
table_rows() {
    awk -v heading="$1" '
        /^## / { inside = ($0 == "## " heading); next }
        inside && /^\|/ && !/^\|[- |]*$/ { print }
    ' "$page" | tail -n +2 | tr -d '`'
}

declare -A floor allowed shared ties
while IFS='|' read -r _ folder level may _; do
    folder=$(xargs <<<"$folder")
    floor[$folder]=$(xargs <<<"$level")
    allowed[$folder]=" $(xargs <<<"${may//,/ }") "
done < <(table_rows "What each folder may include")
((${#floor[@]})) || {
    echo "layers: no rows under \"What each folder may include\" in $page" >&2
    exit 1
}

status=0
for folder in "${!allowed[@]}"; do
    for other in ${allowed[$folder]}; do
        [[ "$other" == "-" || "$other" == "nothing" ]] && continue
        if [[ -z "${floor[$other]:-}" ]]; then
            echo "layers: $folder may include $other, which the table does not list" >&2
            status=1
        elif ((floor[$other] > floor[$folder])); then
            echo "layers: $folder (floor ${floor[$folder]}) may include $other (floor ${floor[$other]}): the table points upward" >&2
            status=1
        fi
    done
done

while IFS='|' read -r _ header _; do
    header=$(xargs <<<"$header")
    [[ -n "$header" ]] && shared[$header]=1
done < <(table_rows "Shared headers")
while IFS='|' read -r _ file header _; do
    file=$(xargs <<<"$file")
    header=$(xargs <<<"$header")
    [[ -n "$file" ]] && ties["$file>$header"]=1
done < <(table_rows "Ties")

# Every include of a library or plug-in header, as "file target", checked in one pass: the folder
# of a path is its subsystem for foundation/<subsystem>/..., the umbrella header by its name, the
# top-level folders (imageServer, tools/foundation, setup) by their path.
cd "$root"
rules=$(
    for folder in "${!allowed[@]}"; do echo "allow ${folder} ${allowed[$folder]}"; done
    for folder in "${!floor[@]}"; do echo "folder $folder"; done
    for header in "${!shared[@]}"; do echo "shared $header"; done
    for tie in "${!ties[@]}"; do echo "tie ${tie%%>*} ${tie#*>}"; done
)
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](foundation|imageServer)/' \
    foundation imageServer tools/foundation setup --include='*.h' --include='*.cpp' |
    sed -E 's/^([^:]+):[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1 \2/' |
    awk -v rules="$rules" '
        function folder_of(path, parts) {
            if (path == "foundation/foundation.h") return "foundation.h"
            split(path, parts, "/")
            if (parts[1] == "foundation" && length(parts) >= 3) return parts[2]
            if (parts[1] == "tools" && parts[2] == "foundation") return "tools/foundation"
            return parts[1]
        }
        BEGIN {
            n = split(rules, lines, "\n")
            for (i = 1; i <= n; ++i) {
                k = split(lines[i], w, " ")
                if (w[1] == "allow") for (j = 3; j <= k; ++j) may[w[2] " " w[j]] = 1
                else if (w[1] == "folder") known[w[2]] = 1
                else if (w[1] == "shared") shared[w[2]] = 1
                else if (w[1] == "tie") tie[w[2] " " w[3]] = 1
            }
        }
        {
            file = $1; target = $2
            from = folder_of(file); other = folder_of(target)
            if (from == other || (target in shared) || ((file " " target) in tie)) next
            if (!(from in known)) {
                print "layers: " file " is in " from ", which the table does not list"
                bad = 1
            } else if (!((from " " other) in may)) {
                print "layers: " file " includes " target ", but " from " may not include " other
                bad = 1
            }
        }
        END { exit bad }
    ' >&2 || status=1

if ((status)); then
    echo "layers: see docs/architecture.md for what each folder may include" >&2
    exit 1
fi
echo "layers: every include between folders is one docs/architecture.md allows"
