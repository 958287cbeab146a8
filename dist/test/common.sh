# Shared by check-install.sh and check-package.sh: failures are counted, not fatal, so
# that one run reports everything that is wrong with a tree.
failures=0
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

finish() {
    if [[ $failures -gt 0 ]]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# check_file_set ROOT: the files under ROOT are exactly installed-files.txt, no more.
check_file_set() {
    local root=$1 listed
    listed=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
    if ! diff -u "$here/installed-files.txt" <(printf '%s\n' "$listed") >&2; then
        fail "the installed files under $root differ from installed-files.txt (- missing, + extra)"
    fi
}

# run_no_display OUT PROGRAM ARGS...: runs PROGRAM where no display can be reached (the
# xcb platform with no DISPLAY makes any QApplication abort); stdout into OUT; the status.
run_no_display() {
    local out=$1
    shift
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" >"$out" 2>"$out.err" || status=$?
    return $status
}

# check_programs BINDIR VERSION: --version and --help of both programs.
check_programs() {
    local bin=$1 version=$2 out
    out=$(mktemp)
    for program in tovane tovane-cli; do
        if ! run_no_display "$out" "$bin/$program" --version; then
            fail "$program --version exited non-zero: $(cat "$out.err")"
        fi
        if [[ "$(head -n 1 "$out")" != "$program $version" ]]; then
            fail "$program --version printed '$(head -n 1 "$out")', not '$program $version'"
        fi
        if ! run_no_display "$out" "$bin/$program" --help; then
            fail "$program --help exited non-zero without a display: $(cat "$out.err")"
        fi
        if ! grep -q -- '--version' "$out"; then
            fail "$program --help does not list --version"
        fi
    done
    rm -f "$out" "$out.err"
}
