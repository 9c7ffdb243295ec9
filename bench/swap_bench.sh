#!/bin/sh
# Measures the diskette swap as a user meets it in the terminal: the demo's
# DOS product on the host's virtual PC (and on a whole PC in QEMU when the
# FreeDOS files are there), Ctrl-F4 pressed at "Remove Disk 1" at several
# points of the prompt's 3-second pause. Printed beside its goal: the time
# from Ctrl-F4 to "Place Disk 2" (goal: no more than what is left of the
# pause under way, plus 0.35 s), from Ctrl-F4 until the installer goes on
# (goal: that and one whole pause of 3 s, plus 0.35 s: the DOS build's
# pause is counted in ticks of the BIOS clock, 55 ms, and runs a little
# long), and with Space pressed after Ctrl-F4 and at "Place Disk 2" (goal:
# going on within 0.5 s of the first Space): any wait beyond the prompt's
# own pauses would be the machine's. On a real DOS the first Space comes a
# second after Ctrl-F4: DOS takes a diskette it read less than 2 seconds
# ago for unchanged, so a key at once only starts another look at the old
# one.
#
#   bench/swap_bench.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/demo/dos" "$work/product"
"$root/demo/dos/make-filler" "$work/product" >/dev/null
"$build/tools/prep/kestral-prep" build "$work/product/product.toml" -o "$work/dist" >/dev/null
freedos=${KESTRAL_QEMU_SYSTEM_DIR:-$root/../shared/freedos}
python3 - "$build" "$work" "$freedos" <<'END'
import fcntl, os, pty, select, struct, sys, termios, time

build, work, freedos = sys.argv[1:4]
images = ",".join(os.path.join(work, "dist", "DISK%d.IMG" % n) for n in (1, 2, 3))
homes = [("kestral-install", [os.path.join(build, "kestral-install")], 0.1)]
if os.path.exists(os.path.join(freedos, "KERNEL.SYS")):
    homes.append(("kestral-qemu", [os.path.join(build, "tools/qemu/kestral-qemu"),
                                   "--system", freedos], 1.0))

def run(command, offset, keys, first=0.1):
    c = os.path.join(work, "c")
    os.system("rm -rf '%s' && mkdir '%s'" % (c, c))
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(command[0], command + ["--floppy", "A=" + images, "--drive", "C=" + c])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = b""
    def wait_for(text, limit=180):
        nonlocal seen
        end = time.time() + limit
        while time.time() < end:
            if select.select([fd], [], [], 0.01)[0]:
                seen += os.read(fd, 65536)
                if text in seen:
                    seen = seen[seen.index(text) + len(text):]
                    return time.time()
        raise SystemExit("no %r on the screen" % text)
    def chunks(seconds):
        got, end = [], time.time() + seconds
        while time.time() < end:
            if select.select([fd], [], [], 0.01)[0]:
                got.append((time.time(), os.read(fd, 65536)))
        return got
    wait_for(b"begin installation"); time.sleep(1); os.write(fd, b"\r")
    wait_for(b"KDOS"); time.sleep(1); os.write(fd, b"\r")
    shown = wait_for(b"Remove Disk 1")
    time.sleep(offset)
    pressed = time.time()
    os.write(fd, b"\x1b[1;5S")
    if keys:
        time.sleep(first); os.write(fd, b" ")
    place = wait_for(b"in Drive A")
    if keys:
        time.sleep(0.1); os.write(fd, b" ")
    # The installer goes on: the first drawing well after the box.
    after = [t for t, _ in chunks(8) if t - place > (0.05 if keys else 0.5)]
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    return shown, pressed, place, after[0] if after else None

print("%-16s %-22s %10s %10s %10s %8s" % ("home", "Ctrl-F4", "to Place", "goal", "going on",
                                          "goal"))
failed = False
for name, command, first in homes:
    for offset in (0.5, 1.5, 2.5):
        shown, pressed, place, on = run(command, offset, False)
        left = 3.0 - ((pressed - shown) % 3.0)
        goal1, goal2 = left + 0.35, left + 3.35
        ok = place - pressed <= goal1 and on is not None and on - pressed <= goal2
        failed = failed or not ok
        print("%-16s %-22s %9.2fs %9.2fs %9.2fs %7.2fs%s" % (
            name, "%.1f s into the pause" % offset, place - pressed, goal1,
            (on or 0) - pressed, goal2, "" if ok else "  MISSED"))
    shown, pressed, place, on = run(command, 0.5, True, first)
    ok = on is not None and on - pressed <= first + 0.5
    failed = failed or not ok
    print("%-16s %-22s %9.2fs %10s %9.2fs %7.2fs%s" % (
        name, "Space %.1f s after, Space" % first, place - pressed, "", (on or 0) - pressed,
        first + 0.5, "" if ok else "  MISSED"))
sys.exit(1 if failed else 0)
END
