# Sourced by the Wine system tests: a work directory of the run's own, the
# Wine environment, a virtual X screen, and the Windows program started on
# it with the test ROMs, its windows found and photographed.
#
# After sourcing: $work (removed at exit), a null sound card in
# $work/asound.conf so the program's sound device opens as on a real host.
# A script whose Wine prefix is its own sets own_prefix=1 (own_wine_prefix
# does): its processes are then ended at exit, so nothing of a run outlives
# its display.

# Wine's own wpcap.dll would capture on the host's real network: only a
# stand-in beside the program may load.
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};wpcap=n"
work=$(mktemp -d)
printf 'pcm.!default { type null }\n' > "$work/asound.conf"
export ALSA_CONFIG_PATH=$work/asound.conf
display=
xvfb_pid=
tavo_pid=
own_prefix=

cleanup() {
    [ -n "$tavo_pid" ] && kill "$tavo_pid" 2>/dev/null
    if [ -n "$own_prefix" ]; then
        wineserver -k 2>/dev/null
        wineserver -w 2>/dev/null
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A Wine prefix of the run's own, cloned from $WINEPREFIX (or $1): hard
# links to its files, which Wine only reads, and copies of the registry
# files, which the wineserver rewrites. With its own wineserver the run's
# windows, keyboard focus and display modes are apart from every other
# run's, so such runs can go in parallel.
own_wine_prefix() {
    local base=${1:-${WINEPREFIX:-$HOME/.wine}}
    [ -e "$base/system.reg" ] || { echo "no Wine prefix at $base"; exit 1; }
    # Runs that share $base come and go with their temporary files while it
    # is cloned: a file that vanishes under cp is not an error, a prefix
    # without its registry or system folder is.
    cp -al "$base" "$work/prefix" 2>/dev/null
    [ -e "$work/prefix/system.reg" ] && [ -d "$work/prefix/drive_c/windows/system32" ] || {
        echo "cannot clone the Wine prefix at $base"; exit 1; }
    for f in "$base"/*.reg; do
        rm -f "$work/prefix/${f##*/}"
        cp "$f" "$work/prefix/${f##*/}"
    done
    export WINEPREFIX=$work/prefix
    own_prefix=1
}

# The null sound card takes samples as fast as they come; this one plays
# them in real time: an ALSA file device on the null device pipes them into
# scripts/sound-clock.py, which reads them at their own byte rate.
clocked_null_sound() {
    local clock
    clock=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/sound-clock.py
    cat > "$work/asound.conf" <<CONF
pcm.!default { type file slave.pcm "null" file "|python3 $clock" format "wav" }
pcm.null { type null }
CONF
}

# $1 $2: the screen's width and height. Exits the script without a display.
# Xvfb picks a free display itself and writes its number once it takes
# clients; on a busy machine that can take seconds, and a program started
# before it would find no display.
start_display() {
    Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
    xvfb_pid=$!
    for _ in $(seq 1 300); do
        [ -s "$work/display" ] && display=:$(head -1 "$work/display") && break
        kill -0 $xvfb_pid 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$display" ] || { echo "no X display"; exit 1; }
    export DISPLAY=$display
}

# A copy of the program in a directory of its own, so its configuration file
# is the test's; $1 the program, $2 the test ROM directory.
copy_tavo() {
    cp "$1" "$work/tavo.exe"
    win_roms=$(winepath -w "$2" 2>/dev/null)
}

# Starts the copy with the test ROMs named by $kernal and $chargen, killed
# after $tavo_timeout seconds; the arguments are its options.
kernal=screenkernal.bin chargen=chargen.bin tavo_timeout=60
start_tavo() {
    (cd "$work" && exec timeout -s KILL "$tavo_timeout" wine ./tavo.exe -logfile tavo.log \
        -kernal "$win_roms\\$kernal" -basic "$win_roms\\basic.bin" \
        -chargen "$win_roms\\$chargen" "$@" >/dev/null 2>&1) &
    tavo_pid=$!
}

# Waits until a window of that exact name is shown, at most $2 tenths of a
# second (default 40 s); its id on stdout.
wait_window() {
    for _ in $(seq 1 $(( ${2:-400} / 2 ))); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# A screenshot of window $1 ("root": the whole screen) as $work/$2.png, and
# its pixels as 8-bit RGB in $work/$2.rgb.
screenshot() {
    import -window "$1" "$work/$2.png"
    convert "$work/$2.png" -depth 8 rgb:"$work/$2.rgb"
}

# Alt+X on window $1 until the exit question shows, three times at most: the
# first keys may arrive before the window takes them. The question is a box
# titled "TAVO"; its id on stdout.
ask_exit() {
    local qid
    for _ in 1 2 3; do
        sleep 1
        xdotool key --window "$1" alt+x
        qid=$(wait_window "TAVO" 50) && { echo "$qid"; return 0; }
    done
    return 1
}

# Answers the exit question $1 with its default button, No; fails while the
# question is still open.
answer_no() {
    xdotool windowfocus "$1" 2>/dev/null
    xdotool key Return
    sleep 2
    [ -z "$(xdotool search --onlyvisible --name "^TAVO\$" 2>/dev/null)" ]
}

# The run's log file, as start_tavo names it.
log=$work/tavo.log

# Prints $1 and the log, and ends the script as failed.
fail() {
    echo "$1"
    echo "---- log"
    tr -d '\r' < "$log" 2>/dev/null
    exit 1
}

# The dlgctl helper (its path in $dlgctl) on the program's windows: it
# reads and drives their controls by control number.
ctl() { wine "$dlgctl" "$@" 2>/dev/null; }

# The file dialog's name field in window $1: 1152, or 1148 under Wine.
name_field() { ctl exists "$1" 1152 && echo 1152 || echo 1148; }

# Keys $2 (split at spaces) to window $1, each followed by a pause of $4
# seconds (default 0.3), until a window titled $3 shows, three times at
# most; after a miss the keys $5 (default "Escape Escape") close what the
# keys opened. Its id on stdout.
keys_until_window() {
    local target=$1 keys=$2 title=$3 pause=${4:-0.3} close=${5:-Escape Escape} id k
    for _ in 1 2 3; do
        for k in $keys; do
            xdotool key --window "$target" "$k"
            sleep "$pause"
        done
        id=$(wait_window "$title" 50) && { echo "$id"; return 0; }
        # shellcheck disable=SC2086
        xdotool key $close
    done
    return 1
}

# Waits at most 10 s until no window titled $1 is shown.
wait_gone() {
    for _ in $(seq 1 50); do
        [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
        sleep 0.2
    done
    return 1
}

# Waits at most 10 s until the file $1 holds something, or with $2 = -e
# until it exists at all.
wait_file() {
    local check=${2:--s}
    for _ in $(seq 1 50); do
        test "$check" "$1" && return 0
        sleep 0.2
    done
    return 1
}

# Waits at most 20 s until the log holds the text $1.
wait_logged() {
    for _ in $(seq 1 100); do
        tr -d '\r' < "$log" 2>/dev/null | grep -qF "$1" && return 0
        sleep 0.2
    done
    return 1
}

# Alt+X to window $1 until the program ends (it must ask no question); its
# exit code.
exit_tavo() {
    for _ in 1 2 3; do
        xdotool key --window "$1" alt+x
        sleep 2
        kill -0 "$tavo_pid" 2>/dev/null || break
    done
    wait "$tavo_pid"
    local rc=$?
    tavo_pid=
    return $rc
}

# Holds key $1 down for some frames, so the ROM's keyboard scan sees it.
hold() {
    xdotool keydown "$1"
    sleep 0.2
    xdotool keyup "$1"
    sleep 0.3
}

# The codes the echo test ROM shows on the 1024 x 768 screen must be $1
# (comma separated).
check_echo() {
    screenshot root shot
    python3 "$(dirname "${BASH_SOURCE[0]}")/echo_cells.py" "$work/shot.rgb" 1024 768 "$1"
}

# Counts the dark (text) pixels of the status bar's message part in a
# screenshot of window $1: the bar is the bottom 42 pixels of the window, the
# message part all of it but the 90-pixel tape and joystick part at the right.
message_pixels() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root "$work/bar.png"
    convert "$work/bar.png" -crop $((WIDTH - 100))x34+$((X + 4))+$((Y + HEIGHT - 38)) +repage \
        -depth 8 rgb:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
print(sum(1 for i in range(0, len(data), 3) if max(data[i:i + 3]) < 0x60))'
}

# The lit joystick squares of window $1's status bar, centres relative to
# port 1's fire square: g (green) or r (red), then x,y; "none" when all are
# grey. Port 1's cross is centred 57 pixels into the 90-pixel part at the
# right end of the bar, 28 pixels down; the part starts 2 pixels in.
lit_squares() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root "$work/bar.png"
    convert "$work/bar.png" -crop ${WIDTH}x42+$X+$((Y + HEIGHT - 42)) +repage -depth 8 rgb:- |
        python3 -c '
import sys
w = int(sys.argv[1])
data = sys.stdin.buffer.read()
h = len(data) // (3 * w)
px = lambda x, y: data[(y * w + x) * 3:(y * w + x + 1) * 3]
names = {bytes((0, 255, 0)): "g", bytes((255, 0, 0)): "r"}
found = []
for y in range(1, h - 1):
    for x in range(1, w - 1):
        c = px(x, y)
        if c in names and all(px(x + dx, y + dy) == c for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            found.append("%s%d,%d" % (names[c], x - (w - 88 + 57), y - (2 + 28)))
print(" ".join(found) or "none")' "$WIDTH"
}
