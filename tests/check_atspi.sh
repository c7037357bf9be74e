#!/usr/bin/env bash
# Starts the real application on Xvfb with the accessibility bus that desktops run (at-spi2-core)
# and has tests/atspi_names.py read it as a screen reader does.
#
#   check_atspi.sh ZELVO
set -uo pipefail
zelvo=$1
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIP: $*"
    exit 77
}

command -v Xvfb >/dev/null 2>&1 || skip "Xvfb is not installed (package xvfb)"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "the accessibility bus is not installed (package at-spi2-core)"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    skip "Python's AT-SPI binding is not installed (packages python3-gi, gir1.2-atspi-2.0)"
# The accessibility bus is found through the session bus: a session bus of its own.
if [ -z "${ZELVO_ATSPI_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null 2>&1 || skip "no dbus-run-session (package dbus)"
    ZELVO_ATSPI_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d /tmp/zelvo-atspi.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/home/.config \
    XDG_CACHE_HOME=$scratch/home/.cache XDG_DATA_HOME=$scratch/home/.local/share LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY ZELVO_START_HIDDEN QT_SCALE_FACTOR

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.05
done
[ -s "$scratch/display" ] || { cat "$scratch/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
display=$(head -n1 "$scratch/display")
export DISPLAY=":$display"

# Qt joins the accessibility bus when a screen reader is on; this says one is.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$zelvo" >"$scratch/zelvo.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/atspi_names.py"
status=$?
[ $status -eq 0 ] || cat "$scratch/zelvo.log"
exit $status
