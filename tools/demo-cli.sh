#!/usr/bin/env bash
# What `make run` shows while only the command line exists: the help and a round trip.
set -euo pipefail
cli=${1:?usage: demo-cli.sh TOVANE_CLI}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" --help
echo
echo "\$ tovane-cli lz77 compress samples/sample-tiles.bin sample.lz"
"$cli" lz77 compress "$root/samples/sample-tiles.bin" "$work/sample.lz"
echo "\$ tovane-cli lz77 decompress sample.lz sample.bin"
"$cli" lz77 decompress "$work/sample.lz" "$work/sample.bin"
cmp "$root/samples/sample-tiles.bin" "$work/sample.bin" && echo "round trip: identical bytes"
