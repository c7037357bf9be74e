#!/bin/sh
# The guest's first and only process (init=): prepares kernel PPP, runs the scenarios the work disk
# names, each with a time limit and in a machine of its own (below), records each one's exit status
# there and powers off. Nothing else starts.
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
echo 1 >/proc/sys/kernel/sysrq

off() {
  sync
  umount /work 2>/dev/null
  echo o >/proc/sysrq-trigger
  sleep 30
}
say() { echo "zelvo-vm: $* at uptime $(cut -d' ' -f1 /proc/uptime)s" >/dev/console; }

# Inside a scenario's own namespaces: the guest's files as they were booted, but /etc, /home, /run,
# /tmp and sudo's records its own, and a loopback, routes, interfaces and process list of its own,
# so scenarios that run side by side cannot meet (sstpc has one fixed control socket under /run).
# What the kernel holds for all (modules, /dev) stays shared: a scenario that changes it runs alone.
if [ "${1:-}" = --isolated ]; then
  name=$2 limit=$3
  mount --make-rprivate /
  mount -t sysfs sysfs /sys
  for dir in /run /tmp /home /var/lib/sudo /mnt; do
    mkdir -p "$dir"
    mount -t tmpfs -o mode=755 tmpfs "$dir"
  done
  chmod 1777 /tmp
  mkdir -p /run/lock /run/sstpc /run/user /mnt/etc
  cp -a /etc/. /mnt/etc/
  mount --bind /mnt/etc /etc
  ip link set lo up
  hostname zelvo-vm
  cd /work/in || exit 125
  # Output goes to a file, not a pipe: a daemon the scenario leaves behind would hold a pipe open.
  RESULTS=/work/out/$name timeout -k 5 "$limit" ./"$name.sh" </dev/null >"/work/out/$name/scenario.log" 2>&1
  status=$?
  # timeout's KILL after its TERM was ignored is running out of time as well.
  [ $status -eq 137 ] && status=124
  exit $status
fi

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
modprobe -a ppp_generic ppp_async ppp_mppe ppp_deflate bsd_comp sch_netem veth dummy
[ -c /dev/ppp ] || mknod -m 600 /dev/ppp c 108 0

# run NAME: the scenario in its namespaces; its status goes to /work/out/NAME/status. The process
# namespace ends with its first process, taking whatever the scenario left running with it.
run() {
  mkdir -p "/work/out/$1"
  rm -f "/work/out/$1/status"
  say "running $1 (limit ${limit}s)"
  unshare --mount --net --pid --uts --ipc --fork --mount-proc "$0" --isolated "$1" "$limit"
  status=$?
  echo $status >"/work/out/$1/status"
  [ $status -eq 124 ] && say "$1 ran out of its ${limit}s"
  say "$1 exited $status"
}

# Side by side, except those the work disk marks "alone" (run.sh reads that from the scripts),
# which follow one at a time.
together=
alone=
while read -r how name; do
  case $how in
    alone) alone="$alone $name" ;;
    together) together="$together $name" ;;
  esac
done </work/scenarios
count=$(echo $together $alone | wc -w)
running=
for name in $together; do
  run "$name" &
  running="$running $!"
done
# One scenario alone on the machine shows its output on the console as it runs.
if [ "$count" -eq 1 ] && [ -n "$together" ]; then
  tail -n +1 -F --pid=$running "/work/out/$together/scenario.log" >/dev/console 2>/dev/null &
fi
wait
for name in $alone; do
  run "$name"
done
# Nothing a scenario started may write to the work disk once it is unmounted.
kill -KILL -1 2>/dev/null
sleep 1
off
