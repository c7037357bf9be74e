#!/bin/bash
# Builds the root disk image of the test virtual machine: Debian 12 (minbase) with kernel PPP
# modules, the real sstpc and pppd, and the libraries a test program of ours links against.
#
# Host packages this needs (for scripts/setup):
#   apt-get install -y --no-install-recommends qemu-system-x86 linux-image-amd64 debootstrap e2fsprogs
# linux-image-amd64's postinst writes the initrd to /boot; the guest boots that kernel and initrd.
#
# Usage: tests/vm/build-root.sh BUILD_DIR
# Prints the image's path. The image is cached as CACHE/vm/root-<recipe>.ext4, where CACHE is
# $ZELVO_CACHE (scripts/test-session sets it to the caller's ~/.cache/zelvo), else BUILD_DIR, and
# <recipe> hashes this script, the guest's init and the kernel version, so it is rebuilt only when
# one of them changes. Runs as root (debootstrap needs it) and needs the Debian mirror.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
mkdir -p "${ZELVO_CACHE:-$1}/vm"
out=$(cd "${ZELVO_CACHE:-$1}/vm" && pwd)

# Packages inside the image: the programs the tunnel needs, tools the scenarios use (tinyproxy-bin:
# a real HTTP CONNECT proxy, the binary without its service), and the
# shared libraries of zelvo_core (Qt Core/Network, libsecret; OpenSSL and PAM come with the base)
# and of the sanitizers the suite's build uses (gcc 12's AddressSanitizer and UBSan runtimes).
guest_packages=(sstp-client ppp sudo python3 openssl kmod iproute2 procps psmisc iputils-ping systemd-resolved dbus
  tinyproxy-bin
  libqt6core6 libqt6network6 libqt6dbus6 libsecret-1-0 libasan8 libubsan1)
suite=bookworm
# The same mirror this machine's apt uses.
mirror=$(grep -hoE '^URIs: *[^ ]+' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk 'NR==1 {print $2}')
if [[ -z $mirror ]]; then
  mirror=$(awk '$1 == "deb" && $3 ~ /^bookworm/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

kernel=$(printf '%s\n' /boot/vmlinuz-* | sort -V | tail -1)
[[ -f $kernel ]] || { echo "no kernel in /boot: install linux-image-amd64" >&2; exit 1; }
kver=${kernel#/boot/vmlinuz-}
[[ -d /lib/modules/$kver ]] || { echo "no /lib/modules/$kver" >&2; exit 1; }

# Runs started together wait for the one that builds.
exec 9>"$out/.lock"
flock 9

recipe=$(cat "$0" "$here/guest-init.sh" <(echo "$kver $suite $mirror") | sha256sum | cut -c1-12)
image="$out/root-$recipe.ext4"
if [[ -f $image ]]; then
  echo "$image"
  exit 0
fi

[[ $(id -u) -eq 0 ]] || { echo "building the image needs root (debootstrap)" >&2; exit 1; }
root="$out/root-$recipe.tmp"
rm -rf "$root"
mkdir -p "$out/debs" "$root"
trap 'rm -rf "$root" "$image.tmp"' EXIT

echo "building the VM root in $root from $mirror" >&2
include=$(IFS=,; echo "${guest_packages[*]}")
debootstrap --variant=minbase --include="$include" --cache-dir="$out/debs" \
  "$suite" "$root" "$mirror" >"$out/debootstrap.log" 2>&1 || {
  tail -20 "$out/debootstrap.log" >&2
  exit 1
}

# openresolv, which cannot be installed beside systemd-resolved (both are "resolvconf"): unpacked
# into /opt/openresolv, with its helpers where it looks for them, for a scenario that puts it in
# place of systemd's resolvconf.
# This machine's apt fetches it (its lists read again first when they lack it).
if [[ ! -f $out/debs/openresolv.deb ]]; then
  fetch_openresolv() {
    (cd "$out/debs" && apt-get download openresolv >/dev/null 2>&1 && mv openresolv_*.deb openresolv.deb)
  }
  fetch_openresolv || { apt-get update -qq >/dev/null 2>&1 && fetch_openresolv; } || {
    echo "cannot download openresolv" >&2
    exit 1
  }
fi
dpkg-deb -x "$out/debs/openresolv.deb" "$root/opt/openresolv"
cp -a "$root/opt/openresolv/lib/resolvconf" "$root/lib/resolvconf"

# Only the PPP modules and what they depend on, not the whole module tree, netem, with which a
# scenario gives its loopback a network's delay, and veth and dummy for the networks around a tunnel.
mods=$(modprobe -S "$kver" -a --show-depends ppp_generic ppp_async ppp_mppe ppp_deflate bsd_comp sch_netem \
  veth dummy |
  awk '$1 == "insmod" {print $2}' | sort -u)
for m in $mods; do
  install -D -m 0644 "$m" "$root$m"
done
cp /lib/modules/"$kver"/modules.{order,builtin,builtin.modinfo} "$root/lib/modules/$kver/"
depmod -b "$root" "$kver"

install -m 0755 "$here/guest-init.sh" "$root/sbin/zelvo-vm-init"
mkdir -p "$root/work"
echo zelvo-vm >"$root/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 zelvo-vm\n' >"$root/etc/hosts"
rm -rf "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/*

size_mb=$(($(du -sm "$root" | cut -f1) * 13 / 10 + 128))
mkfs.ext4 -q -F -L zelvo-root -d "$root" "$image.tmp" "${size_mb}M" >/dev/null
mv "$image.tmp" "$image"
# Images of older recipes are only taking space.
find "$out" -maxdepth 1 -name "root-*.ext4" ! -path "$image" -delete
echo "$image"
