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

# An item of a menu bar popup: Alt+$2 opens it, then the keys $3...; until
# the window titled $4 shows, three times at most. Its id on stdout. The
# keys wait longer for these popups, and a popup of a popup takes a third
# Escape to close.
menu_until_window() { keys_until_window "$1" "alt+$2 $3" "$4" 0.5 "Escape Escape Escape"; }

# The key=value line of tavo.ini, "" when missing.
ini_line() { tr -d '\r' < "$work/tavo.ini" 2>/dev/null | grep -m1 "^$1="; }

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
