#!/bin/sh
# Compares kestral-prep pack with zip -9 on several folders: the archive's
# size (goal: no larger than zip -9's, on every corpus) and the time to
# make it (best of three on the small corpora, one run on the large
# ones); and the packer's peak memory (/usr/bin/time -v, maximum resident
# set) on one file of 50 MB and one of 500 MB (goal: at most 64 MB, and
# flat: no more for the larger file). The corpora:
#   sources  this project's tracked sources and documents (text, renamed to
#            8.3 names) and the host build's kestral-install (a binary);
#   mixed    1,000 files of 50 KB cut from a mixture of 1.5 MB of sources
#            and 0.5 MB of random bytes in turns, so that some files are
#            text, some noise, some both;
#   50 MB, 500 MB  one file each of the same mixture, in many deflate
#            pieces.
# Where Debian's zopfli is installed it also prints what its deflate
# would make of the sources, file by file.
#
#   bench/pack_bench.sh [BUILD_DIR]
# PACK_BENCH_MB sets the largest file's size in MB (500).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
large=${PACK_BENCH_MB:-500}
prep=$build/tools/prep/kestral-prep
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/sources/SRC" "$work/sources/BIN"
n=0
for f in $(cd "$root" && git ls-files '*.cpp' '*.h' '*.md' | sort); do
    n=$((n + 1))
    ext=$(echo "${f##*.}" | tr a-z A-Z)
    cp "$root/$f" "$work/sources/SRC/$(printf 'F%04d' "$n").$ext"
done
cp "$build/kestral-install" "$work/sources/BIN/KINST.BIN"
: >"$work/empty.stub"

(cd "$root" && git ls-files '*.cpp' '*.h' '*.md' | sort | xargs cat) >"$work/text"
mixture() { # BYTES
    made=0
    while [ "$made" -lt "$1" ]; do
        head -c 1500000 "$work/text"
        head -c 500000 /dev/urandom
        made=$((made + 2000000))
    done | head -c "$1"
}
mkdir -p "$work/mixed" "$work/m50" "$work/m$large"
mixture 50000000 | (cd "$work/mixed" && split -b 50000 -a 3 -d - F)
mixture 50000000 >"$work/m50/DATA.BIN"
mixture $((large * 1000000)) >"$work/m$large/DATA.BIN"

now() { date +%s.%N; }
best() { # RUNS COMMAND...
    runs=$1
    shift
    b=""
    for _ in $(seq "$runs"); do
        s=$(now)
        "$@" >/dev/null
        t=$(echo "$(now) - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}
zip9() { rm -f "$work/c.zip" && (cd "$work/$1" && zip -q -9 -r -X "$work/c.zip" .); }
pack() { "$prep" pack "$work/$1" -o "$work/C.EXE" --stub "$work/empty.stub"; }
line() { printf '%-44s %18s   %s\n' "$1" "$2" "$3"; }

line "measure" "figure" "goal"
for corpus in sources mixed m50 "m$large"; do
    runs=3
    case $corpus in m*[0-9]) runs=1 ;; esac
    case $corpus in
    sources) what="sources, $n text files and one binary" ;;
    mixed) what="mixed, 1,000 files of 50 KB" ;;
    *) what="${corpus#m} MB in one file of the mixture" ;;
    esac
    tz=$(best $runs zip9 "$corpus")
    tp=$(best $runs pack "$corpus")
    sz=$(stat -c %s "$work/c.zip")
    sp=$(stat -c %s "$work/C.EXE")
    unzip -tq "$work/C.EXE" >/dev/null
    echo "$what ($(du -sb --apparent-size "$work/$corpus" | cut -f1) bytes):"
    line "  zip -9" "$sz B" ""
    line "  kestral-prep pack" "$sp B" ""
    line "    against zip -9" "$(echo "scale=4; $sp / $sz" | bc)x" "<= 1.00x"
    line "  time, zip -9" "$(printf '%.2f s' "$tz")" ""
    line "  time, kestral-prep pack" "$(printf '%.2f s' "$tp")" ""
done

peak() { # FOLDER: the packer's maximum resident set, in MB
    /usr/bin/time -v "$prep" pack "$work/$1" -o "$work/C.EXE" --stub "$work/empty.stub" \
        2>&1 >/dev/null | awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }'
}
p50=$(peak m50)
pl=$(peak "m$large")
echo "peak memory of kestral-prep pack:"
line "  one file of 50 MB" "$p50 MB" "<= 64 MB"
line "  one file of $large MB" "$pl MB" "<= 64 MB, as for 50 MB"

if command -v zopfli >/dev/null; then
    total=0
    for f in $(find "$work/sources" -type f | sort); do
        total=$((total + $(zopfli --deflate -c "$f" | wc -c)))
    done
    echo "zopfli --deflate on the sources: $total bytes of deflate data"
fi
