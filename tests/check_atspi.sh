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

# shellcheck source=tests/x-session.sh
. "$here/x-session.sh"
x_session atspi
export LC_ALL=C.UTF-8
unset ZELVO_START_HIDDEN
start_x 1280x800 || { cat "$scratch/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }

# The accessibility bus comes up first, as a desktop's does: a program started while it is still
# being started is not seen on it.
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    sleep 0.1
done
# Qt joins the accessibility bus when a screen reader is on; this says one is.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$zelvo" >"$scratch/zelvo.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/atspi_names.py"
status=$?
[ $status -eq 0 ] || cat "$scratch/zelvo.log"
exit $status
