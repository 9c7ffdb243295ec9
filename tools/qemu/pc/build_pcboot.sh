#!/bin/sh
# Builds PCBOOT.BIN: the boot record (one sector, its partition table left
# to the disk's writer) and the reporter it loads (two sectors).
#
#   build_pcboot.sh OUT
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
as --32 "$here/boot_record.S" -o "$work/boot.o"
ld -m elf_i386 -z noexecstack -Ttext=0x600 --oformat binary "$work/boot.o" -o "$work/boot.bin"
as --32 "$here/reporter.S" -o "$work/reporter.o"
ld -m elf_i386 -z noexecstack -Ttext=0 --oformat binary "$work/reporter.o" -o "$work/reporter.bin"
boot=$(wc -c <"$work/boot.bin")
reporter=$(wc -c <"$work/reporter.bin")
if [ "$boot" -gt 440 ] || [ "$reporter" -gt 1024 ]; then
    echo "build_pcboot.sh: the boot record ($boot B of 440) or the reporter ($reporter B of 1024) is too big" >&2
    exit 1
fi
# The reporter's kilobyte is all the memory it takes: code and data.
{
    cat "$work/boot.bin"
    head -c $((512 - boot)) /dev/zero
    cat "$work/reporter.bin"
    head -c $((1024 - reporter)) /dev/zero
} >"$out"
