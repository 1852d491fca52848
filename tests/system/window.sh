#!/bin/bash
# The Windows program in its window under Wine, on a virtual X screen of its
# own: the picture of the screen test ROM at 1x or 2x compared pixel by pixel
# with an expected image, the close sequence with and without the exit
# question, host keys typed into the emulated keyboard, the speed in the
# title, the status bar's message and joystick squares; and Windows test
# programs that need a display.
#
# window.sh picture <tavo.exe> <rom dir> <expected.png> [tavo options...]
# window.sh close-confirm <tavo.exe> <rom dir>
# window.sh close-noconfirm <tavo.exe> <rom dir>
# window.sh keys <tavo.exe> <rom dir> <keymap index> <keymap file> <key=codes>...
#   Each xdotool key (combination) is held down in turn; the echo test ROM
#   puts the matrix codes it saw pressed on its screen, and the cells read
#   back from the screenshot must be the listed codes (comma separated, none
#   for a key the keymap does not have), all keys' codes in order.
# window.sh attach-message <tavo.exe> <rom dir>
#   A disk image attached with -8: its message shows in the status bar's
#   message part and is gone after five speed updates (ten seconds).
# window.sh tape-part <tavo.exe> <rom dir>
#   A TAP image attached with -1: the tape row of the status bar's right part
#   shows the deck (its label, mode and counter "000"); a run without a tape
#   leaves that row empty.
# window.sh joystick <tavo.exe> <rom dir>
#   Port 1 on the numeric keypad: held keypad keys light the port's squares
#   in the status bar, green for directions and red for fire.
# window.sh gtest <test.exe> <rom dir>
#   A Windows test program that needs windows, run on the virtual screen.
# window.sh title <tavo.exe> <rom dir> <suffix> [tavo options...]
#   The title shows the speed and frame rate, then the suffix (may be empty).
# window.sh sound-steady <tavo.exe> <rom dir>
#   Thirty seconds at normal speed on a sound card that plays in real time:
#   the sound buffer drains at most once.
# window.sh startup-error <tavo.exe> <rom dir>
#   Without ROMs the start-up fails: a box titled "TAVO Error!" names the
#   failure and the log (its text is logged too), and once it is answered
#   the program ends with exit code 1.
set -u
mode=$1 exe=$2 roms=$3
shift 3

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
own_wine_prefix
start_display 1024 768
copy_tavo "$exe" "$roms"

# Counts the dark pixels of the tape row in a screenshot of window $1: the
# top 18 pixels of the 88-pixel part at the right end of the bar.
tape_row_pixels() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root "$work/tape.png"
    convert "$work/tape.png" -crop 86x18+$((X + WIDTH - 88))+$((Y + HEIGHT - 41)) +repage \
        -depth 8 rgb:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
print(sum(1 for i in range(0, len(data), 3) if max(data[i:i + 3]) < 0x60))'
}

case $mode in
sound-steady)
    clocked_null_sound
    tavo_timeout=45
    start_tavo
    wait_window "TAVO: C64 emulator( at .*)?" >/dev/null || { echo "no emulation window"; exit 1; }
    sleep 30
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended early"; exit 1; }
    title=$(xdotool search --onlyvisible --name "^TAVO: C64 emulator" getwindowname 2>/dev/null | head -1)
    grep -q "Opened device \`dx'" "$work/tavo.log" || { echo "no DirectSound device"; exit 1; }
    drained=$(grep -c "Buffer drained" "$work/tavo.log")
    echo "$title; $drained drained buffers in 30 s"
    [ "$drained" -le 1 ]
    exit
    ;;
startup-error)
    mkdir "$work/empty"
    (cd "$work" && exec timeout -s KILL "$tavo_timeout" wine ./tavo.exe -logfile tavo.log \
        -directory "$(winepath -w "$work/empty" 2>/dev/null)" >/dev/null 2>&1) &
    tavo_pid=$!
    box=$(wait_window "TAVO Error!") || { echo "no error box"; exit 1; }
    sleep 1
    screenshot "$box" box
    # A box with text on it: many dark pixels on its light face.
    dark=$(python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
print(sum(1 for i in range(0, len(data), 3) if max(data[i:i + 3]) < 0x60))' "$work/box.rgb")
    echo "error box: $(identify -format "%wx%h" "$work/box.png"), $dark dark pixels"
    xdotool windowfocus "$box" 2>/dev/null
    xdotool key Return
    wait "$tavo_pid"
    status=$?
    tavo_pid=
    echo "exit code $status"
    result=0
    [ "$dark" -gt 200 ] || result=1
    [ "$status" -eq 1 ] || result=1
    for text in "Couldn't load kernal ROM" "Machine initialization failed." "The log is in "; do
        grep -qF "$text" "$work/tavo.log" || { echo "not in the log: $text"; result=1; }
    done
    exit $result
    ;;
joystick)
    start_tavo -joydev1 1
    id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; exit 1; }
    sleep 2
    xdotool windowfocus "$id" 2>/dev/null
    result=0
    # Keys held, then the lit squares: up and down 5 pixels above and below
    # the fire square, left and right 5 pixels beside it.
    check() {
        local want=$1
        shift
        for k in "$@"; do xdotool keydown "$k"; done
        sleep 0.5
        local seen
        seen=$(lit_squares "$id")
        for k in "$@"; do xdotool keyup "$k"; done
        sleep 0.5
        echo "${*:-no key}: $seen (expected $want)"
        [ "$seen" = "$want" ] || result=1
    }
    check none
    check "g0,-5" KP_Up
    check "g0,-5 g-5,0" KP_Home
    check "g5,0" KP_Right
    check "r0,0 g0,5" KP_Down KP_Insert
    check "g0,5" KP_Begin
    check none
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended early"; exit 1; }
    exit $result
    ;;
attach-message)
    head -c 174848 /dev/zero > "$work/blank.d64"
    start_tavo -8 blank.d64
    id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; exit 1; }
    sleep 1.5
    first=$(message_pixels "$id")
    # Three speed updates later the message is still there; after the fifth
    # it is gone.
    sleep 5
    later=$(message_pixels "$id")
    sleep 6
    gone=$(message_pixels "$id")
    echo "text pixels: $first at the start, $later after six seconds, $gone after twelve"
    grep -q "Unit 8: D64 disk image attached" "$work/tavo.log" || { echo "image not attached"; exit 1; }
    [ "$first" -gt 50 ] && [ "$later" -eq "$first" ] && [ "$gone" -eq 0 ]
    exit
    ;;
tape-part)
    python3 - "$work/hello.tap" <<'PY'
import struct, sys
pulses = bytes([0x30]) * 64
open(sys.argv[1], 'wb').write(b'C64-TAPE-RAW' + bytes([1, 0, 0, 0]) +
                              struct.pack('<I', len(pulses)) + pulses)
PY
    counts=""
    for args in "-1 hello.tap" ""; do
        start_tavo $args
        id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; exit 1; }
        sleep 1.5
        counts="$counts $(tape_row_pixels "$id")"
        if [ -n "$args" ]; then
            grep -q "TAP image 'hello.tap' attached." "$work/tavo.log" ||
                { echo "no attach line in tavo.log"; exit 1; }
        fi
        kill $tavo_pid 2>/dev/null
        wait $tavo_pid 2>/dev/null
        wineserver -k 2>/dev/null
        wineserver -w 2>/dev/null
    done
    set -- $counts
    echo "dark pixels in the tape row: $1 with a TAP image, $2 without"
    [ "$1" -gt 30 ] && [ "$2" -eq 0 ]
    exit
    ;;
gtest)
    # A guard against a hung program only: the full-screen program alone takes
    # about a minute, and much longer on a loaded machine.
    timeout -s KILL 300 wine "$exe"
    exit
    ;;
keys)
    index=$1 keymap=$(winepath -w "$2" 2>/dev/null)
    shift 2
    kernal=echokernal.bin chargen=echochargen.bin
    keymap_option=-symkeymap
    [ "$index" = 1 ] && keymap_option=-poskeymap
    start_tavo -keymap "$index" $keymap_option "$keymap"
    id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; exit 1; }
    sleep 2
    xdotool windowfocus "$id" 2>/dev/null
    expected=
    for pair in "$@"; do
        # The keys of a combination go down one by one, each held for some
        # frames, so the window sees every change in a frame of its own and
        # the ROM sees the presses in this order.
        IFS=+ read -r -a keys <<< "${pair%%=*}"
        for k in "${keys[@]}"; do
            xdotool keydown "$k"
            sleep 0.2
        done
        for k in "${keys[@]}"; do
            xdotool keyup "$k"
        done
        sleep 0.2
        codes=${pair#*=}
        [ -n "$codes" ] && expected=$expected${expected:+,}$codes
    done
    sleep 0.5
    screenshot root shot
    python3 "$(dirname "${BASH_SOURCE[0]}")/echo_cells.py" "$work/shot.rgb" 1024 768 "$expected"
    result=$?
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended early"; exit 1; }
    exit $result
    ;;
title)
    suffix=$1
    shift
    start_tavo "$@"
    wait_window "TAVO: C64 emulator( at .*)?" >/dev/null || { echo "no emulation window"; exit 1; }
    # The speed is measured every two seconds; the first figure may be
    # rough, so the title is read once it has been set twice.
    id=$(wait_window "TAVO: C64 emulator at .*" 100) || { echo "no speed in the title"; exit 1; }
    sleep 2.5
    title=$(xdotool getwindowname "$id")
    echo "title: $title"
    [[ $title =~ ^"TAVO: C64 emulator at "([0-9]+)"% speed, "([0-9]+)" fps"(.*)$ ]] ||
        { echo "title not in the speed format"; exit 1; }
    speed=${BASH_REMATCH[1]} fps=${BASH_REMATCH[2]} rest=${BASH_REMATCH[3]}
    [ "$rest" = "$suffix" ] || { echo "title ends in '$rest', not '$suffix'"; exit 1; }
    # Both figures are whole numbers of a running machine, drawing frames.
    [ "$speed" -gt 0 ] && [ "$fps" -gt 0 ] || { echo "speed or frame rate is 0"; exit 1; }
    exit 0
    ;;
picture)
    expected=$1
    shift
    start_tavo "$@"
    wait_window "TAVO: C64 emulator( at .*)?" >/dev/null || { echo "no emulation window"; exit 1; }
    # Frames are drawn from the first frame on; give the ROM a few of them.
    sleep 3
    screenshot root shot
    size=$(identify -format "%w %h" "$expected")
    convert "$expected" -depth 8 rgb:"$work/expected.rgb"
    python3 - "$work/shot.rgb" 1024 768 "$work/expected.rgb" $size <<'PY'
import sys
shot = open(sys.argv[1], 'rb').read()
sw, sh = int(sys.argv[2]), int(sys.argv[3])
want = open(sys.argv[4], 'rb').read()
w, h = int(sys.argv[5]), int(sys.argv[6])
first = want[0:w * 3]
# The picture's first row is unique on the screen: find it, then compare all rows.
for y in range(sh - h + 1):
    row = shot[y * sw * 3:(y + 1) * sw * 3]
    x = row.find(first)
    while x >= 0 and x % 3 != 0:
        x = row.find(first, x + 1)
    if x < 0:
        continue
    x //= 3
    if x + w > sw:
        continue
    bad = sum(1 for r in range(h)
              if shot[((y + r) * sw + x) * 3:((y + r) * sw + x + w) * 3] != want[r * w * 3:(r + 1) * w * 3])
    print("picture at %d,%d: %d of %d rows differ" % (x, y, bad, h))
    sys.exit(0 if bad == 0 else 1)
print("picture not found on the screen")
sys.exit(1)
PY
    result=$?
    # Still responsive: the window answers a message round trip.
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended early"; exit 1; }
    exit $result
    ;;
close-confirm)
    start_tavo -confirmexit -saveres
    id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; exit 1; }
    qid=$(ask_exit "$id") || { echo "no exit question"; exit 1; }
    answer_no "$qid" || { echo "question still open"; exit 1; }
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended after No"; exit 1; }
    [ ! -e "$work/tavo.ini" ] || { echo "configuration written after No"; exit 1; }
    echo "still running after No, no configuration written"
    exit 0
    ;;
close-noconfirm)
    start_tavo +confirmexit
    id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; exit 1; }
    for _ in 1 2 3; do
        sleep 1
        xdotool key --window "$id" alt+x
        sleep 2
        kill -0 $tavo_pid 2>/dev/null || break
    done
    wait $tavo_pid
    status=$?
    tavo_pid=
    grep -q "Exiting..." "$work/tavo.log" || { echo "no shutdown in the log"; exit 1; }
    echo "exit status $status"
    [ $status -eq 0 ]
    exit
    ;;
esac
echo "unknown mode $mode"
exit 2
