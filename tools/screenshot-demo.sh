#!/usr/bin/env bash
# Makes docs/demo-screenshot.png: the committed demo ROM run in tovane-emu, the harness
# built in BUILD_DIR (default build), captured FRAMES frames after power-on (default 210:
# halfway through the first page, after the 120 frames of the title background).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${2:-210}
emu=$build/bin/tovane-emu
[[ -x "$emu" ]] || { echo "screenshot-demo: $emu is not built (cmake --build $build --target tovane-emu)" >&2; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The emulator library keeps a settings folder under HOME; keep it out of the user's.
HOME=$home "$emu" "$root/samples/demo.gba" --frames "$frames" --screenshot "$root/docs/demo-screenshot.png"
echo "wrote docs/demo-screenshot.png"
