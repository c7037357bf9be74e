#!/bin/bash
# Boots the test virtual machine and runs one scenario in it as its only job.
#
# Usage: tests/vm/run.sh [--timeout SECONDS] [--accel kvm|tcg] [--with FILE]... BUILD_DIR SCENARIO_SCRIPT OUT_DIR
#        tests/vm/run.sh --check
# --timeout limits the scenario (default 120 s). Without --accel (or ZELVO_VM_ACCEL), KVM is tried
# where /dev/kvm is usable and software emulation (tcg) used if the guest does not start under it.
# The scenario's whole folder is copied into the guest (so it can bring files that sit next to it),
# and so is each --with FILE; the script runs there as root, from that folder, with RESULTS set to a
# folder whose contents are copied back to OUT_DIR afterwards. OUT_DIR also gets console.log (the
# guest's serial console), scenario.log (the scenario's own output, also printed at the end),
# qemu.log and accel (kvm or tcg).
# Exit status: the scenario's; 124 if it or the machine ran out of time; 125 if the machine failed;
# 77 (with the reason) when this machine cannot run the test machine at all, which --check tells
# without running anything.
# The guest has no network device at all; the root image is never written (the disk is a snapshot).
set -euo pipefail

# Prints why the test machine cannot run here, if it cannot.
cannot_run() {
  if ! command -v qemu-system-x86_64 >/dev/null; then
    echo "qemu-system-x86_64 is not installed (scripts/setup installs qemu-system-x86)"
  elif ! compgen -G '/boot/vmlinuz-*' >/dev/null; then
    echo "no kernel in /boot to boot the test machine with (scripts/setup installs linux-image-amd64)"
  elif ! command -v debootstrap >/dev/null || ! command -v debugfs >/dev/null; then
    echo "debootstrap or debugfs is missing (scripts/setup installs debootstrap and e2fsprogs)"
  elif [[ $(id -u) -ne 0 ]]; then
    echo "building the test machine's root and reading the kernel need root"
  else
    return 1
  fi
}

here=$(cd "$(dirname "$0")" && pwd)
limit=120
accel=${ZELVO_VM_ACCEL:-}
extra=()
if [[ ${1:-} == --check ]]; then
  cannot_run && exit 77
  exit 0
fi
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --timeout) limit=${2:-} ;;
    --accel) accel=${2:-} ;;
    --with) extra+=("${2:-}") ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2 || { echo "$1 needs a value" >&2; exit 2; }
done
[[ $# -eq 3 ]] || {
  echo "usage: $0 [--timeout SECONDS] [--accel kvm|tcg] [--with FILE]... BUILD_DIR SCENARIO_SCRIPT OUT_DIR" >&2
  exit 2
}
[[ -z $accel || $accel == kvm || $accel == tcg ]] || { echo "--accel takes kvm or tcg" >&2; exit 2; }
build_dir=$1 scenario=$2 out_dir=$3
[[ -f $scenario ]] || { echo "no scenario $scenario" >&2; exit 2; }
[[ $limit =~ ^[1-9][0-9]*$ ]] || { echo "--timeout takes whole seconds, at least 1" >&2; exit 2; }
for file in "${extra[@]}"; do
  [[ -f $file ]] || { echo "no file $file to bring along" >&2; exit 2; }
done
if reason=$(cannot_run); then
  echo "the test machine cannot run here: $reason" >&2
  exit 77
fi

image=$("$here/build-root.sh" "$build_dir")
# The newest kernel, as build-root.sh chose it for the image's modules.
kernel=$(printf '%s\n' /boot/vmlinuz-* | sort -V | tail -1)
initrd=/boot/initrd.img-${kernel#/boot/vmlinuz-}
[[ -r $kernel && -r $initrd ]] || { echo "cannot read $kernel or $initrd" >&2; exit 125; }

mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
rm -f "$out_dir"/{console.log,scenario.log,qemu.log,accel}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-vm.XXXXXX")

# The work disk carries the scenario in and its results, status and log out.
mkdir -p "$scratch/work/in" "$scratch/work/out"
cp -aL "$(dirname "$scenario")/." "${extra[@]}" "$scratch/work/in/"
basename "$scenario" >"$scratch/work/scenario-name"
chmod +x "$scratch/work/in/$(basename "$scenario")"
work_mb=$(($(du -sm "$scratch/work" | cut -f1) + 256))
mkfs.ext4 -q -F -L zelvo-work -d "$scratch/work" "$scratch/work.ext4" "${work_mb}M" >/dev/null

# Booting takes seconds under KVM and up to a minute or so under software emulation; the scenario's
# own limit is enforced inside the guest, this one catches a guest that hangs before or after it.
machine_limit=$((limit + 180))

start_machine() { # accel; runs qemu in the background, its pid in $machine
  local cpu=max
  [[ $1 == kvm ]] && cpu=host
  echo "$1" >"$out_dir/accel"
  : >"$out_dir/console.log"
  timeout -k 5 "$machine_limit" qemu-system-x86_64 \
    -accel "$1" -cpu "$cpu" -smp 2 -m 1024 \
    -nodefaults -no-user-config -display none -monitor none -no-reboot -nic none \
    -serial "file:$out_dir/console.log" \
    -kernel "$kernel" -initrd "$initrd" \
    -append "root=/dev/vda rw rootfstype=ext4 init=/sbin/zelvo-vm-init console=ttyS0 panic=-1 loglevel=4 zelvo.timeout=$limit" \
    -drive "file=$image,format=raw,if=virtio,snapshot=on" \
    -drive "file=$scratch/work.ext4,format=raw,if=virtio" \
    >"$out_dir/qemu.log" 2>&1 &
  machine=$!
}

# Under KVM the kernel prints its first line within a second. KVM may fail at once or, nested,
# spin without the guest ever getting that far; either way emulate instead.
kvm_boots() {
  local waited
  for ((waited = 0; waited < 10; waited++)); do
    [[ -s $out_dir/console.log ]] && return 0
    kill -0 "$machine" 2>/dev/null || return 1
    sleep 1
  done
  return 1
}

started=$SECONDS
rc=0
machine=
trap 'rm -rf "$scratch"; [[ -n $machine ]] && kill "$machine" 2>/dev/null; true' EXIT
if [[ $accel == kvm ]]; then
  start_machine kvm
elif [[ -z $accel && -r /dev/kvm && -w /dev/kvm ]]; then
  start_machine kvm
  if ! kvm_boots; then
    kill "$machine" 2>/dev/null || true
    wait "$machine" 2>/dev/null || true
    echo "KVM did not boot the guest ($(head -1 "$out_dir/qemu.log")); using software emulation" >&2
    started=$SECONDS
    start_machine tcg
  fi
else
  start_machine tcg
fi
wait "$machine" || rc=$?
machine=
echo "machine ran $((SECONDS - started)) s under $(cat "$out_dir/accel")" >&2

debugfs -R "rdump /out $scratch" "$scratch/work.ext4" >/dev/null 2>&1 || true
if [[ -d $scratch/out ]]; then
  cp -a "$scratch/out/." "$out_dir/"
fi
if [[ -s $out_dir/scenario.log ]]; then
  echo "== the scenario's output ($out_dir/scenario.log)" >&2
  cat "$out_dir/scenario.log" >&2
fi
status=$(debugfs -R "cat /status" "$scratch/work.ext4" 2>/dev/null || true)
if [[ $status =~ ^[0-9]+$ ]]; then
  exit "$status"
fi
if [[ $rc -eq 124 || $rc -eq 137 ]]; then
  echo "the machine did not finish within ${machine_limit} s; see $out_dir/console.log" >&2
  exit 124
fi
echo "the machine stopped without a scenario status (qemu exit $rc); see $out_dir/console.log" >&2
exit 125
