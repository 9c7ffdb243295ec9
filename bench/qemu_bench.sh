#!/bin/sh
# The demo's DOS product installed from its three 360K images on a whole PC
# in QEMU under FreeDOS against the same script in DOSBox (goal: QEMU no
# slower), interleaved rounds, medians; and the conventional memory an
# archive the installer runs is given under FreeDOS, on a 640 KB and a 512 KB
# PC, beside DOSBox's goal for it.
#
#   bench/qemu_bench.sh [BUILD_DIR [ROUNDS]]
# The DOS to boot: $KESTRAL_QEMU_SYSTEM, or ../shared/freedos beside the
# project.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-3}
system=${KESTRAL_QEMU_SYSTEM:-$root/../shared/freedos}
if [ ! -f "$system/KERNEL.SYS" ]; then
    echo "qemu_bench.sh: no DOS to boot in $system (set KESTRAL_QEMU_SYSTEM)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/lib.sh"
qemu="$build/tools/qemu/kestral-qemu"
dosbox="$build/tools/dosbox/kestral-dosbox"

demo_product "$work/product"
"$build/tools/prep/kestral-prep" build "$work/product/product.toml" -o "$work/dist" >/dev/null
images="A=$work/dist/DISK1.IMG,$work/dist/DISK2.IMG,$work/dist/DISK3.IMG"
demo_install_script "$work/install.script"

run() {
    rm -rf "$work/c" && mkdir "$work/c"
    start=$(now)
    "$@" --floppy "$images" --drive "C=$work/c" --script "$work/install.script" >/dev/null 2>&1 ||
        { echo "qemu_bench.sh: $1 failed" >&2; exit 1; }
    echo "$(now) - $start" | bc
}
: >"$work/qemu.times"
: >"$work/dosbox.times"
i=0
while [ $i -lt "$rounds" ]; do
    run "$qemu" --system "$system" >>"$work/qemu.times"
    run "$dosbox" >>"$work/dosbox.times"
    i=$((i + 1))
done
q=$(median <"$work/qemu.times")
d=$(median <"$work/dosbox.times")

# The installer's own sample block names ZKSARC1.EXE to ZKSARC3.EXE; the
# stand-in archive notes in C:\CHILDMEM.TXT the memory it was given.
mkdir -p "$work/disk"
cp "$build/dos/INSTALL.EXE" "$work/disk/"
for n in 1 2 3; do cp "$build/tests/dos/ZKSARC.COM" "$work/disk/ZKSARC$n.EXE"; done
no_offers_script "$work/sample.script"
given() {
    rm -rf "$work/c" && mkdir "$work/c"
    "$qemu" --system "$system" --memory "$1" --floppy "A=$work/disk" --drive "C=$work/c" \
        --script "$work/sample.script" >/dev/null 2>&1 || { echo "qemu_bench.sh: the sample failed" >&2; exit 1; }
    tr -d '\r' <"$work/c/CHILDMEM.TXT"
}
m640=$(given 640)
m512=$(given 512)

printf '%-46s %10s   %s\n' "whole PC in QEMU (FreeDOS)" "measured" "goal"
printf '%-46s %9.1f s   at most DOSBox'"'"'s\n' "demo DOS product, 3 x 360K, median of $rounds" "$q"
printf '%-46s %9.1f s\n' "  the same script in DOSBox" "$d"
printf '%-46s %9s\n' "  QEMU / DOSBox" "$(echo "scale=2; $q / $d" | bc)"
# No goal: what FreeDOS's kernel and shell hold below the installer is
# theirs; DOSBox's figure (its DOS holds far less) is there to compare.
printf '%-46s %8d B   (DOSBox: 583,200 B)\n' "memory given to an archive, 640 KB PC" "$m640"
printf '%-46s %8d B\n' "memory given to an archive, 512 KB PC" "$m512"
