#!/usr/bin/env bash
# The whole setup program on a virtual X server of its own: the window is found by its title, its
# size, title and icon are checked, screenshots of the dialog and of its minimised painting are
# compared with reference images, and every button is pressed.
#   Round one records the shell requests (SETUP_SHELL_RECORD) and checks each button's verb, file
#   and directory exactly, the pressed face, a click from the keyboard, and that EXIT ends the
#   program with exit code 0.
#   Round two lets the requests through to the desktop: a stand-in default application (a
#   desktop file made the default for text, HTML and folders) records what it is asked to open,
#   and the installer is a script that records where it ran. INSTALL with no "Quon" folder on the
#   medium must change nothing that shows. Escape then ends the program, with exit code 0.
# The medium lies deeper than 260 characters, so that a cut path would show in every request.
# The reference screenshots are composed from the artwork by makeReference.sh.
# Usage: dialogTest.sh <setup program> <reference data directory> <artwork directory>
set -euo pipefail
program=$1
reference=$2/dialog.png
minimised=$2/minimised.png
art=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in Xvfb xdotool xprop xwininfo import compare; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup-debian.sh installs it)"
done

work=$(mktemp -d)
xvfb_pid=
setup_pid=
cleanup() {
    [[ -n "$setup_pid" ]] && kill "$setup_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to about thirty seconds for a condition (a command), so that a slow machine only waits
# longer; nothing here measures time. (Ten seconds were too few on a 2-core machine running the
# rest of the tests beside this one: launching a desktop application took longer there.)
wait_for() {
    local i
    for ((i = 0; i < 600; i++)); do
        if "$@"; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# A server on a display number nobody uses: Xvfb picks it and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n 1 "$work/display")

# A quiet, private desktop session: its own home, no accessibility bus, X11.
mkdir -p "$work/home" "$work/runtime" "$work/config" "$work/data/applications"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data XDG_DATA_DIRS=/usr/share NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset DBUS_SESSION_BUS_ADDRESS SETUP_SHELL_RECORD

medium=$work/medium
for ((i = 0; i < 12; i++)); do
    medium+=/distribution-medium-folder-$i
done
((${#medium} > 300)) || fail "the medium's path is only ${#medium} characters"
mkdir -p "$medium"
cp "$program" "$medium/setup"

# Dialog units to pixels with the dialog's base units: x * 6 / 4 and y * 13 / 8, rounded.
px_x() { echo $(((($1 * 6 * 2) + 4) / 8)); }
px_y() { echo $(((($1 * 13 * 2) + 8) / 16)); }
# A point inside button i (0 INSTALL .. 4 EXIT): its middle across, six pixels below its top,
# clear of the next button, which overlaps its bottom by one dialog unit.
button_x() { echo $(($(px_x 17) + $(px_x 132) / 2)); }
button_y() { echo $(($(px_y $((133 + 11 * $1))) + 6)); }

start_setup() {
    "$medium/setup" >"$work/setup.out" 2>&1 &
    setup_pid=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quon Installation$' |
        head -n 1) || true
    [[ -n "$window" ]] || fail "no window titled 'Quon Installation': $(cat "$work/setup.out")"
    # Keyboard focus to the dialog, as a window manager gives it to a new window.
    xdotool windowfocus --sync "$window"
}

# Checks that the program ends, after `$1`, with exit code 0 and nothing on its error stream.
wait_for_end() {
    wait_for bash -c "! kill -0 $setup_pid 2>/dev/null" || fail "$1 did not end the program"
    local status=0
    wait "$setup_pid" || status=$?
    setup_pid=
    ((status == 0)) || fail "the program ended with exit code $status: $(cat "$work/setup.out")"
    # GTK reports misuse (criticals, warnings) on the error stream: a clean run says nothing.
    [[ ! -s "$work/setup.out" ]] || fail "the program wrote: $(cat "$work/setup.out")"
}
press_exit() {
    xdotool mousemove --window "$window" "$(button_x)" "$(button_y 4)" click 1
    wait_for_end "EXIT"
}

line_count() { [[ -f "$1" ]] && wc -l <"$1" || echo 0; }
# True once the file `$1` holds at least `$2` lines. A condition for wait_for must be a command
# that counts again on every try: `wait_for test "$(line_count f)" -gt n` would count once, before
# a busy program has handled the click, and then wait on that stale number until it gives up.
has_lines() { (($(line_count "$1") >= $2)); }

# Without a display the program says so and fails, rather than crash.
status=0
env -u DISPLAY "$medium/setup" >"$work/nodisplay.out" 2>&1 || status=$?
((status == 1)) || fail "without a display the exit code is $status, not 1"
grep -q "cannot open the display" "$work/nodisplay.out" ||
    fail "without a display: $(cat "$work/nodisplay.out")"

# ---- Round one: the requests recorded ----------------------------------------------------------
export SETUP_SHELL_RECORD=$work/requests.log
start_setup

geometry=$(xwininfo -id "$window")
grep -q 'Width: 524$' <<<"$geometry" || fail "client width is not 524: $geometry"
grep -q 'Height: 322$' <<<"$geometry" || fail "client height is not 322: $geometry"
properties=$(xprop -id "$window" WM_NAME _NET_WM_ICON)
grep -q 'WM_NAME(STRING) = "Quon Installation"' <<<"$properties" ||
    fail "title: $(head -n 1 <<<"$properties")"
grep -q 'Icon (32 x 32)' <<<"$properties" || fail "no 32 x 32 icon on the window"

# The screenshot shows no text drawn by fonts (the captions are pictures), so the comparison is
# close: a few pixels of slack for a step of blending, none for anything moved or missing.
screenshot_matches() {
    import -window "$window" "$work/screenshot.png" 2>/dev/null || return 1
    local differing
    differing=$(compare -metric AE -fuzz 3% "$work/screenshot.png" "$1" null: 2>&1) || true
    [[ "$differing" =~ ^[0-9]+$ ]] && ((differing <= 64))
}
expect_screenshot() {
    if ! wait_for screenshot_matches "$1"; then
        cp "$work/screenshot.png" "${TMPDIR:-/tmp}/setup-dialog-screenshot.png"
        fail "$2: the screenshot differs from $1 (kept as ${TMPDIR:-/tmp}/setup-dialog-screenshot.png)"
    fi
}
expect_screenshot "$reference" "the dialog"

# Minimised, the dialog paints the program icon centred on its black background. There is no
# window manager here to minimise it: the property a window manager sets says it is hidden.
xprop -id "$window" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN
expect_screenshot "$minimised" "minimised"
xprop -id "$window" -remove _NET_WM_STATE
expect_screenshot "$reference" "restored"

# Held down, a button shows its down face (the bottom rows belong to the next button).
pressed_face_shows() {
    import -window "$window" -crop "198x18+$(($(button_x) - 99))+$(($(button_y 2) - 6))" +repage \
        "$work/pressed.png" 2>/dev/null || return 1
    convert "$art/EXPLORED.png" -crop 198x18+0+0 +repage "$work/down.png"
    local differing
    differing=$(compare -metric AE "$work/pressed.png" "$work/down.png" null: 2>&1) || true
    [[ "$differing" == 0 ]]
}

expected=()
click_and_expect() {
    local index=$1 line=$2
    local before
    before=$(line_count "$SETUP_SHELL_RECORD")
    if ((index == 2)); then
        xdotool mousemove --window "$window" "$(button_x)" "$(button_y 2)" mousedown 1
        wait_for pressed_face_shows || fail "EXPLORE held down does not show its down face"
        xdotool mouseup 1
    else
        xdotool mousemove --window "$window" "$(button_x)" "$(button_y "$index")" click 1
    fi
    wait_for has_lines "$SETUP_SHELL_RECORD" $((before + 1)) ||
        fail "button $index asked the shell for nothing"
    expected+=("$line")
}
click_and_expect 0 "open|Setup.exe|$medium/Quon"
click_and_expect 1 "open|ReadMe.txt|$medium"
click_and_expect 2 "explore|$medium|$medium"
click_and_expect 3 "open|index.html|$medium/Quon/Tutorials"
# From the keyboard: TUTORIAL has the focus; Shift+Tab moves it to EXPLORE, the space bar clicks.
xdotool key shift+Tab
xdotool key space
wait_for has_lines "$SETUP_SHELL_RECORD" 5 || fail "the space bar clicked nothing"
expected+=("explore|$medium|$medium")

actual=$(cat "$SETUP_SHELL_RECORD")
wanted=$(printf '%s\n' "${expected[@]}")
[[ "$actual" == "$wanted" ]] || fail "requests differ; expected:
$wanted
got:
$actual"
press_exit
unset SETUP_SHELL_RECORD

# ---- Round two: the requests carried out -------------------------------------------------------
opened=$work/opened.log
cat >"$work/openWith.sh" <<EOF
#!/bin/sh
for file in "\$@"; do echo "\$file" >> "$opened"; done
EOF
chmod +x "$work/openWith.sh"
cat >"$XDG_DATA_HOME/applications/openWith.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Recording viewer
Exec=$work/openWith.sh %f
MimeType=text/plain;text/html;inode/directory;
NoDisplay=true
EOF
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<EOF
[Default Applications]
text/plain=openWith.desktop
text/html=openWith.desktop
inode/directory=openWith.desktop
EOF
echo "Read me first." >"$medium/ReadMe.txt"

start_setup
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
windows_before=$(visible_windows)
# INSTALL without the "Quon" folder: nothing opens and the dialog stays.
xdotool mousemove --window "$window" "$(button_x)" "$(button_y 0)" click 1
# A click after it is handled only once the one before it was; README's opening proves both.
xdotool mousemove --window "$window" "$(button_x)" "$(button_y 1)" click 1
wait_for test -s "$opened" || fail "README opened nothing: $(cat "$work/setup.out")"
kill -0 "$setup_pid" || fail "the program ended after INSTALL without a Quon folder"
[[ "$(visible_windows)" == "$windows_before" ]] || fail "INSTALL without Quon showed a window"
[[ "$(cat "$opened")" == "$medium/ReadMe.txt" ]] || fail "README opened $(cat "$opened")"

# The installer: a program in the Quon folder, run in that folder.
mkdir -p "$medium/Quon/Tutorials"
printf '#!/bin/sh\npwd > ran.tmp && mv ran.tmp ran\n' >"$medium/Quon/Setup.exe"
chmod +x "$medium/Quon/Setup.exe"
echo "<html><body>Tutorials</body></html>" >"$medium/Quon/Tutorials/index.html"
xdotool mousemove --window "$window" "$(button_x)" "$(button_y 0)" click 1
wait_for test -f "$medium/Quon/ran" || fail "INSTALL did not run Quon/Setup.exe"
[[ "$(cat "$medium/Quon/ran")" == "$medium/Quon" ]] ||
    fail "the installer ran in $(cat "$medium/Quon/ran")"

xdotool mousemove --window "$window" "$(button_x)" "$(button_y 3)" click 1
wait_for has_lines "$opened" 2 || fail "TUTORIAL opened nothing"
xdotool mousemove --window "$window" "$(button_x)" "$(button_y 2)" click 1
wait_for has_lines "$opened" 3 || fail "EXPLORE opened nothing"
wanted=$(printf '%s\n' "$medium/ReadMe.txt" "$medium/Quon/Tutorials/index.html" "$medium")
[[ "$(cat "$opened")" == "$wanted" ]] || fail "opened files differ; expected:
$wanted
got:
$(cat "$opened")"
# Escape cancels the dialog, which ends the program as EXIT does.
xdotool key Escape
wait_for_end "Escape"
echo "setup dialog: window, screenshot, requests, launches and exit as expected"
