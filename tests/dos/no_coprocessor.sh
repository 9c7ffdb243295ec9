#!/bin/sh
# Builds INSTALL.EXE and reads its code as a 16-bit processor does: not one
# coprocessor instruction (the f... mnemonics, wait/fwait) may be in it, so
# that a 386SX or 486SX alone runs it. DOSBox always emulates a coprocessor
# and cannot show this.
#
#   no_coprocessor.sh ROOT
set -eu
root="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/scripts/build-dos" "$work/INSTALL.EXE" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    exit 1
}
objdump -d -m i8086 -j .text "$work/INSTALL.elf" >"$work/code.txt"
# The mnemonic is the third tab-separated field of an instruction line.
awk -F'\t' 'NF >= 3 { split($3, m, " "); print m[1] }' "$work/code.txt" >"$work/mnemonics.txt"
count=$(wc -l <"$work/mnemonics.txt")
if [ "$count" -lt 1000 ]; then
    echo "no_coprocessor.sh: only $count instructions read; the disassembly failed"
    exit 1
fi
if grep -E '^(f[a-z0-9]*|wait)$' "$work/mnemonics.txt" >"$work/found.txt"; then
    echo "coprocessor instructions in INSTALL.EXE:"
    sort "$work/found.txt" | uniq -c
    grep -E "$(printf '\t')(f[a-z0-9]*|wait)( |\$)" "$work/code.txt" | head -20
    exit 1
fi
echo "INSTALL.EXE: $count instructions, none for a coprocessor"
