#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop gets from it: the
# exact set of files, a desktop entry and AppStream metadata that validate and point at
# what is installed, icons of the sizes their folders name, man pages that render, and
# programs that report the project's version.
# Usage: check-install.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install failed"
    finish
fi
check_file_set "$prefix"
check_programs "$prefix/bin" "$version"

# ---- the desktop entry ----
desktop=$prefix/share/applications/io.github.tovane.Tovane.desktop
if ! desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1; then
    fail "desktop-file-validate: $(cat "$work/desktop.log")"
fi
field() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
exec_program=$(field Exec | cut -d ' ' -f 1)
[[ -x "$prefix/bin/$exec_program" ]] || fail "Exec names '$exec_program', which is not installed in bin/"
[[ "$(field Exec)" == *%f* ]] || fail "Exec does not pass the opened file (%f): $(field Exec)"
icon=$(field Icon)
for size in 16 24 32 48 64 128 256; do
    [[ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ]] || fail "no ${size}x${size} icon named '$icon'"
done
# The MIME type the entry opens has to be one the system's shared-mime-info defines for
# *.gba, or the file manager never offers Tovane.
IFS=';' read -r -a types <<<"$(field MimeType)"
[[ ${#types[@]} -gt 0 ]] || fail "the desktop entry names no MimeType"
for type in "${types[@]}"; do
    [[ -z "$type" ]] && continue
    if ! sed -n "\\|<mime-type type=\"$type\"|,\\|</mime-type>|p" /usr/share/mime/packages/*.xml | grep -q 'pattern="\*\.gba"'; then
        fail "MimeType $type is not the shared-mime-info type of *.gba"
    fi
done

# ---- the AppStream metadata ----
metainfo=$prefix/share/metainfo/io.github.tovane.Tovane.metainfo.xml
if ! appstreamcli validate --no-net --no-color "$metainfo" >"$work/metainfo.log" 2>&1; then
    fail "appstreamcli validate: $(cat "$work/metainfo.log")"
fi
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ -f "$prefix/share/applications/$launchable" ]] || fail "the metainfo launches '$launchable', which is not installed"
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
[[ "$launchable" == "$id.desktop" ]] || fail "the metainfo id '$id' does not match its desktop file '$launchable'"

# ---- icons ----
for size in 16 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/tovane.png
    [[ -f "$png" ]] || continue
    if ! report=$(pngcheck "$png" 2>&1); then
        fail "pngcheck: $report"
    elif [[ "$report" != *"(${size}x${size},"* ]]; then
        fail "the ${size}x${size} icon is not ${size}x${size}: $report"
    fi
done
svg=$prefix/share/icons/hicolor/scalable/apps/tovane.svg
if ! xmllint --noout "$svg" 2>"$work/svg.log"; then
    fail "the SVG icon is not well-formed XML: $(cat "$work/svg.log")"
elif ! xmllint --xpath 'local-name(/*)' "$svg" | grep -qx svg; then
    fail "the SVG icon's root element is not <svg>"
fi

# ---- man pages ----
for program in tovane tovane-cli; do
    page=$prefix/share/man/man1/$program.1
    [[ -s "$page" ]] || { fail "$program.1 is missing or empty"; continue; }
    upper=$(tr '[:lower:]' '[:upper:]' <<<"$program")
    grep -q "^\.TH \"\?$upper\"\? \"\?1\"\?.*$program $version" "$page" || fail "$program.1 has no .TH line for $program $version"
    grep -q -F "$build" "$page" && fail "$program.1 names the build folder $build"
    if ! text=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww "$page" 2>"$work/groff.log"); then
        fail "groff could not render $program.1"
    fi
    [[ -s "$work/groff.log" ]] && fail "groff warns on $program.1: $(cat "$work/groff.log")"
    # groff's tty output overstrikes for bold; col -b would need bsdextrautils.
    plain=$(sed 's/.\x08//g' <<<"$text")
    grep -q -- "$program - " <<<"$plain" || fail "$program.1 has no NAME line"
    grep -q -- "--version" <<<"$plain" || fail "$program.1 does not list --version"
done

finish
