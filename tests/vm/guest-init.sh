#!/bin/sh
# The guest's first and only process (init=): prepares kernel PPP, runs the scenario from the work
# disk with a time limit, records its exit status there and powers off. Nothing else starts.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8

# The initrd has mounted some of these already.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mountpoint -q /run || mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /dev/shm
mkdir -p /run/lock /run/sstpc
echo 1 >/proc/sys/kernel/sysrq

off() {
  sync
  umount /work 2>/dev/null
  echo o >/proc/sysrq-trigger
  sleep 30
}

limit=120
read -r cmdline </proc/cmdline
for arg in $cmdline; do
  case $arg in zelvo.timeout=*) limit=${arg#zelvo.timeout=} ;; esac
done

if ! mount -t ext4 /dev/vdb /work; then
  echo "zelvo-vm: no work disk" >/dev/console
  off
fi

ip link set lo up
hostname zelvo-vm
modprobe -a ppp_generic ppp_async ppp_mppe ppp_deflate bsd_comp
[ -c /dev/ppp ] || mknod -m 600 /dev/ppp c 108 0

mkdir -p /work/out
rm -f /work/status
echo "zelvo-vm: running $(cat /work/scenario-name) (limit ${limit}s) at uptime $(cut -d' ' -f1 /proc/uptime)s" >/dev/console
cd /work/in || off
: >/work/out/scenario.log
# Output goes to a file, not a pipe: a daemon the scenario leaves behind would hold a pipe open.
RESULTS=/work/out timeout -k 5 "$limit" ./"$(cat /work/scenario-name)" </dev/null >/work/out/scenario.log 2>&1 &
scenario=$!
tail -n +1 -f --pid=$scenario /work/out/scenario.log >/dev/console &
shown=$!
wait $scenario
status=$?
# timeout's KILL after its TERM was ignored is running out of time as well.
[ $status -eq 137 ] && status=124
[ $status -eq 124 ] && echo "zelvo-vm: the scenario ran out of its ${limit}s" >/dev/console
echo $status >/work/status
wait $shown
echo "zelvo-vm: scenario exited $status at uptime $(cut -d' ' -f1 /proc/uptime)s" >/dev/console
# Nothing the scenario started may write to the work disk once it is unmounted.
kill -KILL -1 2>/dev/null
sleep 1
off
