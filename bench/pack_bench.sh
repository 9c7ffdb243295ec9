#!/bin/sh
# Compares kestral-prep pack with zip -9 on one folder: the archive's size
# and the time to make it (best of three). The corpus is this project's own
# tracked sources and documents (text, renamed to 8.3 names) and the host
# build's kestral-install (a binary). Where Debian's zopfli and
# libdeflate-tools are installed it also prints what their deflate would
# save, file by file, to weigh whether either is worth a dependency.
# Goal: the archive within 1% of zip -9's size.
#
#   bench/pack_bench.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/corpus/SRC" "$work/corpus/BIN"
n=0
for f in $(cd "$root" && git ls-files '*.cpp' '*.h' '*.md' | sort); do
    n=$((n + 1))
    ext=$(echo "${f##*.}" | tr a-z A-Z)
    cp "$root/$f" "$work/corpus/SRC/$(printf 'F%04d' "$n").$ext"
done
cp "$build/kestral-install" "$work/corpus/BIN/KINST.BIN"
: >"$work/empty.stub"

now() { date +%s.%N; }
best() {
    b=""
    for _ in 1 2 3; do
        s=$(now)
        "$@" >/dev/null
        t=$(echo "$(now) - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}
zip9() { rm -f "$work/c.zip" && (cd "$work/corpus" && zip -q -9 -r -X "$work/c.zip" .); }
pack() {
    "$build/tools/prep/kestral-prep" pack "$work/corpus" -o "$work/C.EXE" --stub "$work/empty.stub"
}

raw=$(du -sb --apparent-size "$work/corpus" | cut -f1)
tz=$(best zip9)
tp=$(best pack)
sz=$(stat -c %s "$work/c.zip")
sp=$(stat -c %s "$work/C.EXE")
echo "corpus: $n text files and one binary, $raw bytes"
echo "zip -9:            $sz bytes in $tz s"
echo "kestral-prep pack: $sp bytes in $tp s (goal: within 1% of zip -9: $(echo "scale=2; 100 * ($sp - $sz) / $sz" | bc)%)"

deflated() {  # the sum of one compressor's output over every file
    total=0
    for f in $(find "$work/corpus" -type f | sort); do
        size=$("$@" "$f" | wc -c)
        total=$((total + size))
    done
    echo "$total"
}
if command -v zopfli >/dev/null; then
    echo "zopfli --deflate:  $(deflated zopfli --deflate -c) bytes of deflate data"
fi
if command -v libdeflate-gzip >/dev/null; then
    # less the 18 bytes of gzip's header and trailer per file
    files=$(find "$work/corpus" -type f | wc -l)
    echo "libdeflate -12:    $(($(deflated libdeflate-gzip -12 -c) - 18 * files)) bytes of deflate data"
fi
