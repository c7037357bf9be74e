#!/usr/bin/env bash
# The Debian package, built once and looked at from four sides.
#
# Usage: tests/package/check.sh STEP SOURCE_DIR PACKAGE_DIR VERSION
#   build     scripts/package into PACKAGE_DIR (the other steps need it first)
#   contents  the control fields, the conffile and the exact file list
#   lintian   lintian on the .changes (both binary packages), warnings count as failures
#   install   apt-get install ./zelvo_VERSION_ARCH.deb in a fresh Debian 12 chroot (debootstrap
#             minbase), then the installed zelvo --version with no display, and the application
#             itself on Qt's offscreen platform
# Exits 77 (skipped) with the reason when this machine cannot take the step.
#
# tests/package/check.sh --check says why the install step would be skipped (exit 1), before a run.
set -euo pipefail
if [[ ${1:-} == --check ]]; then
    [[ $(id -u) -eq 0 ]] || { echo "installing the package into a chroot needs root"; exit 1; }
    for tool in dpkg-buildpackage lintian debootstrap; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 1; }
    done
    exit 0
fi
[[ $# -eq 4 ]] || { echo "usage: $0 build|contents|lintian|install SOURCE_DIR PACKAGE_DIR VERSION" >&2; exit 2; }
step=$1 source=$2 dir=$3 version=$4
# Built for the machine it is built on.
arch=$(dpkg --print-architecture)
deb=$dir/zelvo_${version}_${arch}.deb
changes=$dir/zelvo_${version}_${arch}.changes

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}
need_package() {
    [[ -f $deb ]] || skip "no package was built (see the test package_build)"
}

# What the package is made from: every file of the tree that goes into it, the installed versions
# of its build dependencies and tools, and the settings that reach the build. Printed as a hash;
# nothing when the tree is not a git checkout.
package_recipe() {
    git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
    local tools
    tools=$(sed -n '/^Build-Depends:/,/^[A-Z]/{s/^ \([a-z0-9][a-z0-9.+-]*\).*/\1/p}' "$source/debian/control")
    {
        (cd "$source" && git ls-files -z --cached --others --exclude-standard | sort -z |
            xargs -0 sha256sum 2>/dev/null) || true
        # shellcheck disable=SC2086 # one package name a word
        dpkg-query -W -f '${Package} ${Version}\n' $tools dpkg-dev g++ gcc binutils libc6-dev 2>/dev/null || true
        echo "werror=${ZELVO_WERROR:-} options=${DEB_BUILD_OPTIONS:-}" | sed 's/parallel=[0-9]*//'
    } | sha256sum | cut -c1-16
}

build() {
    command -v dpkg-buildpackage >/dev/null || skip "dpkg-buildpackage is missing (package dpkg-dev)"
    if ! (cd "$source" && dpkg-checkbuilddeps debian/control 2>/dev/null) && [[ $(id -u) -ne 0 ]]; then
        skip "build dependencies are missing and installing them needs root: $(cd "$source" && dpkg-checkbuilddeps debian/control 2>&1)"
    fi
    mkdir -p "$dir"
    rm -f "$dir"/zelvo_"$version"_* "$dir"/zelvo-dbgsym_"$version"_*
    # A package of the same recipe, built earlier (by this build or another of the same tree), is
    # taken as it is.
    local recipe kept=
    recipe=$(package_recipe)
    if [[ -n $recipe ]]; then
        kept=${ZELVO_CACHE:-$dir/cache}/package/$recipe
        if [[ -f $kept/$(basename "$deb") ]]; then
            cp -a "$kept/." "$dir/"
            echo "the package of this recipe was built before: $deb (from $kept)"
            return
        fi
    fi
    # The suite's other tests run beside it: its compilers take what they leave.
    DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)} nice -n 10 "$source/scripts/package" "$dir" \
        >"$dir/build.log" 2>&1 || {
        tail -40 "$dir/build.log"
        fail "scripts/package failed (whole log in $dir/build.log)"
    }
    [[ -f $deb ]] || fail "scripts/package did not make $deb"
    if [[ -n $kept ]]; then
        # Only the newest recipe is kept.
        rm -rf "$(dirname "$kept")"
        mkdir -p "$kept.tmp"
        cp -a "$dir"/zelvo_"$version"_* "$dir"/zelvo-dbgsym_"$version"_* "$kept.tmp/"
        mv "$kept.tmp" "$kept"
    fi
    echo "built $deb"
}

contents() {
    need_package
    local field expected actual
    while IFS='|' read -r field expected; do
        actual=$(dpkg-deb -f "$deb" "$field")
        [[ $actual == "$expected" ]] || fail "$field is '$actual', not '$expected'"
    done <<FIELDS
Package|zelvo
Version|$version
Architecture|$arch
Section|net
Recommends|gnome-keyring | kwalletmanager
FIELDS
    # The outside programs, and the Qt libraries shlibs found in the binary.
    local depends
    depends=$(dpkg-deb -f "$deb" Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
    for wanted in sudo sstp-client ppp iproute2 libqt6widgets6 libqt6network6 libqt6dbus6 libsecret-1-0 libpam0g \
        libssl3 libqt6svg6 fonts-noto-color-emoji; do
        grep -qx "$wanted" <<<"$depends" || fail "Depends lacks $wanted: $(dpkg-deb -f "$deb" Depends)"
    done

    local conffiles
    conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null || true)
    [[ $(sort <<<"$conffiles") == "$(printf '/etc/pam.d/zelvo\n/etc/ppp/ipv6-up.d/zelvo\n/etc/sudoers.d/zelvo')" ]] ||
        fail "the conffiles are '$conffiles', not /etc/pam.d/zelvo, /etc/ppp/ipv6-up.d/zelvo and /etc/sudoers.d/zelvo"

    # Exactly these files: a new install() rule shows up here.
    local files expected_files
    files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
    expected_files=$(sort <<'LIST'
./etc/pam.d/zelvo
./etc/ppp/ipv6-up.d/zelvo
./etc/sudoers.d/zelvo
./usr/bin/zelvo
./usr/libexec/zelvo/libzelvo-tls-guard.so
./usr/libexec/zelvo/zelvo-ip-down
./usr/libexec/zelvo/zelvo-ip-up
./usr/libexec/zelvo/zelvo-network
./usr/libexec/zelvo/zelvo-tunnel
./usr/libexec/zelvo/zelvo-watcher
./usr/share/applications/zelvo.desktop
./usr/share/dbus-1/interfaces/app.zelvo.Zelvo1.xml
./usr/share/doc/zelvo/changelog.gz
./usr/share/doc/zelvo/copyright
./usr/share/icons/hicolor/scalable/apps/zelvo.svg
./usr/share/man/man1/zelvo.1.gz
./usr/share/metainfo/app.zelvo.Zelvo.metainfo.xml
LIST
)
    [[ $files == "$expected_files" ]] || fail "the file list differs:
$(diff <(echo "$expected_files") <(echo "$files") || true)"

    local listing
    listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv)
    grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/zelvo$' <<<"$listing" || fail "usr/bin/zelvo is not root's 0755"
    grep -qE '^-rw-r--r-- root/root .* \./etc/pam\.d/zelvo$' <<<"$listing" || fail "etc/pam.d/zelvo is not root's 0644"
    # What sudo runs as root, the tunnel's watcher, and the rule that lets sudo: nobody else may change them.
    for program in zelvo-tunnel zelvo-watcher zelvo-network zelvo-ip-up zelvo-ip-down; do
        grep -qE "^-rwxr-xr-x root/root .* \./usr/libexec/zelvo/$program\$" <<<"$listing" ||
            fail "usr/libexec/zelvo/$program is not root's 0755"
    done
    # What the launcher preloads into the client (dh_fixperms makes what is in libexec 0755).
    grep -qE '^-rw[x-]r-[x-]r-[x-] root/root .* \./usr/libexec/zelvo/libzelvo-tls-guard\.so$' <<<"$listing" ||
        fail "usr/libexec/zelvo/libzelvo-tls-guard.so is not root's, or others may change it"
    grep -qE '^-r--r----- root/root .* \./etc/sudoers\.d/zelvo$' <<<"$listing" || fail "etc/sudoers.d/zelvo is not root's 0440"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./etc/sudoers.d/zelvo |
        grep -qxF '%zelvo ALL=(root) NOPASSWD: /usr/libexec/zelvo/zelvo-tunnel' ||
        fail "etc/sudoers.d/zelvo does not let the group zelvo run exactly the launcher"
    # The manual page is the one of this version (grep reads it all: with -q it would end first, and
    # gzip's broken pipe fail the line).
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/zelvo.1.gz | gzip -dc |
        grep "^\.TH ZELVO 1 .*\"Zelvo $version\"" >/dev/null || fail "the manual page does not name version $version"
    # The translations and the icon travel inside the program, as Qt resources (names in UTF-16).
    local unpacked
    unpacked=$(mktemp -d)
    dpkg-deb -x "$deb" "$unpacked"
    python3 - "$unpacked/usr/bin/zelvo" <<'PY' || { rm -rf "$unpacked"; fail "the program lacks its built-in translations or icon"; }
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if all(name.encode("utf-16-be") in data for name in ("zelvo_de.qm", "zelvo.svg")) else 1)
PY
    rm -rf "$unpacked"
    echo "control fields, conffile and files as expected"
}

run_lintian() {
    need_package
    command -v lintian >/dev/null || skip "lintian is not installed"
    # Overrides without a written reason are not taken.
    local overrides
    for overrides in "$source"/debian/*lintian-overrides; do
        [[ -e $overrides ]] || continue
        awk '/^#/ {reason = 1; next} /^[[:space:]]*$/ {reason = 0; next}
             !reason {print FILENAME ": override without a reason: " $0; bad = 1} END {exit bad}' \
            "$overrides" || fail "every override needs a comment above it"
    done
    lintian --fail-on error,warning --display-info --tag-display-limit 0 "$changes" || fail "lintian reported the tags above"
    echo "lintian: no errors or warnings"
}

install_in_chroot() {
    need_package
    [[ $(id -u) -eq 0 ]] || skip "a chroot needs root"
    command -v debootstrap >/dev/null || skip "debootstrap is not installed"
    local mirror
    mirror=$(grep -hoE '^URIs: *[^ ]+' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk 'NR==1 {print $2}' || true)
    mirror=${mirror:-http://deb.debian.org/debian}

    # A fresh Debian 12 (minbase), made once for each mirror and kept as a tar; every run unpacks
    # its own copy.
    local cache
    cache=${ZELVO_CACHE:-$dir/cache}/chroot/$(echo "bookworm minbase $mirror" | sha256sum | cut -c1-12)
    mkdir -p "$cache/debs" "$cache/archives"
    local pristine=$cache/bookworm-minbase.tar
    exec 9>"$cache/.lock"
    flock 9
    if [[ ! -f $pristine ]]; then
        local fresh=$cache/bookworm.tmp
        rm -rf --one-file-system "$fresh"
        debootstrap --variant=minbase --cache-dir="$cache/debs" bookworm "$fresh" "$mirror" \
            >"$cache/debootstrap.log" 2>&1 || {
            tail -5 "$cache/debootstrap.log"
            rm -rf --one-file-system "$fresh"
            skip "debootstrap could not make a Debian 12 root from $mirror (no mirror?)"
        }
        rm -rf "$fresh"/var/cache/apt/archives/*.deb
        tar -C "$fresh" -cf "$pristine.tmp" .
        mv "$pristine.tmp" "$pristine"
        rm -rf --one-file-system "$fresh"
    fi
    flock -u 9

    root=$(mktemp -d "$cache/root.XXXXXX")
    trap 'rm -rf --one-file-system "$root"' EXIT
    tar -C "$root" -xf "$pristine"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    # No service starts inside the chroot.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 0755 "$root/usr/sbin/policy-rc.d"
    # Packages fetched by earlier runs are not fetched again.
    find "$cache/archives" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} + 2>/dev/null || true
    cp "$deb" "$root/tmp/"

    in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
    in_root apt-get update -qq >"$cache/apt-update.log" 2>&1 || {
        tail -5 "$cache/apt-update.log"
        skip "apt-get update in the chroot could not reach $mirror"
    }
    # Recommends are left out: a keyring is a desktop's choice, and the test is about Depends.
    in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ./$(basename "$deb")" \
        >"$cache/apt-install.log" 2>&1 || {
        tail -30 "$cache/apt-install.log"
        fail "apt-get install ./$(basename "$deb") failed in a fresh Debian 12"
    }
    cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true

    local status
    status=$(in_root dpkg-query -W -f='${db:Status-Abbrev}${Version}' zelvo)
    [[ $status == "ii $version" ]] || fail "dpkg says '$status' for zelvo"
    for program in /usr/bin/sudo /usr/sbin/sstpc /usr/sbin/pppd; do
        [[ -x $root$program ]] || fail "$program was not pulled in"
    done
    # What sudo runs as root, as installed: nobody else may change it.
    local owned
    for file in /usr/libexec/zelvo/zelvo-tunnel /usr/libexec/zelvo/zelvo-network /usr/libexec/zelvo/zelvo-ip-up \
        /usr/libexec/zelvo/zelvo-ip-down /usr/libexec/zelvo/libzelvo-tls-guard.so /etc/sudoers.d/zelvo; do
        owned=$(in_root stat -c '%U:%G %a' "$file" 2>&1) || fail "$file is not installed: $owned"
        [[ $owned =~ ^root:root\ [0-7]?[0-7][0145][0145]$ ]] || fail "$file is '$owned', not root's and closed to others"
    done
    # The README's install command leaves out the recommends (sstp-client's pull in NetworkManager).
    if in_root dpkg-query -W -f='${db:Status-Abbrev}' network-manager 2>/dev/null | grep -q '^ii'; then
        fail "network-manager came with --no-install-recommends"
    fi
    echo "apt-get install --no-install-recommends: $(grep -oE '^[0-9]+ upgraded, [0-9]+ newly installed' "$cache/apt-install.log" || echo '?')"
    [[ -f $root/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf ]] || fail "the tray's emoji font was not pulled in"
    ls "$root"/usr/lib/*/qt6/plugins/iconengines/libqsvgicon.so >/dev/null 2>&1 || fail "Qt's SVG icon engine was not pulled in"

    # The group exists, sudo takes the rule, a member may run the launcher without a password and
    # nothing else, and the launcher refuses a word of its caller's that is not its own.
    in_root getent group zelvo >/dev/null || fail "the package made no group zelvo"
    out=$(in_root visudo -c 2>&1) || fail "visudo -c fails with the package's rule: $out"
    in_root useradd --create-home member && in_root adduser --quiet member zelvo
    in_root useradd --create-home outsider
    out=$(in_root su member -c 'sudo -n -l /usr/libexec/zelvo/zelvo-tunnel' 2>&1) ||
        fail "a member of zelvo may not run the launcher: $out"
    if out=$(in_root su member -c 'sudo -n -l /usr/sbin/sstpc' 2>&1); then
        fail "a member of zelvo may run sstpc itself: $out"
    fi
    if out=$(in_root su outsider -c 'sudo -n -l /usr/libexec/zelvo/zelvo-tunnel' 2>&1); then
        fail "an account outside zelvo may run the launcher: $out"
    fi
    local refused=0
    out=$(in_root su member -c 'sudo -n /usr/libexec/zelvo/zelvo-tunnel --id default --server vpn.example.com --user u plugin /tmp/x.so' 2>&1) ||
        refused=$?
    [[ $refused -eq 64 ]] && grep -qxF "zelvo-tunnel: refused: unknown option plugin" <<<"$out" ||
        fail "the launcher took a word of its caller's (exit $refused): $out"

    # No display, no session bus: only the terminal.
    local out
    out=$(in_root /usr/bin/zelvo --version 2>&1) || fail "zelvo --version failed: $out"
    [[ $out == "Zelvo $version" ]] || fail "zelvo --version said '$out', not 'Zelvo $version'"
    out=$(in_root /usr/bin/zelvo --help 2>&1) || fail "zelvo --help failed: $out"
    grep -q -- '--version' <<<"$out" || fail "zelvo --help does not list --version: $out"
    # Every library the binary links is there (--version loads them all, but says nothing of
    # which one is missing).
    out=$(in_root ldd /usr/bin/zelvo 2>&1)
    ! grep -q 'not found' <<<"$out" || fail "the installed zelvo misses libraries: $(grep 'not found' <<<"$out")"
    # The application itself starts on the fresh system (offscreen, as there is no display): its
    # platform plugin and libraries load, a second start reaches the running one, and SIGTERM
    # ends it cleanly.
    mkdir -m 0700 "$root/tmp/run"
    in_root QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/run sh -c '
        /usr/bin/zelvo >/tmp/first.log 2>&1 &
        first=$!
        tries=0
        until [ -S /tmp/run/zelvo-$(id -u).socket ]; do
            kill -0 $first 2>/dev/null || { echo "zelvo ended while starting:"; cat /tmp/first.log; exit 1; }
            tries=$((tries + 1))
            [ $tries -le 300 ] || { echo "zelvo did not start within 60 s"; kill -KILL $first; exit 1; }
            sleep 0.2
        done
        second=$(/usr/bin/zelvo 2>&1) || { echo "a second start failed: $second"; kill -KILL $first; exit 1; }
        [ -z "$second" ] || { echo "a second start did not reach the first: $second"; kill -KILL $first; exit 1; }
        kill -TERM $first
        wait $first || { echo "zelvo ended with status $? on SIGTERM:"; cat /tmp/first.log; exit 1; }
    ' || fail "the installed zelvo does not run"

    echo "installed with its dependencies in a fresh Debian 12; zelvo --version says '$(in_root /usr/bin/zelvo --version)'"
}

case $step in
build) build ;;
contents) contents ;;
lintian) run_lintian ;;
install) install_in_chroot ;;
*) echo "unknown step $step" >&2; exit 2 ;;
esac
