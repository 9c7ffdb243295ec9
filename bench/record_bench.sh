#!/bin/sh
# What the installation record costs: the demo's DOS product installed
# with [uninstall] (the record, the uninstaller's copy, and the CRC-32 of
# every installed file) against the same product without it, on the host
# (kestral-install) and in DOSBox (kestral-dosbox), the same script,
# interleaved rounds, medians; DOSBox at cycles=max, as kestral-dosbox
# runs it. No goal but to report: each figure beside the other and their
# ratio.
#
#   bench/record_bench.sh [BUILD_DIR [HOST_ROUNDS [DOSBOX_ROUNDS]]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
host_rounds=${2:-9}
dosbox_rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
install="$build/kestral-install"
dosbox="$build/tools/dosbox/kestral-dosbox"

# The product twice: as the demo ships it, and with an [uninstall] table.
for kind in plain record; do
    mkdir -p "$work/$kind"
    cp -r "$root/demo/dos/BASE" "$work/$kind/"
    "$root/demo/dos/make-filler" "$work/$kind" >/dev/null
    if [ $kind = record ]; then
        awk '/^\[build\]/ {print "[uninstall]"; print ""} {print}' "$root/demo/dos/product.toml" \
            >"$work/$kind/product.toml"
    else
        cp "$root/demo/dos/product.toml" "$work/$kind/"
    fi
    "$build/tools/prep/kestral-prep" build "$work/$kind/product.toml" -o "$work/$kind/dist" \
        >/dev/null
done
cat >"$work/install.script" <<'END'
expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1
insert A 2
expect Install the sounds and the music?
key Enter
expect Remove Disk 2
insert A 3
expect Update your CONFIG.SYS?
key Enter
expect Update your AUTOEXEC.BAT?
key Enter
expect ReBoot your Computer System ?
key Esc
expect Installation Complete - Press any key to continue
key Enter
END

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# One installation of a product by a home, in seconds; the record's
# presence is checked, so that a product that lost its table fails here.
run() {
    kind=$1
    shift
    d="$work/$kind/dist"
    rm -rf "$work/c" && mkdir "$work/c"
    start=$(now)
    "$@" --floppy "A=$d/DISK1,$d/DISK2,$d/DISK3" --drive "C=$work/c" --script "$work/install.script" \
        >/dev/null 2>&1 || { echo "record_bench.sh: $1 failed on the $kind product" >&2; exit 1; }
    end=$(now)
    if [ "$kind" = record ] && [ ! -f "$work/c/KDOS/KESTRAL.REC" ]; then
        echo "record_bench.sh: the $kind product kept no record" >&2
        exit 1
    fi
    echo "$end - $start" | bc
}
rounds() {
    n=$1
    shift
    : >"$work/plain.times"
    : >"$work/record.times"
    i=0
    while [ $i -lt "$n" ]; do
        run plain "$@" >>"$work/plain.times"
        run record "$@" >>"$work/record.times"
        i=$((i + 1))
    done
    echo "$(median <"$work/plain.times") $(median <"$work/record.times")"
}

# shellcheck disable=SC2046
set -- $(rounds "$host_rounds" "$install")
hp=$1 hr=$2
# shellcheck disable=SC2046
set -- $(rounds "$dosbox_rounds" "$dosbox" --timeout 300)
dp=$1 dr=$2
files=$(grep -c '^FILE ' "$work/c/KDOS/KESTRAL.REC" || true)
bytes=$(find "$work/c/KDOS" -type f ! -name KESTRAL.REC -printf '%s\n' | awk '{s += $1} END {print s}')

printf '%-44s %9s %9s %8s   %s\n' "demo DOS product installed" "without" "with" "ratio" "goal"
printf '%-44s %8.3f s %8.3f s %8s   to report\n' "host, kestral-install, median of $host_rounds" \
    "$hp" "$hr" "$(echo "scale=2; $hr / $hp" | bc)"
printf '%-44s %8.2f s %8.2f s %8s   to report\n' "DOSBox, kestral-dosbox, median of $dosbox_rounds" \
    "$dp" "$dr" "$(echo "scale=2; $dr / $dp" | bc)"
printf '%-44s %8.3f s\n' "  the record's cost on the host" "$(echo "$hr - $hp" | bc)"
printf '%-44s %8.2f s\n' "  the record's cost in DOSBox" "$(echo "$dr - $dp" | bc)"
printf '%-44s %9d\n' "  files named, each read for its CRC-32" "$files"
printf '%-44s %9d B\n' "  their bytes (the uninstaller's copy too)" "$bytes"
