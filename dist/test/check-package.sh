#!/usr/bin/env bash
# Builds the .deb with CPack into a temporary folder and checks its control fields (name,
# version, architecture, the shared libraries as Depends) and its contents: the installed
# files under /usr, owned by root, and programs that still run after stripping.
# Usage: check-package.sh BUILD_DIR CPACK VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
cpack=$2
version=$3
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arch=$(dpkg --print-architecture)
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
    finish
fi
deb=$work/out/tovane_${version}_${arch}.deb
if [[ ! -f "$deb" ]]; then
    fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"
    finish
fi

# ---- control fields ----
control() { dpkg-deb -f "$deb" "$1"; }
[[ "$(control Package)" == tovane ]] || fail "Package is '$(control Package)'"
[[ "$(control Version)" == "$version" ]] || fail "Version is '$(control Version)', not $version"
[[ "$(control Architecture)" == "$arch" ]] || fail "Architecture is '$(control Architecture)', not $arch"
[[ "$(control Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'Name <address>': '$(control Maintainer)'"
[[ -n "$(control Description)" ]] || fail "no Description"
depends=$(control Depends)
IFS=',' read -r -a entries <<<"$depends"
# dpkg-shlibdeps's names for what the programs link, each with a lower version bound.
for library in libqt6widgets6 libqt6gui6 libqt6core6 libpng16-16 libgif7 zlib1g libc6 libstdc++6; do
    found=no
    for entry in "${entries[@]}"; do
        entry=${entry# }
        [[ "$entry" == "$library (>= "*")" ]] && found=yes
    done
    [[ $found == yes ]] || fail "Depends does not name $library (>= ...): $depends"
done

# The emulator library is opened at run time, so it is named by the build, not found.
[[ "$depends" == *libmgba* ]] || fail "Depends does not name libmgba: $depends"

# ---- contents ----
dpkg-deb -c "$deb" >"$work/contents"
files=$(awk '$1 ~ /^-/ { print $6 }' "$work/contents" | sed 's|^\./||')
if grep -v '^usr/' <<<"$files" >"$work/outside"; then
    fail "files outside /usr: $(tr '\n' ' ' <"$work/outside")"
fi
mkdir "$work/files"
sed -n 's|^usr/||p' <<<"$files" | while read -r file; do
    mkdir -p "$work/files/$(dirname "$file")"
    touch "$work/files/$file"
done
check_file_set "$work/files"
awk '$2 != "root/root" { print $6 " is owned by " $2 }' "$work/contents" >"$work/owners"
[[ -s "$work/owners" ]] && fail "$(cat "$work/owners")"
for program in tovane tovane-cli; do
    grep -q "^-rwxr-xr-x .* \./usr/bin/$program\$" "$work/contents" || fail "usr/bin/$program is not mode 0755"
done

# The programs as the package holds them (stripped) still run and know their version.
dpkg-deb -x "$deb" "$work/root"
check_programs "$work/root/usr/bin" "$version"

finish
