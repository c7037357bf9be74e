#!/bin/bash
# Boots the test virtual machine and runs scenarios in it, side by side and each in namespaces of
# its own (guest-init.sh), so that one boot serves a whole group.
#
# Usage: tests/vm/run.sh [--timeout SECONDS] [--accel kvm|tcg] [--with FILE]... BUILD_DIR SCENARIO_SCRIPT OUT_DIR
#        tests/vm/run.sh [--timeout SECONDS] [--accel kvm|tcg] [--with FILE]... --group BUILD_DIR OUT_DIR SCENARIO_SCRIPT...
#        tests/vm/run.sh --result OUT_DIR/NAME
#        tests/vm/run.sh --check
# --timeout limits each scenario (default 120 s). Without --accel (or ZELVO_VM_ACCEL), KVM is tried
# where /dev/kvm is usable and software emulation (tcg) used if the guest does not start under it.
# The scenarios' folder is copied into the guest (so a scenario can bring files that sit next to
# it; the scenarios of a group share one folder), and so is each --with FILE; a script runs there as
# root, from that folder, with RESULTS set to a folder whose contents are copied back afterwards.
# A script holding the line "# zelvo-vm: alone" changes what all share (kernel modules, /dev) and
# runs after the others, by itself.
#
# One scenario: OUT_DIR gets its results, console.log (the guest's serial console), scenario.log
# (its output, also printed at the end), qemu.log and accel (kvm or tcg), and the exit status is the
# scenario's: 124 if it or the machine ran out of time, 125 if the machine failed.
# --group: OUT_DIR gets the machine's files and a folder per scenario (named as its script, without
# .sh) with its results, scenario.log and status; the exit status is 0 once the machine has run them
# all, 124 or 125 when it did not. --result OUT_DIR/NAME then prints that scenario's output and exits
# with its status (77 when the machine could not run here, 125 when it never ran the scenario).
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

# --result DIR: what the group run left for one scenario.
show_result() {
  local dir=$1 group
  group=$(dirname "$dir")
  if [[ -f $dir/status ]]; then
    [[ -s $dir/scenario.log ]] && cat "$dir/scenario.log"
    local status
    status=$(cat "$dir/status")
    [[ $status == 124 ]] && echo "the scenario ran out of its time; see $group/console.log"
    [[ $status =~ ^[0-9]+$ ]] || status=125
    exit "$status"
  fi
  if [[ -f $group/skipped ]]; then
    echo "SKIP: the test machine cannot run here: $(cat "$group/skipped")"
    exit 77
  fi
  echo "the test machine did not run $(basename "$dir"); see $group/console.log and $group/machine.log"
  exit 125
}

here=$(cd "$(dirname "$0")" && pwd)
limit=120
accel=${ZELVO_VM_ACCEL:-}
extra=()
group=false
case ${1:-} in
--check)
  cannot_run && exit 77
  exit 0
  ;;
--result)
  [[ $# -eq 2 ]] || { echo "usage: $0 --result OUT_DIR/NAME" >&2; exit 2; }
  show_result "$2"
  ;;
esac
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --timeout) limit=${2:-} ;;
    --accel) accel=${2:-} ;;
    --with) extra+=("${2:-}") ;;
    --group) group=true; shift; continue ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2 || { echo "$1 needs a value" >&2; exit 2; }
done
if $group; then
  [[ $# -ge 3 ]] || {
    echo "usage: $0 [--timeout SECONDS] [--accel kvm|tcg] [--with FILE]... --group BUILD_DIR OUT_DIR SCENARIO_SCRIPT..." >&2
    exit 2
  }
  build_dir=$1 out_dir=$2
  shift 2
  scenarios=("$@")
else
  [[ $# -eq 3 ]] || {
    echo "usage: $0 [--timeout SECONDS] [--accel kvm|tcg] [--with FILE]... BUILD_DIR SCENARIO_SCRIPT OUT_DIR" >&2
    exit 2
  }
  build_dir=$1 scenarios=("$2") out_dir=$3
fi
[[ -z $accel || $accel == kvm || $accel == tcg ]] || { echo "--accel takes kvm or tcg" >&2; exit 2; }
[[ $limit =~ ^[1-9][0-9]*$ ]] || { echo "--timeout takes whole seconds, at least 1" >&2; exit 2; }
folder=$(cd "$(dirname "${scenarios[0]}")" && pwd)
names=()
# How each runs: "together NAME" or "alone NAME", for the guest.
plan=()
alone=0
for scenario in "${scenarios[@]}"; do
  [[ -f $scenario && $scenario == *.sh ]] || { echo "no scenario $scenario (a .sh script)" >&2; exit 2; }
  [[ $(cd "$(dirname "$scenario")" && pwd) == "$folder" ]] || {
    echo "the scenarios of a group share one folder: $scenario is not in $folder" >&2
    exit 2
  }
  names+=("$(basename "$scenario" .sh)")
  if grep -qx '# zelvo-vm: alone' "$scenario"; then
    alone=$((alone + 1))
    plan+=("alone ${names[-1]}")
  else
    plan+=("together ${names[-1]}")
  fi
done
for file in "${extra[@]}"; do
  [[ -f $file ]] || { echo "no file $file to bring along" >&2; exit 2; }
done
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
rm -f "$out_dir"/{console.log,scenario.log,qemu.log,accel,machine.log,skipped}
if $group; then
  for name in "${names[@]}"; do
    rm -rf "${out_dir:?}/$name"
  done
fi
if reason=$(cannot_run); then
  echo "the test machine cannot run here: $reason" >&2
  $group && echo "$reason" >"$out_dir/skipped"
  exit 77
fi

image=$("$here/build-root.sh" "$build_dir")
# The newest kernel, as build-root.sh chose it for the image's modules.
kernel=$(printf '%s\n' /boot/vmlinuz-* | sort -V | tail -1)
initrd=/boot/initrd.img-${kernel#/boot/vmlinuz-}
[[ -r $kernel && -r $initrd ]] || { echo "cannot read $kernel or $initrd" >&2; exit 125; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-vm.XXXXXX")
machine=
# Signals end the script through its exit trap, which stops the machine.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'rm -rf "$scratch"; [[ -n $machine ]] && kill "$machine" 2>/dev/null; true' EXIT

# The work disk carries the scenarios in and their results, statuses and logs out.
mkdir -p "$scratch/work/in" "$scratch/work/out"
cp -aL "$folder/." "${extra[@]}" "$scratch/work/in/"
printf '%s\n' "${plan[@]}" >"$scratch/work/scenarios"
for name in "${names[@]}"; do
  chmod +x "$scratch/work/in/$name.sh"
done
work_mb=$(($(du -sm "$scratch/work" | cut -f1) + 256))
mkfs.ext4 -q -F -L zelvo-work -d "$scratch/work" "$scratch/work.ext4" "${work_mb}M" >/dev/null

# Booting takes seconds under KVM and up to a minute or so under software emulation; each
# scenario's own limit is enforced inside the guest, this one catches a guest that hangs before or
# after them. The side-by-side scenarios take one limit, each one alone another.
machine_limit=$((limit * (1 + alone) + 180))
# Up to four processors, as the host has them; memory enough for every scenario at once.
cpus=$(nproc)
((cpus > 4)) && cpus=4
memory=$((768 + 160 * ${#names[@]}))
((memory > 4096)) && memory=4096

start_machine() { # accel; runs qemu in the background, its pid in $machine
  local cpu=max
  [[ $1 == kvm ]] && cpu=host
  echo "$1" >"$out_dir/accel"
  : >"$out_dir/console.log"
  timeout -k 5 "$machine_limit" qemu-system-x86_64 \
    -accel "$1" -cpu "$cpu" -smp "$cpus" -m "$memory" \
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

note() { echo "$*" | tee -a "$out_dir/machine.log" >&2; }
started=$SECONDS
rc=0
if [[ $accel == kvm ]]; then
  start_machine kvm
elif [[ -z $accel && -r /dev/kvm && -w /dev/kvm ]]; then
  start_machine kvm
  if ! kvm_boots; then
    kill "$machine" 2>/dev/null || true
    wait "$machine" 2>/dev/null || true
    note "KVM did not boot the guest ($(head -1 "$out_dir/qemu.log")); using software emulation"
    started=$SECONDS
    start_machine tcg
  fi
else
  start_machine tcg
fi
wait "$machine" || rc=$?
machine=
note "machine ran ${#names[@]} scenario(s) in $((SECONDS - started)) s under $(cat "$out_dir/accel"), $cpus processors, $memory MB"

debugfs -R "rdump /out $scratch" "$scratch/work.ext4" >/dev/null 2>&1 || true
if $group; then
  [[ -d $scratch/out ]] && cp -a "$scratch/out/." "$out_dir/"
  missing=()
  for name in "${names[@]}"; do
    [[ -f $out_dir/$name/status ]] || missing+=("$name")
  done
  [[ ${#missing[@]} -eq 0 ]] && exit 0
  echo "the machine did not finish ${missing[*]}; see $out_dir/console.log" >&2
  [[ $rc -eq 124 || $rc -eq 137 ]] && exit 124
  exit 125
fi

name=${names[0]}
[[ -d $scratch/out/$name ]] && cp -a "$scratch/out/$name/." "$out_dir/"
if [[ -s $out_dir/scenario.log ]]; then
  echo "== the scenario's output ($out_dir/scenario.log)" >&2
  cat "$out_dir/scenario.log" >&2
fi
status=$(cat "$out_dir/status" 2>/dev/null || true)
rm -f "$out_dir/status"
if [[ $status =~ ^[0-9]+$ ]]; then
  exit "$status"
fi
if [[ $rc -eq 124 || $rc -eq 137 ]]; then
  echo "the machine did not finish within ${machine_limit} s; see $out_dir/console.log" >&2
  exit 124
fi
echo "the machine stopped without a scenario status (qemu exit $rc); see $out_dir/console.log" >&2
exit 125
