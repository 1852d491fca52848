#!/bin/bash
# The sound, joystick, key-set and custom speed dialogs of the Windows
# program under Wine, used as a person would: menus through xdotool keys,
# the dialogs' controls through the dlgctl helper (by control number).
#
# settings2.sh sound <tavo.exe> <rom dir> <dlgctl.exe>
#   "11025 Hz" and "200 msec", OK: after exit with -saveres tavo.ini holds
#   both values.
# settings2.sh driver <tavo.exe> <rom dir> <dlgctl.exe>
#   "WMM driver", then Cancel: the status bar shows a message and tavo.ini
#   holds SoundDeviceName="wmm".
# settings2.sh joystick <tavo.exe> <rom dir> <dlgctl.exe>
#   Port 1 on "Numpad + RCtrl": a held Numpad 8 lights port 1's up square.
# settings2.sh keyset <tavo.exe> <rom dir> <dlgctl.exe>
#   Key set A's North on W, port 1 on "Keyset A": a held W lights the same
#   square.
# settings2.sh speed <tavo.exe> <rom dir> <dlgctl.exe>
#   Maximum speed "Custom", "50": tavo.ini holds Speed=50 and the title's
#   speed stays at or below 60%.
set -u
mode=$1 exe=$2 roms=$3 dlgctl=$4
shift 4

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
own_wine_prefix
start_display 1024 768
copy_tavo "$exe" "$roms"
tavo_timeout=100
emulator="TAVO: C64 emulator( at .*)?"
log=$work/tavo.log

ctl() { wine "$dlgctl" "$@" 2>/dev/null; }

fail() {
    echo "$1"
    echo "---- log"
    tr -d '\r' < "$log" 2>/dev/null
    exit 1
}

# An item of a menu bar popup: Alt+$2 opens it, then the keys $3...; until
# the window titled $4 shows, three times at most. Its id on stdout.
menu_until_window() {
    local target=$1 popup=$2 keys=$3 title=$4 id
    for _ in 1 2 3; do
        xdotool key --window "$target" "alt+$popup"
        sleep 0.5
        for k in $keys; do
            xdotool key --window "$target" "$k"
            sleep 0.5
        done
        id=$(wait_window "$title" 50) && { echo "$id"; return 0; }
        xdotool key Escape Escape Escape
    done
    return 1
}

# Waits until the window titled $1 is gone, at most 10 s.
wait_gone() {
    for _ in $(seq 1 50); do
        [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
        sleep 0.2
    done
    return 1
}

# Alt+X until the program ends; its exit code.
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

# The key=value line of tavo.ini, "" when missing.
ini_line() { tr -d '\r' < "$work/tavo.ini" 2>/dev/null | grep -m1 "^$1="; }

# Counts the dark pixels of the status bar's message part (the bottom 42
# pixels of the window but the 90-pixel part at the right).
message_pixels() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root "$work/bar.png"
    convert "$work/bar.png" -crop $((WIDTH - 100))x34+$((X + 4))+$((Y + HEIGHT - 38)) +repage \
        -depth 8 rgb:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
print(sum(1 for i in range(0, len(data), 3) if max(data[i:i + 3]) < 0x60))'
}

# The lit joystick squares of the status bar, relative to port 1's fire
# square (as the window test reads them): g or r, then x,y; "none".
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

# The squares lit while the key $2 is held in window $1.
squares_while_held() {
    xdotool windowfocus "$1" 2>/dev/null
    sleep 0.3
    xdotool keydown "$2"
    sleep 0.5
    lit_squares "$1"
    xdotool keyup "$2"
    sleep 0.3
}

case $mode in
sound)
    start_tavo +confirmexit -saveres
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    dialog=$(menu_until_window "$id" e o "Configure Sound Device Settings") ||
        fail "no sound dialog"
    ctl selecttext "Configure Sound Device Settings" 1241 "11025 Hz" || fail "no 11025 Hz"
    ctl selecttext "Configure Sound Device Settings" 1242 "200 msec" || fail "no 200 msec"
    ctl click "Configure Sound Device Settings" 1
    wait_gone "Configure Sound Device Settings" || fail "the dialog stayed"
    exit_tavo "$id" || fail "exit code $?"
    result=0
    for want in SoundSampleRate=11025 SoundBufferSize=200; do
        got=$(ini_line "${want%%=*}")
        echo "tavo.ini: ${got:-no line} (expected $want)"
        [ "$got" = "$want" ] || result=1
    done
    exit $result
    ;;
driver)
    start_tavo +confirmexit -saveres
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 4
    before=$(message_pixels "$id")
    dialog=$(menu_until_window "$id" e o "Configure Sound Device Settings") ||
        fail "no sound dialog"
    ctl click "Configure Sound Device Settings" 1246
    sleep 0.5
    ctl click "Configure Sound Device Settings" 2
    wait_gone "Configure Sound Device Settings" || fail "the dialog stayed"
    sleep 0.5
    after=$(message_pixels "$id")
    echo "message part: $before dark pixels before, $after after"
    exit_tavo "$id" || fail "exit code $?"
    got=$(ini_line SoundDeviceName)
    echo "tavo.ini: ${got:-no line}"
    [ "$after" -gt $((before + 20)) ] && [ "$got" = 'SoundDeviceName="wmm"' ]
    exit
    ;;
joystick)
    start_tavo +confirmexit
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    dialog=$(menu_until_window "$id" e j "Joystick settings") || fail "no joystick dialog"
    ctl selecttext "Joystick settings" 1201 "Numpad + RCtrl" || fail "no Numpad + RCtrl"
    ctl click "Joystick settings" 1
    wait_gone "Joystick settings" || fail "the dialog stayed"
    sleep 1
    seen=$(squares_while_held "$id" KP_Up)
    echo "Numpad 8: $seen (expected g0,-5)"
    [ "$seen" = "g0,-5" ]
    exit
    ;;
keyset)
    start_tavo +confirmexit
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    dialog=$(menu_until_window "$id" e j "Joystick settings") || fail "no joystick dialog"
    ctl click "Joystick settings" 1204
    keys=$(wait_window "Configure Keyset A" 50) || fail "no key-set dialog"
    ctl click "Configure Keyset A" 1219
    prompt=$(wait_window "Press key for North" 50) || fail "no prompt"
    sleep 0.5
    xdotool windowfocus "$prompt" 2>/dev/null
    sleep 0.3
    xdotool keydown w
    sleep 0.1
    xdotool keyup w
    wait_gone "Press key for North" || fail "the prompt stayed"
    name=$(ctl text "Configure Keyset A" 1228)
    echo "North: $name"
    ctl click "Configure Keyset A" 1
    wait_gone "Configure Keyset A" || fail "the key-set dialog stayed"
    ctl selecttext "Joystick settings" 1201 "Keyset A" || fail "no Keyset A"
    ctl click "Joystick settings" 1
    wait_gone "Joystick settings" || fail "the dialog stayed"
    sleep 1
    seen=$(squares_while_held "$id" w)
    echo "W: $seen (expected g0,-5)"
    [ "$name" = "W" ] && [ "$seen" = "g0,-5" ]
    exit
    ;;
speed)
    start_tavo +confirmexit -saveres
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    dialog=$(menu_until_window "$id" o "m c" "Custom speed") || fail "no custom speed dialog"
    ctl settext "Custom speed" 1391 50
    ctl click "Custom speed" 1
    wait_gone "Custom speed" || fail "the dialog stayed"
    # Two speed measures after the change.
    sleep 5
    title=$(xdotool getwindowname "$id")
    echo "title: $title"
    [[ $title =~ ^"TAVO: C64 emulator at "([0-9]+)"% speed" ]] || fail "no speed in the title"
    speed=${BASH_REMATCH[1]}
    exit_tavo "$id" || fail "exit code $?"
    got=$(ini_line Speed)
    echo "tavo.ini: ${got:-no line}"
    [ "$speed" -le 60 ] && [ "$got" = "Speed=50" ]
    exit
    ;;
esac
echo "unknown mode $mode"
exit 2
