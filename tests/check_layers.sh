#!/bin/sh
# The layers stay apart: nothing outside ui/ reaches a widget or a ui/ header (main.cpp, which
# assembles the program, sits above them all), and the engine, the settings and the components do
# not include each other.
set -u
src=$1
status=0
complain() {
    echo "$1"
    status=1
}

hits=$(grep -rnE '#include *[<"](ui/|Q(Widget|Application|Dialog|Menu|Label|PushButton|SystemTrayIcon|Painter|Pixmap|Icon|Palette|Font|GuiApplication|Screen|DesktopServices)\b|Qt(Widgets|Gui)/)' \
    "$src/common" "$src/platform" "$src/tunnel" "$src/settings" "$src/components" "$src/app")
[ -z "$hits" ] || complain "widget or ui/ headers outside ui/:
$hits"

for layer in tunnel settings components; do
    for other in tunnel settings components app ui; do
        [ "$layer" = "$other" ] && continue
        hits=$(grep -rn "#include \"$other/" "$src/$layer")
        [ -z "$hits" ] || complain "$layer/ includes $other/:
$hits"
    done
done
for layer in common platform; do
    hits=$(grep -rnE '#include "(tunnel|settings|components|app|ui)/' "$src/$layer")
    [ -z "$hits" ] || complain "$layer/ includes a higher layer:
$hits"
done
# The launcher runs as root, the watcher holds nothing of Zelvo's: plain C++ on the system's calls,
# nothing of Qt or of the other layers.
for program in launcher watcher; do
    hits=$(grep -rnE '#include *(<Q|"(common|platform|tunnel|settings|components|app|ui)/)' "$src/$program")
    [ -z "$hits" ] || complain "$program/ includes Qt or another layer:
$hits"
done
hits=$(grep -rn '#include "platform/' "$src/common")
[ -z "$hits" ] || complain "common/ includes platform/:
$hits"
exit $status
