#!/bin/sh
# A whole installation beside what a shell does with the same archive, on
# small and large products; then a child's progress lines under the
# installer beside a bare pseudo-terminal reader.
#
# Each product is one of our DOS archives (`kestral-prep pack` of a folder
# of the project's sources in turns with random bytes, cut into 1, 100,
# 1,000 or 10,000 files of 5, 50 or 500 MB in all) behind an installer whose
# block names that one archive. `kestral-install --script` answers its
# questions; the shell copies the archive into the target, unpacks it there
# with `unzip -qo` and removes it (goal: the installation at most 1.05x of
# the shell), and does the same with `kestral-extract`, which the installer
# runs for our archives: that ratio is the installer's own overhead (goal:
# at most 1.05x too). Rounds interleave the three; the figures are medians
# (the 5 MB products take some 20 ms, where a stray millisecond is 5%).
#
# The progress lines: 760,000 lines of 27 bytes, one write each, from the
# test child run as the archive, against the same child under
# bench/pty_reader, which reads its terminal in 64 KiB blocks and nothing
# more (goal: at least 0.95 of its speed; /dev/null, which wakes nobody,
# is no baseline a terminal reader can meet).
#
#   bench/install_bench.sh [BUILD_DIR] [quick|all|SIZES]
# quick (the default, a few minutes): the 5 and 50 MB products; all: 5, 50
# and 500 MB; or a list of sizes in MB ("5 500"). ROUNDS sets the rounds
# (9); BEFORE=DIR holds an older kestral-install and kestral-extract,
# measured beside; INSTALL_BENCH_ONLY=install or progress measures one part.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
before=${BEFORE:+$(cd "$BEFORE" && pwd)}
case ${2:-quick} in
    quick) sizes="5 50" ;;
    all) sizes="5 50 500" ;;
    *) sizes=$2 ;;
esac
rounds=${ROUNDS:-9}
only=${INSTALL_BENCH_ONLY:-}
prep=$build/tools/prep/kestral-prep
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/lib.sh"

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.4f\n", v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }
met() { [ "$(echo "$1 $2 $3" | bc)" = 1 ] && echo yes || echo NO; }

# An installer whose block names one archive, ZKSARC1.EXE, and otherwise
# keeps the shipped product; kestral-extract beside it, where it looks.
"$prep" init "$work/shipped.toml" >/dev/null
awk '/^\[\[archives\]\]/ { n++ } /^\[/ { skip = n > 1 && /^\[\[archives\]\]/ } !skip' \
    "$work/shipped.toml" >"$work/one.toml"
installer() { # FROM_DIR TO_DIR
    mkdir -p "$2"
    "$prep" apply "$work/one.toml" "$1/kestral-install" -o "$2/kestral-install" >/dev/null 2>&1
    ln -s "$1/kestral-extract" "$2/kestral-extract"
}
installer "$build" "$work/now"
[ -n "$before" ] && installer "$before" "$work/before"

script="$work/install.script"
no_offers_script "$script"

# FILES files of BYTES in all into DIR, at most 1,000 to a directory.
product() { # DIR FILES BYTES
    rm -rf "$1"
    mkdir -p "$1"
    if [ "$2" = 1 ]; then
        mixture "$3" >"$1/DATA.BIN"
        return
    fi
    mixture "$3" | (cd "$1" && split -b $(($3 / $2)) -a 4 -d - F)
    if [ "$2" -gt 1000 ]; then
        for d in $(seq 0 $(($2 / 1000 - 1))); do
            mkdir "$1/D$d"
            mv "$1/F$d"??? "$1/D$d/"
        done
    fi
}

# Each run starts from an empty target, made before the clock starts.
install_run() { # INSTALLER_DIR
    "$1/kestral-install" --script "$script" --floppy "A=$work/disk" --drive "C=$work/c" >/dev/null
}
shell_run() { # UNPACKER
    mkdir "$work/c/ZK"
    cp "$work/disk/ZKSARC1.EXE" "$work/c/ZK/"
    (cd "$work/c/ZK" && "$@" ZKSARC1.EXE >/dev/null 2>&1)
    rm "$work/c/ZK/ZKSARC1.EXE"
}
timed() { # COMMAND...: its wall time in seconds
    rm -rf "$work/c"
    mkdir "$work/c"
    t0=$(now)
    "$@"
    echo "$(now) - $t0" | bc
}

line() { printf '%-34s %9s %9s %9s %9s %9s   %s\n' "$@"; }

if [ "$only" != progress ]; then
    echo "installations: medians of $rounds interleaved rounds, seconds"
    line "product" "install" "cp+unzip" "cp+extract" "vs unzip" "overhead" "goal"
    for mb in $sizes; do
        for files in 1 100 1000 10000; do
            product "$work/src" "$files" $((mb * 1000000))
            rm -rf "$work/disk"
            mkdir "$work/disk"
            "$prep" pack "$work/src" -o "$work/disk/ZKSARC1.EXE" >/dev/null
            : >"$work/t.install"
            : >"$work/t.unzip"
            : >"$work/t.extract"
            : >"$work/t.before"
            for _ in $(seq "$rounds"); do
                timed install_run "$work/now" >>"$work/t.install"
                timed shell_run unzip -qo >>"$work/t.unzip"
                timed shell_run "$build/kestral-extract" >>"$work/t.extract"
                [ -n "$before" ] && timed install_run "$work/before" >>"$work/t.before"
            done
            # The installation is the folder, byte for byte.
            timed install_run "$work/now" >/dev/null
            diff -r "$work/src" "$work/c/ZK" >/dev/null
            ti=$(median <"$work/t.install")
            tu=$(median <"$work/t.unzip")
            te=$(median <"$work/t.extract")
            ru=$(ratio "$ti" "$tu")
            re=$(ratio "$ti" "$te")
            ok=$( [ "$(met "$ru" '<=' 1.05)" = yes ] && [ "$(met "$re" '<=' 1.05)" = yes ] &&
                echo yes || echo NO)
            line "$files files, $mb MB" "$ti" "$tu" "$te" "${ru}x" "${re}x" "<= 1.05x both: $ok"
            if [ -n "$before" ]; then
                tb=$(median <"$work/t.before")
                line "  before" "$tb" "" "" "$(ratio "$tb" "$tu")x" "$(ratio "$tb" "$te")x" ""
            fi
        done
    done
fi

if [ "$only" != install ]; then
    # The test child takes its commands from a trailer behind its program
    # when it runs as an archive: the commands, then their length.
    child="$build/tests/kestral-test-child"
    lines=760000
    commands="progress $lines
"
    rm -rf "$work/disk"
    mkdir "$work/disk"
    { cat "$child"; printf '%s' "$commands"; printf 'KESTRAL-TEST-CHILD-SCRIPT %08d\n' "${#commands}"; } \
        >"$work/disk/ZKSARC1.EXE"
    chmod +x "$work/disk/ZKSARC1.EXE"
    : >"$work/p.install"
    : >"$work/p.bare"
    : >"$work/p.before"
    for _ in $(seq "$rounds"); do
        timed install_run "$work/now" >>"$work/p.install"
        timed "$build/bench/pty_reader" "$child" "progress $lines" >>"$work/p.bare"
        [ -n "$before" ] && timed install_run "$work/before" >>"$work/p.before"
    done
    tk=$(median <"$work/p.install")
    tb=$(median <"$work/p.bare")
    speed=$(ratio "$tb" "$tk")
    echo "progress: 20 MB of progress lines under kestral-install $tk s, under a bare pty reader $tb s:" \
        "${speed}x of its speed (goal: at least 0.95x): $(met "$speed" '>=' 0.95)"
    if [ -n "$before" ]; then
        tp=$(median <"$work/p.before")
        echo "  before: $tp s, $(ratio "$tb" "$tp")x"
    fi
fi
