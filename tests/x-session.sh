# Sourced by the tests that start programs on an X server of their own (Xvfb): a scratch session
# of folders that no real one shares, the processes started into it ended at exit, and the server.
#
#   x_session NAME      makes $scratch (/tmp/zelvo-NAME.XXXXXX), its home and runtime folders,
#                       exports the XDG variables into them; what is added to pids is ended at exit
#   start_x WIDTHxHEIGHT
#                       an Xvfb of its own that takes connections, in DISPLAY; fails where it does
#                       not come up. The session bus, one of the test's own, starts what it starts
#                       into this session
# shellcheck shell=bash

x_session() {
    scratch=$(mktemp -d "/tmp/zelvo-$1.XXXXXX")
    pids=()
    trap x_session_end EXIT
    mkdir -m 700 "$scratch/home" "$scratch/runtime"
    export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/home/.config \
        XDG_CACHE_HOME=$scratch/home/.cache XDG_DATA_HOME=$scratch/home/.local/share
    unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
        QT_ENABLE_HIGHDPI_SCALING
}

# Ends what was started, and nothing else.
x_session_stop() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    pids=()
}

x_session_end() {
    x_session_stop
    rm -rf "$scratch"
}

start_x() {
    local xvfb display
    : >"$scratch/display"
    # -noreset: a server that resets as its last client leaves refuses whoever connects meanwhile,
    # and breaks the connections being made (the accessibility bus's, the panel's).
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$1x24" 3>"$scratch/display" 2>>"$scratch/xvfb.log" &
    xvfb=$!
    pids+=("$xvfb")
    for _ in $(seq 200); do
        grep -q '^[0-9][0-9]*$' "$scratch/display" 2>/dev/null && break
        sleep 0.05
    done
    display=$(grep -m1 '^[0-9][0-9]*$' "$scratch/display") || return 1
    export DISPLAY=":$display"
    # What the session bus starts on demand (the accessibility bus, the panel's settings) belongs to
    # this session too: else it makes its sockets in the runtime folder the bus was started with,
    # shared with every other test's.
    dbus-send --session --type=method_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.UpdateActivationEnvironment \
        "dict:string:string:DISPLAY,$DISPLAY,HOME,$HOME,XDG_RUNTIME_DIR,$XDG_RUNTIME_DIR,XDG_CONFIG_HOME,$XDG_CONFIG_HOME,XDG_CACHE_HOME,$XDG_CACHE_HOME,XDG_DATA_HOME,$XDG_DATA_HOME" \
        2>/dev/null
    # Connections are taken a moment after the display is named; on a busy machine the server
    # has also been seen to go away instead.
    for _ in $(seq 100); do
        ! command -v xprop >/dev/null 2>&1 && return 0
        xprop -root >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    kill "$xvfb" 2>/dev/null
    return 1
}
