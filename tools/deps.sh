#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs; does nothing when all are there.
set -euo pipefail

packages=(
  make cmake ninja-build g++ pkg-config git python3
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libgif-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core
  xvfb xauth
  gcc-arm-none-eabi libmgba-dev
  pngcheck
  help2man dpkg-dev appstream desktop-file-utils shared-mime-info groff-base libxml2-utils
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "deps: run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
