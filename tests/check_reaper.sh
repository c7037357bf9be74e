#!/bin/bash
# The reaper every test runs below: the command's status comes through it unchanged, and nothing
# the command started outlives it, whether the command ends by itself or the reaper is SIGKILLed
# (as CTest ends a test at its timeout).
#   tests/check_reaper.sh REAPER
set -u
reaper=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# gone PID: it has ended within 15 s (an ended child of init may stay a zombie a while).
gone() {
    local i
    for ((i = 0; i < 150; i++)); do
        [[ $(ps -o stat= -p "$1" 2>/dev/null) =~ ^Z?$ ]] && return 0
        sleep 0.1
    done
    return 1
}

# The status, a signal included.
for row in "0:exit 0" "3:exit 3" "77:exit 77" "139:kill -SEGV \$\$"; do
    want=${row%%:*}
    "$reaper" bash -c "${row#*:}" 2>/dev/null
    got=$?
    [[ $got == "$want" ]] || fail "'${row#*:}' ended with $got through the reaper, not $want"
done

# A command that ends and leaves a process in a session of its own, one that ignores SIGTERM.
"$reaper" bash -c "setsid sleep 300 & echo \$! >$scratch/left; (trap '' TERM; exec sleep 301) & echo \$! >$scratch/stubborn" \
    2>"$scratch/said"
for name in left stubborn; do
    gone "$(cat "$scratch/$name")" || fail "the $name process outlived the test that started it"
done
grep -q 'sleep 300' "$scratch/said" || fail "the reaper did not name what it stopped: $(cat "$scratch/said")"

# The reaper itself killed, as CTest's timeout does: what the command started stops too.
"$reaper" bash -c "setsid sleep 302 & echo \$! >$scratch/orphan; sleep 303" 2>/dev/null &
front=$!
for ((i = 0; i < 100; i++)); do
    [[ -s $scratch/orphan ]] && break
    sleep 0.1
done
kill -KILL "$front"
gone "$(cat "$scratch/orphan")" || fail "a process outlived its test once the reaper was killed"
pkill -f 'sleep 30[0-3]$' 2>/dev/null
exit $failed
