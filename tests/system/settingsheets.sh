#!/bin/bash
# The settings sheets of the Windows program under Wine, used as a person
# would: the Settings menu through xdotool, the sheets' controls through
# the dlgctl helper (by control number).
#
# settingsheets.sh directory <tavo.exe> <rom dir> <dlgctl.exe>
#   "Peripheral settings..." shows 7 pages (the C64 has the user-port
#   printer: "Printer Userport", "Printer 4", "Printer 5", "Drive 8" to
#   "Drive 11"); on "Drive 8" Directory, a
#   folder in 1013, "Read P00 files" ticked and OK: after exit with
#   -saveres tavo.ini holds "FSDevice8Dir" with that folder and
#   "FSDevice8ConvertP00=1".
# settingsheets.sh attach <tavo.exe> <rom dir> <dlgctl.exe>
#   Disk image with a missing file and OK shows "TAVO Error!" with "Cannot
#   attach specified file" and the sheet stays on "Drive 8"; a real D64 and
#   OK then logs "Unit 8: D64 disk image attached".
# settingsheets.sh saturation <tavo.exe> <rom dir> <dlgctl.exe>
#   "Video settings...", "Colors", Saturation "0", OK: every pixel of the
#   window's picture is grey and tavo.ini holds "ColorSaturation=0".
set -u
mode=$1 exe=$2 roms=$3 dlgctl=$4

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
own_wine_prefix
start_display 1024 768
copy_tavo "$exe" "$roms"
tavo_timeout=100
emulator="TAVO: C64 emulator( at .*)?"

# The Settings menu's item $2 on window $1 until the window titled $3
# shows, three times at most.
menu_until_window() { keys_until_window "$1" "alt+e $2" "$3" >/dev/null; }

ini_line() { tr -d '\r' < "$work/tavo.ini" | grep -qixF "$1"; }

# A check box ticked by the space bar, as a user does: the box flips and
# tells its page.
tick() {
    [ "$(ctl checked "$1" "$2")" = 1 ] && return 0
    ctl key "$1" "$2" 32
    for _ in $(seq 1 25); do
        [ "$(ctl checked "$1" "$2")" = 1 ] && return 0
        sleep 0.2
    done
    return 1
}

# The grey and the coloured pixels of the window's picture, between the
# menu bar and the status bar: "grey coloured".
picture_colours() {
    screenshot "$1" "$2"
    python3 - "$work/$2.png" "$work/$2.rgb" <<'PY'
import subprocess, sys
width, height = map(int, subprocess.check_output(
    ['identify', '-format', '%w %h', sys.argv[1]]).split())
data = open(sys.argv[2], 'rb').read()
grey = coloured = 0
for y in range(40, height - 60):
    row = data[y * width * 3:(y + 1) * width * 3]
    for x in range(8, width - 8):
        r, g, b = row[x * 3:x * 3 + 3]
        if r == g == b:
            grey += 1
        else:
            coloured += 1
print(grey, coloured)
PY
}

sheet="Peripheral Settings"
case $mode in
directory)
    mkdir "$work/served"
    win_served=$(winepath -w "$work/served" 2>/dev/null)
    printf '[C64]\r\nFSDevice8ConvertP00=0\r\n' > "$work/tavo.ini"
    start_tavo +truedrive -virtualdev +confirmexit -saveres
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    menu_until_window "$id" p "$sheet" || fail "no peripheral sheet"
    pages=$(ctl pagecount "$sheet")
    [ "$pages" = 7 ] || fail "the sheet has '$pages' pages"
    ctl page "$sheet" 3
    sleep 0.5
    ctl click "$sheet" 1009 || fail "no Directory button"
    ctl settext "$sheet" 1013 "$win_served"
    tick "$sheet" 1014 || fail "Read P00 files not ticked"
    ctl click "$sheet" 1
    wait_gone "$sheet" || fail "the sheet stayed open"
    exit_tavo "$id" || fail "exit code $?"
    ini_line "FSDevice8Dir=\"$win_served\"" ||
        fail "no FSDevice8Dir in: $(tr -d '\r' < "$work/tavo.ini" | grep -i FSDevice8)"
    ini_line "FSDevice8ConvertP00=1" ||
        fail "no FSDevice8ConvertP00=1 in: $(tr -d '\r' < "$work/tavo.ini" | grep -i FSDevice8)"
    echo "7 pages; FSDevice8Dir=$win_served and FSDevice8ConvertP00=1 saved"
    ;;
attach)
    python3 -c 'import sys; open(sys.argv[1], "wb").write(bytes(174848))' "$work/real.d64"
    start_tavo +truedrive -virtualdev
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    menu_until_window "$id" p "$sheet" || fail "no peripheral sheet"
    ctl page "$sheet" 3
    sleep 0.5
    ctl click "$sheet" 1007 || fail "no Disk image button"
    ctl settext "$sheet" 1012 "$(winepath -w "$work" 2>/dev/null)\\missing.d64"
    ctl click "$sheet" 1
    box=$(wait_window "TAVO Error!" 50) || fail "no error box"
    text=$(ctl text "TAVO Error!" 65535)
    [ "$text" = "Cannot attach specified file" ] || fail "the box says '$text'"
    xdotool windowfocus "$box" 2>/dev/null
    xdotool key Return
    wait_gone "TAVO Error!" || fail "the error box stayed"
    [ "$(ctl checked "$sheet" 1007)" = 1 ] || fail "the sheet is not on Drive 8"
    ctl settext "$sheet" 1012 "$(winepath -w "$work/real.d64" 2>/dev/null)"
    ctl click "$sheet" 1
    wait_logged "Unit 8: D64 disk image attached" || fail "not attached"
    wait_gone "$sheet" || fail "the sheet stayed open"
    echo "a missing image was refused on Drive 8; real.d64 attached"
    ;;
saturation)
    start_tavo +confirmexit -saveres
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 3
    read -r grey coloured < <(picture_colours "$id" before)
    [ "$coloured" -gt 0 ] || fail "the picture has no colour to lose ($grey grey pixels)"
    menu_until_window "$id" v "Video settings" || fail "no video sheet"
    ctl page "Video settings" 2
    sleep 0.5
    ctl settext "Video settings" 1401 0 || fail "no Saturation field"
    ctl click "Video settings" 1
    wait_gone "Video settings" || fail "the sheet stayed open"
    sleep 2
    read -r grey coloured < <(picture_colours "$id" after)
    [ "$coloured" -eq 0 ] || fail "$coloured of $((grey + coloured)) pixels keep a colour"
    exit_tavo "$id" || fail "exit code $?"
    ini_line "ColorSaturation=0" ||
        fail "no ColorSaturation=0 in: $(tr -d '\r' < "$work/tavo.ini" | grep -i Color)"
    echo "$grey pixels, all grey; ColorSaturation=0 saved"
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
