#!/bin/sh
# The layering check on its fixture, a tiny tree with faults planted: it
# must fail, and name each planted include and cycle exactly as
# expected.txt lists them (and nothing the fixture allows).
set -u
here=$(cd "$(dirname "$0")" && pwd)
fixture="$here/fixtures/layers"
out=$(python3 "$here/check_layers.py" "$fixture")
status=$?
if [ "$status" -ne 1 ]; then
    echo "the check ended with status $status on its fixture, not 1:"
    echo "$out"
    exit 1
fi
if ! printf '%s\n' "$out" | diff -u "$fixture/expected.txt" -; then
    echo "the check's report on its fixture differs from expected.txt"
    exit 1
fi
echo "the check fails on every planted fault of its fixture"
