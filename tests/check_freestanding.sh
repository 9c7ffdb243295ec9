#!/bin/sh
# Compiles every core source as the DOS build does: 16-bit, freestanding, no
# exceptions, no RTTI, no C++ runtime. Any error fails the test.
set -u
root="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
count=0
for dir in text console fieldedit fsutil runner installer zip; do
    for src in "$root/$dir"/*.cpp; do
        [ -e "$src" ] || continue
        count=$((count + 1))
        if ! g++ -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic \
            -nostdlib -Wall -Wextra -Werror -I"$root" -c "$src" -o "$out/$(basename "$src").o"; then
            echo "FAILED: $src"
            status=1
        fi
    done
done
# Nothing from the C++ runtime may be reached: no heap, no exceptions, no
# RTTI, no hosted library. memcpy and friends come with the DOS build's own
# start-up code.
bad=$(for o in "$out"/*.o; do nm -u "$o" | awk '{print $2}'; done | sort -u |
      grep -E '^(_Zn[wa]|_Zd[la]|malloc|calloc|realloc|free$|__cxa_|_Unwind|__gxx_personality|_ZTI|_ZTV|_ZNSt|printf|puts|fopen|__stack_chk|_GLOBAL_OFFSET_TABLE_|__moddi3|__divdi3|__udivdi3|__umoddi3)' || true)
if [ -n "$bad" ]; then
    echo "core objects reach the hosted runtime:"
    echo "$bad"
    status=1
fi
echo "$count core sources compiled for the 16-bit freestanding target"
[ "$count" -gt 0 ] || status=1
exit $status
