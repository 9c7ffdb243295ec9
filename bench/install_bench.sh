#!/bin/sh
# Measures a whole installation through kestral-install --script against the
# same copy, run and erase steps done by a shell, and a child that writes
# 20 MB of progress lines under the installer against the same child with
# its output sent to /dev/null. Goals: at most 5% more wall time for the
# installation; at least 80% of the speed for the progress lines.
#
#   bench/install_bench.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

# Three archives of about 17 MB of incompressible data each.
mkdir -p "$work/disk" "$work/trees"
for n in 1 2 3; do
    mkdir -p "$work/trees/$n"
    head -c 17000000 /dev/urandom >"$work/trees/$n/DATA$n.BIN"
    makeself --current --nox11 --quiet --nocomp "$work/trees/$n" "$work/disk/ZKSARC$n.EXE" \
        "part $n" true >/dev/null 2>&1
done

script="$work/install.script"
cat >"$script" <<'END'
expect Press <Enter> to begin installation
key Enter
expect Update your CONFIG.SYS?
key n
expect Update your AUTOEXEC.BAT?
key n
expect ReBoot your Computer System ?
key n
expect Installation Complete
key Enter
END

install_once() {
    rm -rf "$work/c"
    mkdir -p "$work/c"
    "$build/kestral-install" --script "$script" --floppy "A=$work/disk" --drive "C=$work/c" \
        >/dev/null
}

shell_once() {
    rm -rf "$work/s"
    mkdir -p "$work/s/ZK"
    for n in 1 2 3; do
        cp "$work/disk/ZKSARC$n.EXE" "$work/s/ZK/"
        (cd "$work/s/ZK" && "./ZKSARC$n.EXE" >/dev/null 2>&1)
        rm "$work/s/ZK/ZKSARC$n.EXE"
    done
}

best() {
    # The best of three runs of a function, in seconds.
    b=""
    for i in 1 2 3; do
        t0=$(now)
        "$1"
        t=$(elapsed "$t0" "$(now)")
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

# The installer also waits through its own pauses (the 2 seconds after the
# transfer) on a virtual clock, so they cost no wall time.
ti=$(best install_once)
ts=$(best shell_once)
echo "install: kestral-install $ti s, shell $ts s, overhead $(echo "scale=1; 100 * ($ti - $ts) / $ts" | bc)% (goal: at most 5%)"

# 20 MB of progress lines: 760,000 lines of 27 bytes, one write each.
child="$build/tests/kestral-test-child"
lines=760000
t0=$(now)
"$child" "progress $lines" >/dev/null
tn=$(elapsed "$t0" "$(now)")
# The test child carries its commands behind its program: the commands,
# then a trailer with their length.
commands="progress $lines
"
mkdir -p "$work/pdisk2"
{ cat "$child"; printf '%s' "$commands"; printf 'KESTRAL-TEST-CHILD-SCRIPT %08d\n' "${#commands}"; } \
    >"$work/pdisk2/ZKSARC1.EXE"
chmod +x "$work/pdisk2/ZKSARC1.EXE"
# The installer runs the archives of its configuration; the shipped one
# names three, so the first is the progress writer and the others are tiny.
mkdir -p "$work/tiny"
echo tiny >"$work/tiny/TINY.TXT"
for n in 2 3; do
    makeself --current --nox11 --quiet "$work/tiny" "$work/pdisk2/ZKSARC$n.EXE" tiny true \
        >/dev/null 2>&1
done
rm -rf "$work/c"
mkdir -p "$work/c"
t0=$(now)
"$build/kestral-install" --script "$script" --floppy "A=$work/pdisk2" --drive "C=$work/c" >/dev/null
tk=$(elapsed "$t0" "$(now)")
echo "progress: 20 MB of progress lines under kestral-install $tk s, to /dev/null $tn s, $(echo "scale=0; 100 * $tn / $tk" | bc)% of the speed (goal: at least 80%)"
