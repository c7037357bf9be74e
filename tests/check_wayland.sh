#!/usr/bin/env bash
# Starts the real application on a headless Wayland compositor (weston) and checks what a user of
# a Wayland session meets: the status window appears on the screen, a second start hands over to
# the running one with its activation token, the quit signal ends it, and it prints nothing on
# the way. Qt says so when a program asks for what Wayland does not allow (placing or raising
# a window, the cursor's position), so any line it writes is a failure. Then WINDOWS (the test
# program wayland_windows) opens every other window on the same compositor, at scale 1 and 2.
#
#   check_wayland.sh ZELVO WINDOWS QT_PLUGIN_DIR
set -uo pipefail
zelvo=$1
windows=$2
plugins=$3

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}

command -v weston >/dev/null 2>&1 || skip "weston is not installed (package weston)"
command -v weston-debug >/dev/null 2>&1 || skip "weston-debug is not installed (package weston)"
compgen -G "$plugins/platforms/libqwayland-*.so" >/dev/null ||
    skip "Qt's Wayland platform plugin is not in $plugins/platforms (package qt6-wayland)"
# The tray watcher and the key store are on the session bus.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    command -v dbus-run-session >/dev/null 2>&1 || skip "no session bus and no dbus-run-session (package dbus)"
    exec dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d /tmp/zelvo-wayland.XXXXXX)
weston_pid=
zelvo_pid=
cleanup() {
    [ -n "$zelvo_pid" ] && kill "$zelvo_pid" 2>/dev/null
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# A session of its own: folders, socket and single-instance socket, so no real one is met.
mkdir -m 700 "$scratch/runtime" "$scratch/home"
export XDG_RUNTIME_DIR=$scratch/runtime HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config \
    XDG_CACHE_HOME=$scratch/home/.cache XDG_DATA_HOME=$scratch/home/.local/share
unset DISPLAY ZELVO_START_HIDDEN DESKTOP_AUTOSTART_ID DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN QT_SCALE_FACTOR
export WAYLAND_DISPLAY=zelvo-test QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland LC_ALL=C.UTF-8
# weston's headless back end has no seat, and Qt 6.4's text-input context reads the missing seat
# (and crashes) as soon as a line edit draws its cursor; a desktop always has one. The compose
# context is what Qt takes without text-input.
export QT_IM_MODULE=compose
width=1280
height=900

# --debug lets weston-debug read the scene graph: the windows on the screen, each with its
# role, process, title and application id.
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --width=$width --height=$height \
    --idle-time=0 --no-config --debug --log="$scratch/weston.log" &
weston_pid=$!
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || fail "weston did not start: $(cat "$scratch/weston.log")"

# WAYLAND_DEBUG shows the requests the program sends; they start with a time in brackets.
WAYLAND_DEBUG=client "$zelvo" >"$scratch/zelvo.out" 2>&1 &
zelvo_pid=$!

# "View 0 (role xdg_toplevel, PID 123, surface ID 7, top-level window 'Zelvo…' of zelvo, 0x…):"
# followed by "position: (x, y) -> (x2, y2)": one line for each window of zelvo's on the screen.
window() {
    weston-debug scene-graph 2>/dev/null |
        grep -A1 -E "role xdg_toplevel, PID $zelvo_pid, .* of zelvo, " | grep -o -E 'position: .*'
}
shown=
for _ in $(seq 150); do
    kill -0 "$zelvo_pid" 2>/dev/null || fail "zelvo ended at the start: $(grep -v '^\[' "$scratch/zelvo.out")"
    shown=$(window) && break
    sleep 0.1
done
[ -n "$shown" ] || fail "no window of zelvo on weston's screen:
$(weston-debug scene-graph 2>&1)"
echo "on the screen: $shown"
# Where a window goes is the compositor's on Wayland; its size is the program's.
while read -r x1 y1 x2 y2; do
    ((x2 - x1 <= width && y2 - y1 <= height)) || fail "a window is larger than the ${width}x${height} screen"
done < <(echo "$shown" | grep -o -E -- '-?[0-9]+' | paste -d ' ' - - - -)

# A second start finds the running one, hands over its token and ends.
XDG_ACTIVATION_TOKEN=zelvo-second-start timeout 20 "$zelvo" >"$scratch/second.out" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second start ended with $status: $(cat "$scratch/second.out")"
[ -s "$scratch/second.out" ] && fail "the second start wrote: $(cat "$scratch/second.out")"
sleep 1
window >/dev/null || fail "the window is gone after the second start"
# Where the compositor offers xdg-activation, the token is how the window comes forward.
if grep -q '"xdg_activation_v1"' "$scratch/zelvo.out"; then
    grep -q 'xdg_activation_v1@[0-9]*\.activate("zelvo-second-start"' "$scratch/zelvo.out" ||
        fail "the second start's token was not used to activate the window"
    echo "activated with the second start's token"
else
    echo "this weston offers no xdg_activation_v1: the token is handed over, the compositor cannot use it"
fi

# The quit signal ends it, as the session's end does.
kill -TERM "$zelvo_pid"
for _ in $(seq 100); do
    kill -0 "$zelvo_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$zelvo_pid" 2>/dev/null && fail "zelvo did not end on SIGTERM"
wait "$zelvo_pid"
status=$?
zelvo_pid=
said=$(grep -v -E '^\[ *[0-9]+\.[0-9]+\]' "$scratch/zelvo.out")
[ $status -eq 0 ] || fail "zelvo ended with $status:
$said"
[ -z "$said" ] || fail "zelvo wrote on Wayland:
$said"
echo "ok: zelvo ran on Wayland without a warning"

# At twice the scale the screen is 640 by 450: the tallest sheet must still fit.
for scale in 1 2; do
    QT_SCALE_FACTOR=$scale "$windows" || fail "the windows test failed on Wayland at scale $scale"
done
