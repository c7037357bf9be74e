#!/bin/sh
# Installs the build into a scratch root and validates the desktop files that land there.
set -eu
build=$1
for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (packages desktop-file-utils, appstream)"
        exit 77
    fi
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

share=$root/usr/share
for file in applications/zelvo.desktop icons/hicolor/scalable/apps/zelvo.svg metainfo/app.zelvo.Zelvo.metainfo.xml; do
    [ -s "$share/$file" ] || { echo "not installed: $file"; exit 1; }
done

# Warnings count as failures too.
report=$(desktop-file-validate "$share/applications/zelvo.desktop" 2>&1) || { echo "$report"; exit 1; }
[ -z "$report" ] || { echo "$report"; exit 1; }
# The launcher's actions run the commands of the running instance.
entry=$share/applications/zelvo.desktop
for action in Connect Disconnect; do
    command=$(echo "$action" | tr 'A-Z' 'a-z')
    grep -q "^Actions=.*\b$action;" "$entry" || { echo "no action $action in Actions="; exit 1; }
    sed -n "/^\[Desktop Action $action\]/,/^\[/p" "$entry" | grep -qx "Exec=zelvo --$command" ||
        { echo "the $action action does not run zelvo --$command"; exit 1; }
done
appstreamcli validate --no-net --no-color "$share/metainfo/app.zelvo.Zelvo.metainfo.xml"
