#!/usr/bin/env bash
# Runs a program of an ordinary user against the unpacked Debian packages, as a user who is not
# root: a ten-line program asking GETENV("HOME"), built with pkg-config, run with and without a
# terminal and with a home it cannot write, and the installed tool's `settings list`. Checks that
# the home is the user's own, that reading writes no settings file, that an unwritable home asks
# (and ends the program when there is no terminal to answer on), and that the installation's
# defaults name folders the packages really install.
#   tools/packageUserTest.sh ROOT
# ROOT: the scratch root the packages were unpacked into (holding usr/). Needs root, to run the
# checks as another user: through $RUN_AS_USER (a script taking [--no-tty] COMMAND..., default
# /work/shared/tools/run-as-user.sh when present), else as the user "tryuser" made here.
set -euo pipefail
unpacked=$(cd "${1:?usage: $0 ROOT}" && pwd)

fail() {
    echo "package user test: $*" >&2
    exit 1
}
if [[ $(id -u) != 0 ]]; then
    echo "package user test: skipped (needs root to run as another user)"
    exit 0
fi
command -v script >/dev/null || fail "no 'script' program to give the runs a terminal"

runner=${RUN_AS_USER:-/work/shared/tools/run-as-user.sh}
user=tryuser
as_user() {
    if [[ -x "$runner" ]]; then
        "$runner" "$@"
        return
    fi
    id "$user" >/dev/null 2>&1 || useradd -m "$user"
    local notty=0
    if [[ "$1" == --no-tty ]]; then notty=1; shift; fi
    if ((notty)); then
        su "$user" -s /bin/bash -c "cd ~ && $(printf '%q ' "$@")" </dev/null
    else
        su "$user" -s /bin/bash -c "cd ~ && $(printf '%q ' "$@")"
    fi
}
# The user's name and home, as the password database has them (the runner makes the user).
as_user --no-tty true
home=$(getent passwd "$user" | cut -d: -f6)
[[ -d "$home" ]] || fail "the user $user has no home directory"

# Everything the user runs or reads lies in a world-readable scratch directory.
scratch=$(mktemp -d /tmp/foundation-user-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
cp -a "$unpacked" "$scratch/root"
usr=$scratch/root/usr
pcdir=$(dirname "$(find "$usr" -name foundation.pc | head -n 1)")
libdir=$(PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH='' pkg-config --variable=libdir foundation)

mkdir -p "$scratch/app/bin"
cat >"$scratch/app/home.cpp" <<'PROGRAM'
// What every program of the package asks first: the user's home, through the settings store.
#include <foundation/environment/TQuonRegNT.h>

#include <cstdio>

int main() {
    const char* home = GETENV("HOME");
    std::printf("HOME=%s\n", home ? home : "(unset)");
    return home ? 0 : 1;
}
PROGRAM
# The libraries after the sources, as a linker that drops unused libraries needs them.
# shellcheck disable=SC2046
g++ -o "$scratch/app/bin/home" "$scratch/app/home.cpp" \
    $(PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH='' pkg-config --cflags --libs foundation) \
    -Wl,-rpath,"$libdir" || fail "the user's program does not build"

# The user's settings in the scratch directory, so no run depends on what an earlier one left.
mkdir -p "$scratch/config" "$scratch/chosen" "$scratch/locked"
chown "$user" "$scratch/config" "$scratch/chosen"
chmod 755 "$scratch/locked"
places=(env "XDG_CONFIG_HOME=$scratch/config" "XDG_CONFIG_DIRS=$scratch/xdg")
settings=$scratch/config/Zentrik

expect_run() { # NAME STATUS OUT-PATTERN ERR-PATTERN -- the captured run in $status, $out, $err
    [[ $status == "$2" ]] || fail "$1: exit status $status, not $2${err:+: $err}"
    grep -Eq "$3" <<<"$out" || fail "$1: output does not match $3: $out"
    [[ -z "$4" ]] || grep -Eq "$4" <<<"$err" || fail "$1: errors do not match $4: $err"
}
capture() { # COMMAND...: runs it, keeping standard output, standard error and the status
    set +e
    out=$("$@" 2>"$scratch/err")
    status=$?
    set -e
    err=$(cat "$scratch/err")
}

# The user's own home, without a terminal and with one; reading writes no settings file.
capture as_user --no-tty "${places[@]}" "$scratch/app/bin/home"
expect_run "no terminal" 0 "^HOME=$home\$" ""
[[ -z "$err" ]] || fail "no terminal: unexpected errors: $err"
capture as_user script -qec "$(printf '%q ' "${places[@]}" "$scratch/app/bin/home")" /dev/null \
    </dev/null
expect_run "terminal" 0 "^HOME=$home"$'\r'"?\$" ""
[[ ! -e "$settings" ]] || fail "reading HOME wrote the settings: $(find "$settings" -type f)"

# A home the user cannot write: without a terminal the program says why and ends (status 255).
capture as_user --no-tty "${places[@]}" "HOME=$scratch/locked" "$scratch/app/bin/home"
expect_run "unwritable home, no terminal" 255 "^\$" \
    "Unable to write to $user's HOME Directory : $scratch/locked"
grep -q "exit Program?" <<<"$err" || fail "unwritable home, no terminal: no exit question: $err"
[[ ! -e "$settings" ]] || fail "an unanswered question wrote the settings"

# With a terminal the user is asked, picks a folder, and the choice is kept for the next run.
capture as_user script -qec \
    "$(printf '%q ' "${places[@]}" "HOME=$scratch/locked" "$scratch/app/bin/home")" /dev/null \
    < <(printf 'o\n%s\n' "$scratch/chosen")
expect_run "unwritable home, terminal" 0 "HOME=$scratch/chosen/$user" ""
grep -q "Select a Writable Directory" <<<"$out" || fail "the folder was not asked for: $out"
capture as_user --no-tty "${places[@]}" "HOME=$scratch/locked" "$scratch/app/bin/home"
expect_run "the chosen home, next run" 0 "^HOME=$scratch/chosen/$user\$" ""

# The installed tool's defaults name folders of the packages; the plug-in folder is really there.
rm -rf "$settings"
capture as_user --no-tty "${places[@]}" "$usr/bin/foundation" settings list
expect_run "settings list" 0 "^HOME=$home\$" ""
grep -qx "XBMLANGPATH=$usr/share/foundation/bitmaps" <<<"$out" ||
    fail "settings list: XBMLANGPATH is not under $usr/share/foundation: $out"
plugins=$(sed -n 's/^QUON_PLUG_IN_PATH=//p' <<<"$out")
installed=$(cut -d';' -f2 <<<"$plugins")
[[ -f "$installed/png.so" ]] || fail "QUON_PLUG_IN_PATH ($plugins) misses the installed modules"
[[ $(cut -d';' -f3 <<<"$plugins") == "$home/quon/plug-ins" ]] ||
    fail "QUON_PLUG_IN_PATH ($plugins) misses the user's folder in $home"
[[ ! -e "$settings" ]] || fail "settings list wrote the settings"
echo "package user test: passed as $user (home $home)"
