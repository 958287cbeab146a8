#!/usr/bin/env bash
# Makes docs/workspace.png: the main window of BUILD_DIR/bin/tovane (default build) on
# the demo ROM with the picture at zoom 3, and docs/workspace-256.png: the same on a
# 256-colour picture, both taken under a virtual X server. Builds nothing itself.
#   tools/screenshot.sh [BUILD_DIR [ROM [OUTPUT]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rom=${2:-$root/samples/demo.gba}
out=${3:-$root/docs/workspace.png}
exe=$build/bin/tovane
[[ -x "$exe" ]] || { echo "screenshot: $exe is not built (cmake --build $build --target tovane)" >&2; exit 1; }
[[ -f "$rom" ]] || { echo "screenshot: $rom does not exist" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "screenshot: xvfb-run is not installed (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Opening a ROM writes its index files beside it: open a copy, so the tree stays clean.
cp "$rom" "$work/"
mkdir -m 700 "$work/runtime"
mkdir -p "$(dirname "$out")"
# A 24-bit screen, so that the colours are the picture's own.
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$exe" --zoom 3 --screenshot "$out" --after-ms 500 "$work/$(basename "$rom")"
echo "wrote ${out#$root/}"
out256=${out%.png}-256.png
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$exe" --zoom 2 --mode 256 --image 3 --screenshot "$out256" --after-ms 500 "$work/$(basename "$rom")"
echo "wrote ${out256#$root/}"
