#!/bin/sh
# The launcher, run by sudo without a password for alice (in the group zelvo), refuses every word
# that is not one of Zelvo's fields, each with its message and exit status, and nothing runs as
# root for it: no option of hers reaches sstpc or pppd, no file of root's is read for her, no
# process it did not start is stopped, and no password pppd would cut or misread is taken.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"

# try STATUS TEXT [INPUT] -- WORD...: the launcher as alice through sudo, with INPUT on its
# standard input, ends with STATUS and says TEXT.
try() {
  want=$1 said=$2 input=$3
  shift 4
  out=$(printf '%b' "$input" | setpriv --reuid alice --regid alice --init-groups --reset-env \
    env LC_ALL=C sudo -n "$launcher" "$@" 2>&1)
  got=$?
  echo "exit $got: $* -> $out"
  [ "$got" -eq "$want" ] || fail "exit $got, not $want, for: $*"
  printf '%s\n' "$out" | grep -qF "zelvo-tunnel: $said" || fail "no 'zelvo-tunnel: $said' for: $*"
}
as_alice() { setpriv --reuid alice --regid alice --init-groups --reset-env "$@"; }

long_host=$(printf 'a%.0s' $(seq 254))
long_user=$(printf 'u%.0s' $(seq 256))
as_alice ln -s /etc/shadow /home/alice/pin.pem
# A root process the launcher did not start, and a record of root's naming it for another user.
sleep 300 &
roots=$!
mkdir -p /run/zelvo/tunnels
printf 'uid=0\nid=default\npid=%s\nstart=0\nserver=x\n' "$roots" >/run/zelvo/tunnels/0.default

s="--id default --server 127.0.0.1 --user alice"
# shellcheck disable=SC2086 # $s is words
{
  try 64 "refused: unknown option plugin" '' -- $s plugin /tmp/x.so
  try 64 "refused: unknown option logfile" '' -- $s logfile /tmp/root-log
  try 64 "refused: unknown option ip-up-script" '' -- $s ip-up-script /tmp/x
  try 64 "refused: unknown option connect" '' -- $s connect /tmp/x
  try 64 "refused: unknown option --sstpc" '' -- $s --sstpc /home/alice/sstpc
  try 64 "refused: the server must not begin with '-'" '' -- --id default --server --ca-cert=/etc/shadow --user alice
  try 64 "refused: the user name must not begin with '-'" '' -- --id default --server 127.0.0.1 --user --version
  try 64 "refused: the server name is longer than 253 bytes" '' -- --id default --server "$long_host" --user alice
  try 64 "refused: the user name is longer than 255 bytes" '' -- --id default --server 127.0.0.1 --user "$long_user"
  try 66 "refused: the certificate file is a symbolic link" '' -- $s --ca-file /home/alice/pin.pem
  try 66 "refused: the certificate file cannot be opened" '' -- $s --ca-file /etc/shadow
  try 3 "refused: no tunnel default of yours is running" '' -- --stop default
  try 65 "refused: the password is longer than 255 bytes" "256\n$(printf 'p%.0s' $(seq 256))" -- $s
  try 65 "refused: the password holds a line break or a null character" '5\nab\ncd' -- $s
}
kill -0 "$roots" 2>/dev/null || fail "the launcher stopped a root process it did not start"
kill "$roots"
for file in /tmp/x /tmp/root-log; do
  [ ! -e "$file" ] || fail "$file was made"
done
if pgrep -x sstpc >/dev/null || pgrep -x pppd >/dev/null; then
  fail "a tunnel process ran: $(pgrep -a -x sstpc; pgrep -a -x pppd)"
fi
left=$(ls -A /run/zelvo/private 2>/dev/null | grep -vx no-authorities)
[ -z "$left" ] || fail "left in /run/zelvo/private: $left"
exit $failed
