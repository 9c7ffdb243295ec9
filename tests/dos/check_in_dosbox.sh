#!/bin/sh
# Builds a check program as the DOS build compiles the core (16-bit,
# freestanding, a .COM image), runs it in DOSBox without a window, and reads
# what it printed: every line PASS, then DONE.
#
#   check_in_dosbox.sh ROOT CHECK.cpp [--with NAME.COM SOURCE... --]... CORE_PART...
# A core part is a folder (all its sources) or one source file. Each --with
# builds one more program from the sources that follow, up to the --, and
# puts it beside the check.
set -eu
root="$1"
check="$2"
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while [ "${1:-}" = "--with" ]; do
    extra="$2"
    shift 2
    extraSources=""
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        extraSources="$extraSources $root/$1"
        shift
    done
    shift
    # shellcheck disable=SC2086
    "$root/platform/dos/build_com.sh" "$work/$extra" $extraSources >>"$work/extra.log"
done
sources() {
    for part in "$@"; do
        case "$part" in
        *.cpp | *.S) echo "$root/$part" ;;
        *) ls "$root/$part"/*.cpp ;;
        esac
    done
}
# shellcheck disable=SC2046
"$root/platform/dos/build_com.sh" "$work/CHECK.COM" "$check" $(sources "$@") >"$work/build.log"
size=$(wc -c <"$work/CHECK.COM")
cat >"$work/dosbox.conf" <<END
[sdl]
nosound=true
[mixer]
nosound=true
[speaker]
pcspeaker=false
[cpu]
cycles=max
END
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$work/dosbox.conf" \
    -c "mount c $work" -c "c:" -c "CHECK.COM > OUT.TXT" -c "exit" >"$work/dosbox.log" 2>&1 || true
if [ ! -f "$work/OUT.TXT" ]; then
    echo "DOSBox did not run the check:"
    cat "$work/dosbox.log"
    exit 1
fi
tr -d '\r' <"$work/OUT.TXT" | sed 's/^/  /'
if grep -q '^FAIL' "$work/OUT.TXT" || ! grep -q '^DONE' "$work/OUT.TXT"; then exit 1; fi
echo "$(basename "$check"): $size bytes, all checks passed under DOSBox"
