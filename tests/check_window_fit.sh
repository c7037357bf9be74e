#!/usr/bin/env bash
# Runs the window fit tests (test_ScreenFit --display) on a real X server, Xvfb, with a window
# manager (openbox) and a panel along the screen's top (xfce4-panel), as a small laptop's desktop
# has them; without those two, on the bare server.
#
#   check_window_fit.sh TEST WIDTHxHEIGHT SCALE LANGUAGE [GOOGLETEST ARGUMENTS...]
#
# The screen is WIDTHxHEIGHT device pixels; at SCALE 2 a 2560x1600 screen is 1280x800 logical.
# With ZELVO_TEST_SCREENSHOT=FILE.png the placement test saves the screen after the first show.
set -uo pipefail
test_binary=$1
size=$2
scale=$3
language=$4
shift 4

skip() {
    echo "SKIP: $*"
    exit 77
}

command -v Xvfb >/dev/null 2>&1 || skip "Xvfb is not installed (package xvfb)"
# The panel keeps its settings on the session bus, and is one to a bus: a bus of its own.
if [ -z "${ZELVO_WINDOW_FIT_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null 2>&1 || skip "no dbus-run-session (package dbus)"
    ZELVO_WINDOW_FIT_BUS=1 exec dbus-run-session -- "$0" "$test_binary" "$size" "$scale" "$language" "$@"
fi

# shellcheck source=tests/x-session.sh
. "$(dirname "$0")/x-session.sh"
x_session window-fit

# start_desktop: the window manager and the panel on that server, in the background; fails
# where the panel's strut does not appear.
start_desktop() {
    openbox --sm-disable >>"$scratch/openbox.log" 2>&1 &
    pids+=($!)
    # The panel's strut is in the window manager's work area once both are up.
    xfce4-panel --sm-client-disable >>"$scratch/panel.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 300); do
        workarea=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *[0-9]*, *\([0-9]*\),.*/\1/p')
        [ "${workarea:-0}" -gt 0 ] && return 0
        sleep 0.05
    done
    return 1
}

# On a busy machine each part has been seen to stay silent, or the server to go away: the whole
# desktop is set up again, up to three times.
desktop_wanted=false
command -v openbox >/dev/null 2>&1 && command -v xfce4-panel >/dev/null 2>&1 &&
    command -v xprop >/dev/null 2>&1 && desktop_wanted=true
desktop="bare Xvfb"
ready=false
for _ in 1 2 3; do
    if start_x "$size" && { ! $desktop_wanted || start_desktop; }; then
        ready=true
        break
    fi
    x_session_stop
done
if ! $ready; then
    cat "$scratch/xvfb.log" "$scratch/openbox.log" "$scratch/panel.log" 2>/dev/null
    echo "FAIL: Xvfb, openbox or xfce4-panel did not come up"
    exit 1
fi
if $desktop_wanted; then
    desktop="openbox with xfce4-panel, $workarea px along the top"
    export ZELVO_TEST_PANEL=$workarea
fi
echo "$size at scale $scale, language $language, $desktop"
"$test_binary" --display --scale="$scale" --language="$language" "$@"
