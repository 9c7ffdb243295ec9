#!/bin/sh
# Unpacking speed beside its goals. On the host, kestral-extract against
# `unzip -qo` on the same self-extracting archive: one file of about 300 MB
# (the project's sources end to end, which deflate about 4:1, in turns with
# random bytes, which deflate cannot shrink), and 500 files of 50 KB of the
# same mixture; the goal is at least unzip's speed. In DOSBox at a fixed
# 3000 cycles a millisecond, timed by the BIOS clock of the emulated PC:
# the DOS stub on 1 MiB of sources deflated (goal: at least 30 KiB/s per
# 1000 cycles) and on 1 MiB of random bytes stored (goal: at least 0.9 of a
# plain copy in 32 KiB pieces with a byte-table CRC-32, built here from
# bench/dos/copy_crc.cpp). Then the stub's size (goal: under 14 KiB, with
# the table-driven inflater and the DOS name checks in it) and its memory
# (one 64 KiB segment).
#
#   bench/unpack_bench.sh [BUILD_DIR]
# BEFORE=DIR holds an older kestral-extract and KXSTUB.EXE, measured beside.
# UNPACK_BENCH_MB sets the large file's size in MB (300); UNPACK_BENCH_ONLY=host
# or dos measures one side.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
before=${BEFORE:-}
megabytes=${UNPACK_BENCH_MB:-300}
only=${UNPACK_BENCH_ONLY:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

# The mixture: 1.5 MB of sources, then 0.5 MB of random bytes, again and
# again until the size asked for.
find "$root" -path "$root/build*" -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
    sort | xargs cat >"$work/text"
mixture() {
    made=0
    while [ "$made" -lt "$1" ]; do
        head -c 1500000 "$work/text"
        head -c 500000 /dev/urandom
        made=$((made + 2000000))
    done | head -c "$1"
}
mkdir -p "$work/large" "$work/small"
[ "$only" = dos ] && megabytes=0
mixture $((megabytes * 1000000)) >"$work/large/DATA.BIN"
mixture 25000000 | (cd "$work/small" && split -b 50000 -a 3 -d - F)
stub=$build/dos/KXSTUB.EXE
sfx() { # ARCHIVE.EXE FOLDER [STUB]
    rm -f "$work/z.zip"
    (cd "$2" && zip -qr6 "$work/z.zip" .)
    cat "${3:-$stub}" "$work/z.zip" >"$1"
    zip -qA "$1"
}
sfx "$work/large.exe" "$work/large"
sfx "$work/small.exe" "$work/small"

best() { # RUNS FOLDER COMMAND...
    runs=$1 src=$2
    shift 2
    fastest=""
    for _ in $(seq "$runs"); do
        rm -rf "$work/out"
        mkdir "$work/out"
        start=$(now)
        (cd "$work/out" && "$@" >/dev/null)
        t=$(echo "$(now) - $start" | bc)
        if [ -z "$fastest" ] || [ "$(echo "$t < $fastest" | bc)" = 1 ]; then fastest=$t; fi
    done
    diff -r "$src" "$work/out" >/dev/null
    echo "$fastest"
}

line() { printf '%-46s %10s   %s\n' "$@"; }
line "" "measured" "goal"
corpora="large small"
[ "$only" = dos ] && corpora=""
for corpus in $corpora; do
    runs=5
    [ "$corpus" = large ] && runs=3
    theirs=$(best $runs "$work/$corpus" unzip -qo "$work/$corpus.exe")
    ours=$(best $runs "$work/$corpus" "$build/kestral-extract" "$work/$corpus.exe")
    what="$megabytes MB in one file"
    [ "$corpus" = small ] && what="500 files of 50 KB"
    echo "$what, archive $(wc -c <"$work/$corpus.exe") bytes:"
    line "  unzip -qo" "$(printf '%.3f s' "$theirs")" ""
    if [ -n "$before" ]; then
        old=$(best $runs "$work/$corpus" "$before/kestral-extract" "$work/$corpus.exe")
        line "  kestral-extract before" "$(printf '%.3f s' "$old")" ""
        line "    speed against unzip" "$(printf '%.2f' "$(echo "scale=3; $theirs / $old" | bc)")" ""
    fi
    line "  kestral-extract" "$(printf '%.3f s' "$ours")" ""
    line "    speed against unzip" "$(printf '%.2f' "$(echo "scale=3; $theirs / $ours" | bc)")" "at least 1.00"
done

# The DOS side: one DOSBox session runs each program between two readings
# of the tick count.
[ "$only" = host ] && exit 0
dos=$work/dos
mkdir -p "$dos/d" "$dos/s"
head -c 1048576 "$work/text" >"$dos/d/DATA.TXT"
head -c 1048576 /dev/urandom >"$dos/s/DATA.BIN"
cp "$dos/s/DATA.BIN" "$dos/IN.BIN"
dossfx() { # NAME FOLDER ZIPFLAG STUB
    rm -f "$work/z.zip"
    (cd "$2" && zip -q"$3" "$work/z.zip" ./*)
    cat "$4" "$work/z.zip" >"$dos/$1"
    zip -qA "$dos/$1"
}
programs="DEFL.EXE STOR.EXE"
dossfx DEFL.EXE "$dos/d" 6 "$stub"
dossfx STOR.EXE "$dos/s" 0 "$stub"
if [ -n "$before" ]; then
    dossfx DEFLB.EXE "$dos/d" 6 "$before/KXSTUB.EXE"
    dossfx STORB.EXE "$dos/s" 0 "$before/KXSTUB.EXE"
    programs="$programs DEFLB.EXE STORB.EXE"
fi
build_com=$root/platform/dos/build_com.sh
"$build_com" "$dos/TICKS.COM" "$root/bench/dos/ticks.cpp" "$root/platform/dos/bios.cpp" >/dev/null
"$build_com" "$dos/COPYCRC.COM" "$root/bench/dos/copy_crc.cpp" "$root/platform/dos/bios.cpp" \
    >/dev/null
{
    echo "@ECHO OFF"
    for p in $programs COPYCRC.COM; do
        n=${p%.*}
        echo "MD $n"
        echo "CD $n"
        [ "$p" = COPYCRC.COM ] && echo "COPY C:\\IN.BIN IN.BIN > NUL"
        echo "C:\\TICKS.COM > C:\\$n.T0"
        echo "C:\\$p > C:\\$n.OUT"
        echo "C:\\TICKS.COM > C:\\$n.T1"
        echo "CD \\"
    done
    echo "EXIT"
} | sed 's/$/\r/' >"$dos/RUN.BAT"
printf '[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[cpu]\ncore=normal\ncycles=fixed 3000\n' \
    >"$work/dosbox.conf"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf "$work/dosbox.conf" \
    -c "mount c $dos" -c "c:" -c "RUN.BAT" -c "exit" >"$work/dosbox.log" 2>&1 || true
rate() { # NAME: KiB/s per 1000 cycles of 1 MiB
    t0=$(tr -d '\r' <"$dos/$1.T0")
    t1=$(tr -d '\r' <"$dos/$1.T1")
    # The BIOS clock turns over at midnight, after 1573040 ticks.
    echo "$t0 $t1" | awk '{d = $2 - $1; if (d < 0) d += 1573040; if (d < 1) d = 1;
        printf "%.1f", 1024 / (d / 18.2065) / 3}'
}
checked() { # FOLDER FILE
    cmp -s "$dos/$1/$2" "$3" || {
        echo "unpack_bench.sh: $1/$2 did not come out of DOSBox right" >&2
        exit 1
    }
}
checked DEFL DATA.TXT "$dos/d/DATA.TXT"
checked STOR DATA.BIN "$dos/s/DATA.BIN"
checked COPYCRC OUT.BIN "$dos/s/DATA.BIN"
copy=$(rate COPYCRC)
echo "DOS stub in DOSBox at 3000 cycles, KiB/s per 1000 cycles:"
if [ -n "$before" ]; then
    checked DEFLB DATA.TXT "$dos/d/DATA.TXT"
    checked STORB DATA.BIN "$dos/s/DATA.BIN"
    line "  1 MiB deflated, before" "$(rate DEFLB)" ""
fi
line "  1 MiB deflated" "$(rate DEFL)" "at least 30"
line "  plain 32 KiB copy with a byte-table CRC" "$copy" ""
[ -n "$before" ] && line "  1 MiB stored, before" "$(rate STORB)" ""
line "  1 MiB stored" "$(rate STOR)" "at least $(echo "$copy" | awk '{printf "%.1f", $1 * 0.9}')"
line "DOS stub" "$(wc -c <"$stub") B" "under 14,336 B"
if [ -n "$before" ]; then line "DOS stub before" "$(wc -c <"$before/KXSTUB.EXE") B" ""; fi
# The stub built again as the build does, for what its segment leaves to
# the stack once code, data, the inflater and the buffers are in.
sources=$(sed -n '/^set(KESTRAL_STUB_SOURCES/,/)/p' "$root/cmake/extractor.cmake" |
    sed "s|set(KESTRAL_STUB_SOURCES||; s|)||; s|\${CMAKE_SOURCE_DIR}|$root|g")
# shellcheck disable=SC2086
stack=$("$build_com" "$work/KXSTUB.BIN" $sources | sed 's/.* \([0-9]*\) bytes of stack/\1/')
line "DOS memory asked for" "65536 B" "one 64 KiB segment"
line "  of it left to the stack" "$stack B" "at least 6,144 B"
