#!/bin/sh
# Builds a DOS program from C++ and assembly sources, as the DOS build
# compiles the core: g++ -m16, freestanding, for a 386 with or without a
# coprocessor (doubles in integer routines, soft_float.cpp). The flags come from
# cmake/freestanding.conf.
#
# An OUT ending in .EXE is an MZ program in the small model (crt0_exe.S,
# exe.ld): a code segment and a data group of up to 64 KB each, the data
# group holding both stacks; the ELF it was made from stays beside it
# (NAME.elf) for inspection. Any other OUT is a .COM image (crt0.S, com.ld):
# code, data and stack share one segment, and at least 6 KB must stay for
# the stack. KESTRAL_DOS_DEFINES adds compiler options (test builds).
#
#   build_com.sh OUT SOURCE...
set -eu
dos=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$dos/../.." && pwd)
out="$1"
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../../cmake/freestanding.conf
. "$root/cmake/freestanding.conf"
flags="$KESTRAL_FREESTANDING_FLAGS -I$root ${KESTRAL_DOS_DEFINES:-}"
case "$out" in
*.EXE | *.exe) exe=1 ;;
*) exe=0 ;;
esac
if [ $exe = 1 ]; then
    as --32 -I "$dos" "$dos/crt0_exe.S" -o "$work/0.o"
else
    as --32 -I "$dos" "$dos/crt0.S" -o "$work/0.o"
fi
n=0
# The code both platform homes share goes into every image; the linker
# keeps what is called.
for src in "$dos/runtime.cpp" "$dos/soft_float.cpp" "$root/$KESTRAL_SHARED_PLATFORM_DIR"/*.cpp "$@"; do
    n=$((n + 1))
    case "$src" in
    *.S) as --32 "$src" -o "$work/$n.o" ;;
    # shellcheck disable=SC2086
    *) g++ $flags -c "$src" -o "$work/$n.o" ;;
    esac
done
mkdir -p "$(dirname "$out")"
if [ $exe = 1 ]; then
    elf="${out%.*}.elf"
    # shellcheck disable=SC2046
    ld -m elf_i386 -z noexecstack --gc-sections --no-check-sections -T "$dos/exe.ld" \
        $(ls "$work"/*.o | sort -V) -Map "$work/map" -o "$elf"
    value() { echo $((0x$(nm "$elf" | awk -v s="$1" '$3 == s {print $1}'))); }
    code=$(value __code_size)
    group=$(value __group_size)
    data=$(value __data_size)
    stacks=$(($(value __stack_top) - $(value __stacks)))
    bss=$((group - data - stacks))
    echo "$out: code $code B of 65536; data group $group B of 65536" \
        "(data $data, bss $bss, stacks $stacks)"
    if [ "$code" -gt 65536 ] || [ "$group" -gt 65536 ]; then
        echo "build_com.sh: $out: the code or the data group passes 64 KB" >&2
        exit 1
    fi
    objcopy -O binary "$elf" "$out"
    exit 0
fi
# shellcheck disable=SC2046
# Linked as ELF first: ld drops unused sections only for an ELF output,
# and every image carries the shared code and the doubles' routines.
ld -m elf_i386 -z noexecstack --no-warn-rwx-segments --gc-sections -e _start -T "$dos/com.ld" \
    --oformat elf32-i386 $(ls "$work"/*.o | sort -V) -Map "$work/map" -o "$work/image.elf"
objcopy -O binary "$work/image.elf" "$out"
size=$(wc -c <"$out")
end=$(awk '$2 == "__bss_end" {print $1}' "$work/map")
stack=$((0x10000 - end))
if [ "$stack" -lt 6144 ]; then
    echo "build_com.sh: $out leaves $stack bytes of stack; it needs 6 KB" >&2
    exit 1
fi
echo "$out: $size bytes, $stack bytes of stack"
