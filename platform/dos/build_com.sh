#!/bin/sh
# Builds a .COM image for DOS from C++ and assembly sources, as the DOS build
# compiles the core: g++ -m16, freestanding, everything in one 64 KB segment
# with the start-up code of crt0.S and the layout of com.ld. The flags come
# from cmake/freestanding.conf. Code, data and
# stack share that segment; at least 6 KB must stay for the stack.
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
flags="$KESTRAL_FREESTANDING_FLAGS -I$root"
as --32 "$dos/crt0.S" -o "$work/0.o"
n=0
# The code both platform homes share goes into every image; the linker
# keeps what is called.
for src in "$dos/runtime.cpp" "$root/$KESTRAL_SHARED_PLATFORM_DIR"/*.cpp "$@"; do
    n=$((n + 1))
    case "$src" in
    *.S) as --32 "$src" -o "$work/$n.o" ;;
    # shellcheck disable=SC2086
    *) g++ $flags -c "$src" -o "$work/$n.o" ;;
    esac
done
mkdir -p "$(dirname "$out")"
# shellcheck disable=SC2046
ld -m elf_i386 --gc-sections -e _start -T "$dos/com.ld" $(ls "$work"/*.o | sort -V) \
    -Map "$work/map" -o "$out"
size=$(wc -c <"$out")
end=$(awk '$2 == "__bss_end" {print $1}' "$work/map")
stack=$((0x10000 - end))
if [ "$stack" -lt 6144 ]; then
    echo "build_com.sh: $out leaves $stack bytes of stack; it needs 6 KB" >&2
    exit 1
fi
echo "$out: $size bytes, $stack bytes of stack"
