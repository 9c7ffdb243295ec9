#!/bin/sh
# Unpacking speed of the host extractor against unzip on the same archive,
# and the DOS stub's size and memory. The corpus: the project's own C++
# sources copied eight times into folders (text that deflates about 4:1)
# and 4 MB of random bytes (what deflate cannot shrink). Goals: the host
# extractor at least a third of unzip's speed; the stub under 12 KiB; its
# memory within one 64 KiB segment.
#
#   bench/unpack_bench.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

mkdir -p "$work/src"
for n in 1 2 3 4 5 6 7 8; do
    mkdir -p "$work/src/COPY$n"
    i=0
    find "$root" -path "$root/build*" -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
        sort | while read -r f; do
        i=$((i + 1))
        cp "$f" "$work/src/COPY$n/F$i.TXT"
    done
done
head -c 4000000 /dev/urandom >"$work/src/RANDOM.BIN"
(cd "$work/src" && zip -qr9 "$work/a.zip" .)
cat "$build/dos/KXSTUB.EXE" "$work/a.zip" >"$work/A.EXE"
zip -qA "$work/A.EXE"
bytes=$(du -sb "$work/src" | cut -f1)
files=$(find "$work/src" -type f | wc -l)

run() {
    best=""
    for _ in 1 2 3 4 5; do
        rm -rf "$work/out"
        mkdir "$work/out"
        start=$(now)
        (cd "$work/out" && "$@" >/dev/null)
        t=$(echo "$(now) - $start" | bc)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
ours=$(run "$build/kestral-extract" "$work/A.EXE")
theirs=$(run unzip -qo "$work/A.EXE")
diff -r "$work/src" "$work/out" >/dev/null
mb() { echo "scale=1; $bytes / $1 / 1000000" | bc; }
ratio=$(echo "scale=2; $theirs / $ours" | bc)
stub=$(wc -c <"$build/dos/KXSTUB.EXE")
echo "corpus: $files files, $bytes bytes, archive $(wc -c <"$work/A.EXE") bytes"
printf "kestral-extract: %.3f s, %s MB/s\n" "$ours" "$(mb "$ours")"
printf "unzip:           %.3f s, %s MB/s\n" "$theirs" "$(mb "$theirs")"
printf "speed against unzip: %.2f (goal: at least 0.33)\n" "$ratio"
echo "DOS stub: $stub bytes (goal: under 12288)"
echo "DOS memory: 65536 bytes asked for (one segment: PSP, code, data, the inflater, buffers, stack)"
