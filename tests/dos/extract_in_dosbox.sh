#!/bin/sh
# The DOS extractor in DOSBox: an archive made by `zip` behind the stub
# (folders, a file past 64 KiB, one stored) is unpacked into an empty
# folder, then again over itself with Y typed for each question from a
# redirected standard input, then once more with N, and a copy with one
# byte changed; each run's ERRORLEVEL and the unpacked tree are checked.
# Two archives hold a good file and then a name DOS cannot take as it
# stands (a device, a name longer than 8.3): each is refused whole, as on
# the host (tests/unit/extract_test.cpp).
#
#   extract_in_dosbox.sh KXSTUB.EXE
set -eu
stub="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src/SUB/DEEP" "$work/c"
printf 'Read me first.\r\n' >"$src/README.TXT"
seq 1 30000 >"$src/SUB/NUMBERS.TXT"
head -c 90000 /dev/urandom >"$src/SUB/DEEP/RANDOM.BIN"
: >"$src/EMPTY.DAT"
(cd "$src" && zip -qr -X "$work/a.zip" . && zip -q0 "$work/a.zip" README.TXT)
cat "$stub" "$work/a.zip" >"$work/c/ARC.EXE"
zip -qA "$work/c/ARC.EXE"
unzip -tqq "$work/c/ARC.EXE"
# A copy with one byte of the stored README.TXT changed: its CRC fails.
at=$(grep -abo 'Read me first' "$work/c/ARC.EXE" | head -1 | cut -d: -f1)
cp "$work/c/ARC.EXE" "$work/c/BAD.EXE"
printf 'X' | dd of="$work/c/BAD.EXE" bs=1 seek="$at" conv=notrunc 2>/dev/null
# A device and a long name, each behind a good file.
for bad in CON.TXT LONGFILENAME.TXT; do
    mkdir "$work/$bad"
    printf 'good\r\n' >"$work/$bad/GOOD.TXT"
    printf 'bad\r\n' >"$work/$bad/$bad"
    (cd "$work/$bad" && zip -q "$work/$bad.zip" GOOD.TXT "$bad")
done
cat "$stub" "$work/CON.TXT.zip" >"$work/c/DEV.EXE"
cat "$stub" "$work/LONGFILENAME.TXT.zip" >"$work/c/LONG.EXE"
zip -qA "$work/c/DEV.EXE"
zip -qA "$work/c/LONG.EXE"
printf 'YYYY' >"$work/c/Y.TXT"
printf 'NNNN' >"$work/c/N.TXT"
# Each IF leaves a line in RESULT.TXT; ERRORLEVEL n means n or more. A
# batch file started by -c does not come back to the next -c: it ends
# DOSBox itself.
cat >"$work/c/RUN.BAT" <<'END'
@ECHO OFF
MD OUT
CD OUT
C:\ARC.EXE > C:\OUT1.TXT
IF NOT ERRORLEVEL 1 ECHO first 0 >> C:\RESULT.TXT
C:\ARC.EXE < C:\Y.TXT > C:\OUT2.TXT
IF NOT ERRORLEVEL 1 ECHO yes 0 >> C:\RESULT.TXT
C:\ARC.EXE < C:\N.TXT > C:\OUT3.TXT
IF ERRORLEVEL 6 IF NOT ERRORLEVEL 7 ECHO no 6 >> C:\RESULT.TXT
MD \BAD
CD \BAD
C:\BAD.EXE > C:\OUT4.TXT
IF ERRORLEVEL 4 IF NOT ERRORLEVEL 5 ECHO crc 4 >> C:\RESULT.TXT
MD \DEV
CD \DEV
C:\DEV.EXE < C:\Y.TXT > C:\OUT5.TXT
IF ERRORLEVEL 3 IF NOT ERRORLEVEL 4 ECHO device 3 >> C:\RESULT.TXT
MD \LONG
CD \LONG
C:\LONG.EXE < C:\Y.TXT > C:\OUT6.TXT
IF ERRORLEVEL 3 IF NOT ERRORLEVEL 4 ECHO long 3 >> C:\RESULT.TXT
CD \
EXIT
END
printf '[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[cpu]\ncycles=max\n' \
    >"$work/dosbox.conf"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 90 dosbox -conf "$work/dosbox.conf" \
    -c "mount c $work/c" -c "c:" -c "RUN.BAT" -c "exit" >"$work/dosbox.log" 2>&1 || true
status=0
for f in OUT1 OUT2 OUT3 OUT4 OUT5 OUT6; do
    echo "$f:"
    tr -d '\r' <"$work/c/$f.TXT" 2>/dev/null | sed 's/^/  /' || true
done
results=$(tr -d '\r' <"$work/c/RESULT.TXT" 2>/dev/null | tr -s ' \n' ' ' || true)
echo "exit codes: $results"
[ "$results" = "first 0 yes 0 no 6 crc 4 device 3 long 3 " ] || status=1
grep -q '^Overwrite SUB\\DEEP\\RANDOM.BIN (Y/N)?' "$work/c/OUT2.TXT" || status=1
grep -q '^Inflating SUB\\NUMBERS.TXT' "$work/c/OUT1.TXT" || status=1
grep -q '^Extracting README.TXT' "$work/c/OUT1.TXT" || status=1
grep -q '^README.TXT not overwritten' "$work/c/OUT3.TXT" || status=1
grep -q '^CRC error in README.TXT' "$work/c/OUT4.TXT" || status=1
grep -q '^Bad archive: CON.TXT names a DOS device' "$work/c/OUT5.TXT" || status=1
grep -q '^Bad archive: LONGFILENAME.TXT is not a DOS name' "$work/c/OUT6.TXT" || status=1
# Nothing of a refused archive is written, not even its good file.
[ -z "$(ls -A "$work/c/DEV")" ] || status=1
[ -z "$(ls -A "$work/c/LONG")" ] || status=1
# The file that failed its check is not left behind.
[ ! -e "$work/c/BAD/README.TXT" ] || status=1
# DOSBox folders come back in upper case as the archive names them.
diff -r "$src" "$work/c/OUT" || status=1
[ $status -eq 0 ] && echo "$(basename "$stub"): $(wc -c <"$stub") bytes, unpacked in DOSBox"
exit $status
