#!/bin/sh
# The DOS build's figures beside its goals: code and data group against
# 64 KB each; the deepest use of the program's stack and of the hook's
# stack over a whole installation in DOSBox (a test build whose start-up
# fills both stacks with a pattern and whose end reads how much of it was
# overwritten), against 16 KB and 8 KB; and the conventional memory each
# archive was given, counted as on a PC without the key feeder that types
# the keys. Measured, not timed.
#
# The memory an archive gets is 640 KB less the installer in memory: its
# code segment and its data group, which holds the 16 KB stack and the 8 KB
# hook stack. Those stacks are five and twenty times their deepest measured
# use and stay so: a stack that overflows on DOS overwrites memory unseen,
# while cutting both to their peaks would give an archive some 20 KB that
# none of ours needs (the archive's program runs in one 64 KB segment). So
# the goal is what an archive gets with those stacks (543,920 B measured),
# with some 3 KB to spare for the installer to grow: at least 540,672 B
# (528 KB).
#
#   bench/dos_sizes.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="$root/platform/dos/build_com.sh"
sizes=$("$root/scripts/build-dos" "$work/PLAIN.EXE" 2>/dev/null)
KESTRAL_DOS_DEFINES=-DKESTRAL_STACK_PROBE "$root/scripts/build-dos" "$work/INSTALL.EXE" \
    >/dev/null 2>&1
"$build" "$work/KEYFEED.COM" "$root/tools/dosbox/dos/keyfeed.cpp" "$root/tools/dosbox/dos/keyfeed_hook.S" \
    "$root/platform/dos/bios.cpp" "$root/platform/dos/exec.cpp" "$root/platform/dos/hook21.S" \
    "$root/platform/dos/timer.cpp" \
    >/dev/null 2>&1
"$build" "$work/ZKSARC.COM" "$root/tests/dos/archive.cpp" "$root/platform/dos/bios.cpp" \
    >/dev/null 2>&1
for n in 1 2 3; do cp "$work/ZKSARC.COM" "$work/ZKSARC$n.EXE"; done
cat >"$work/dosbox.conf" <<END
[sdl]
nosound=true
[mixer]
nosound=true
[speaker]
pcspeaker=false
[cpu]
cycles=max
END
# Enter at the field, No to CONFIG.SYS, AUTOEXEC.BAT and the restart, any
# key at the closing message.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$work/dosbox.conf" \
    -c "mount c $work" -c "c:" -c "KEYFEED.COM INSTALL.EXE 1C0D 316E 316E 316E 1C0D" \
    -c "exit" >/dev/null 2>&1 || true
if [ ! -f "$work/PROBE.BIN" ] || [ ! -f "$work/CHILDMEM.TXT" ]; then
    echo "dos_sizes.sh: the installation in DOSBox did not finish" >&2
    exit 1
fi
code=$(echo "$sizes" | sed 's/.*code \([0-9]*\) B.*/\1/')
group=$(echo "$sizes" | sed 's/.*data group \([0-9]*\) B.*/\1/')
# Two little-endian words, the program's stack then the hook's.
stack=$(od -An -tu2 -j0 -N2 --endian=little "$work/PROBE.BIN" | tr -d ' ')
hook=$(od -An -tu2 -j2 -N2 --endian=little "$work/PROBE.BIN" | tr -d ' ')
child=$(tr -d '\r' <"$work/CHILDMEM.TXT")
# The key feeder holds memory a PC without it has free: added back.
feeder=$((0x$(tr -d '\r' <"$work/RETURN.TXT" | awk '{print $3}') * 16))
file=$(wc -c <"$work/PLAIN.EXE")
printf '%-34s %8s   %s\n' "DOS build" "measured" "goal"
printf '%-34s %8d B\n' "INSTALL.EXE file" "$file"
printf '%-34s %8d B   at most 65,536 B\n' "code segment" "$code"
printf '%-34s %8d B   at most 65,536 B\n' "data group (with both stacks)" "$group"
printf '%-34s %8d B   at most 16,384 B\n' "stack peak, whole installation" "$stack"
printf '%-34s %8d B   at most 8,192 B\n' "hook stack peak" "$hook"
memory=$((child + feeder))
printf '%-34s %8d B   at least 540,672 B (the stacks kept at 16 and 8 KB)\n' \
    "memory given to an archive" "$memory"
printf '%-34s %8d B\n' "  (under the key feeder" "$child"
printf '%-34s %8d B)\n' "  plus the feeder's own" "$feeder"
printf '%-34s %8d B   (stacks cut to their peaks)\n' "  an archive would get at most" \
    $((memory + 16384 - stack + 8192 - hook))
