# What the benchmarks share, sourced by them after they have set $root
# (the project) and $work (their temporary folder). POSIX sh.

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# The mixture the unpacking and packing benches measure on: 1.5 MB of the
# project's sources, then 0.5 MB of random bytes, again and again until
# BYTES, on standard output. The sources are gathered once, in $work/text.
mixture() { # BYTES
    if [ ! -f "$work/text" ]; then
        (cd "$root" && git ls-files '*.cpp' '*.h' '*.md' | sort | xargs cat) >"$work/text"
    fi
    made=0
    while [ "$made" -lt "$1" ]; do
        head -c 1500000 "$work/text"
        head -c 500000 /dev/urandom
        made=$((made + 2000000))
    done | head -c "$1"
}

# The demo's DOS product as a distributor has it, in DIR: its description,
# its files and the filler that makes it three 360K diskettes.
demo_product() { # DIR
    mkdir -p "$1"
    cp "$root/demo/dos/product.toml" "$1/"
    cp -r "$root/demo/dos/BASE" "$1/"
    "$root/demo/dos/make-filler" "$1" >/dev/null
}

# The script that installs the demo's DOS product from its three
# diskettes, every offer taken but the restart; in FILE.
demo_install_script() { # FILE
    cat >"$1" <<'END'
expect Press <Enter> to begin installation
key Enter
expect Remove Disk 1
insert A 2
expect Install the sounds and the music?
key Enter
expect Remove Disk 2
insert A 3
expect Update your CONFIG.SYS?
key Enter
expect Update your AUTOEXEC.BAT?
key Enter
expect ReBoot your Computer System ?
key Esc
expect Installation Complete - Press any key to continue
key Enter
END
}

# The script that takes the sample product's installer to its end with no
# offer taken (it names no diskette swap: one diskette); in FILE.
no_offers_script() { # FILE
    cat >"$1" <<'END'
expect Press <Enter> to begin installation
key Enter
expect Update your CONFIG.SYS?
key n
expect Update your AUTOEXEC.BAT?
key n
expect ReBoot your Computer System ?
key n
expect Installation Complete
key Enter
END
}
