#!/bin/bash
# The file dialogs of the Windows program under Wine, used as a person
# would: keys and menus through xdotool, the dialogs' controls through the
# dlgctl helper (by control number).
#
# filedialogs.sh create <tavo.exe> <rom dir> <dlgctl.exe>
#   Alt+8 opens "Attach disk image" with "&Attach" on its OK button; Create
#   Image with the name "new" and the preset type makes a formatted new.d64,
#   previewed in three lines; OK attaches it. After exit with -saveres,
#   tavo.ini holds the folder of new.d64 as "InitialDiskDir".
# filedialogs.sh autostart <tavo.exe> <rom dir> <dlgctl.exe>
#   On a disk holding HELLO, a double-click on line 1 of the preview closes
#   the dialog and autostarts HELLO.
# filedialogs.sh screenshot <tavo.exe> <rom dir> <dlgctl.exe> <expected.png>
#   Alt+C, the driver "PNG screenshot" and the name "shot" write shot.png
#   with the pixels of the expected picture.
# filedialogs.sh snapshot <tavo.exe> <rom dir> <dlgctl.exe>
#   With the echo test ROM: "a" typed, "Save snapshot image..." chosen by
#   keys, "snap" and Return write snap.tsf, and the picture is back when the
#   dialog closes; "b" typed, then "Load snapshot image..." with snap.tsf
#   brings back the screen of the save (the code of "a" alone).
# filedialogs.sh options <tavo.exe> <rom dir> <dlgctl.exe>
#   Help, "Command line options" shows "-logfile" in lines ended by CR LF.
set -u
mode=$1 exe=$2 roms=$3 dlgctl=$4
shift 4

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
own_wine_prefix
start_display 1024 768
copy_tavo "$exe" "$roms"
tavo_timeout=100
emulator="TAVO: C64 emulator( at .*)?"
win_work=$(winepath -w "$work" 2>/dev/null)

# A D64 whose directory holds one closed PRG, "HELLO".
hello_disk() { python3 "$(dirname "${BASH_SOURCE[0]}")/hello_disk.py" "$1"; }

case $mode in
create)
    start_tavo +truedrive +confirmexit -saveres
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    dialog=$(keys_until_window "$id" alt+8 "Attach disk image") || fail "no attach dialog"
    ok=$(ctl text "Attach disk image" 1)
    [ "$ok" = "&Attach" ] || fail "OK button reads '$ok'"
    ctl settext "Attach disk image" "$(name_field "Attach disk image")" new
    ctl click "Attach disk image" 1253
    wait_file "$work/new.d64" || fail "no new.d64"
    size=$(stat -c %s "$work/new.d64")
    [ "$size" -eq 174848 ] || fail "new.d64 has $size bytes"
    lines=
    for _ in $(seq 1 25); do
        lines=$(ctl lines "Attach disk image" 1252)
        [ "$(printf '%s\n' "$lines" | grep -c .)" -eq 3 ] && break
        sleep 0.2
    done
    printf '%s\n' "$lines" | sed -n 2p | grep -qxF "(EMPTY IMAGE.)" &&
        printf '%s\n' "$lines" | sed -n 3p | grep -qxF "664 BLOCKS FREE." ||
        fail "preview: $lines"
    echo "preview: $(printf '%s' "$lines" | tr '\n' '|')"
    ctl click "Attach disk image" 1
    wait_logged "Unit 8: D64 disk image attached" || fail "not attached"
    exit_tavo "$id" || fail "exit code $?"
    tr -d '\r' < "$work/tavo.ini" > "$work/ini.txt"
    grep -qixF "InitialDiskDir=\"$win_work\"" "$work/ini.txt" ||
        fail "no InitialDiskDir=$win_work in: $(grep -i Initial "$work/ini.txt")"
    echo "created, previewed and attached new.d64; InitialDiskDir=$win_work"
    ;;
autostart)
    # The dialog starts in a folder that holds the disk alone.
    mkdir "$work/disks"
    hello_disk "$work/disks/hello.d64"
    printf '[C64]\r\nInitialDiskDir="%s"\r\n' "$(winepath -w "$work/disks")" > "$work/tavo.ini"
    kernal=autostartkernal.bin
    start_tavo +truedrive
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    keys_until_window "$id" alt+8 "Attach disk image" >/dev/null || fail "no attach dialog"
    # Home in the file list (control 1 of 1121) selects the disk: its preview.
    ctl key "Attach disk image" 1121/1 36
    lines=
    for _ in $(seq 1 25); do
        lines=$(ctl lines "Attach disk image" 1252)
        [ -n "$lines" ] && break
        sleep 0.2
    done
    [ -n "$lines" ] || fail "no preview of hello.d64"
    ctl dblclick "Attach disk image" 1252 1
    wait_logged "Resetting the machine to autostart 'HELLO'" || fail "no autostart"
    [ -z "$(xdotool search --onlyvisible --name '^Attach disk image$' 2>/dev/null)" ] ||
        fail "the dialog stayed open"
    echo "double-click on line 1 autostarted HELLO"
    ;;
screenshot)
    expected=$1
    start_tavo
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 3
    keys_until_window "$id" alt+c "Save media image" >/dev/null || fail "no media dialog"
    drivers=$(ctl lines "Save media image" 1075)
    ctl selecttext "Save media image" 1075 "PNG screenshot" || fail "drivers: $drivers"
    ctl settext "Save media image" "$(name_field "Save media image")" shot
    ctl click "Save media image" 1
    wait_file "$work/shot.png" || fail "no shot.png: $(ls "$work")"
    sleep 1
    convert "$work/shot.png" -depth 8 rgb:"$work/shot.rgb"
    convert "$expected" -depth 8 rgb:"$work/expected.rgb"
    cmp -s "$work/shot.rgb" "$work/expected.rgb" ||
        fail "shot.png differs: $(identify "$work/shot.png") against $(identify "$expected")"
    echo "shot.png holds the expected picture"
    ;;
snapshot)
    kernal=echokernal.bin chargen=echochargen.bin
    keymap=$(winepath -w "$(dirname "${BASH_SOURCE[0]}")/../../data/C64/win_sym.tkm" 2>/dev/null)
    start_tavo -keymap 0 -symkeymap "$keymap"
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    xdotool windowfocus "$id" 2>/dev/null
    hold a
    check_echo 10 || fail "key not seen"
    # The Snapshot menu is right of the File menu; Alt+S is an accelerator.
    dialog=$(keys_until_window "$id" "alt+f Right p" "Save snapshot image") ||
        fail "no save dialog"
    # The dialog fills its name field as it starts.
    sleep 1
    ctl settext "Save snapshot image" "$(name_field "Save snapshot image")" snap
    xdotool windowfocus "$dialog" 2>/dev/null
    xdotool key --window "$dialog" Return
    wait_file "$work/snap.tsf" || fail "no snap.tsf: $(ls "$work")"
    wait_gone "Save snapshot image" || fail "the save dialog stayed open"
    sleep 1
    # The dialog ran while the machine stood still: nothing new was drawn.
    check_echo 10 || fail "picture not back after the save dialog"
    xdotool windowfocus "$id" 2>/dev/null
    hold b
    check_echo 10,28 || fail "second key not seen"
    keys_until_window "$id" "alt+f Right i" "Load snapshot image" >/dev/null ||
        fail "no load dialog"
    sleep 1
    ctl settext "Load snapshot image" "$(name_field "Load snapshot image")" "$win_work\\snap.tsf"
    ctl click "Load snapshot image" 1
    wait_gone "Load snapshot image" || fail "the load dialog stayed open"
    sleep 1
    check_echo 10 || fail "the saved screen did not come back"
    echo "snap.tsf saved and loaded: the screen of the save is back"
    ;;
options)
    start_tavo
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    # Alt+H is an accelerator: the Settings menu opens, Right goes to Help.
    keys_until_window "$id" "alt+e Right o" "Command line options" >/dev/null ||
        fail "no options dialog"
    ctl text "Command line options" 1302 > "$work/options.txt"
    grep -q -- "-logfile" "$work/options.txt" || fail "no -logfile in the options"
    lf=$(tr -cd '\n' < "$work/options.txt" | wc -c)
    crlf=$(grep -c $'\r$' "$work/options.txt")
    [ "$lf" -gt 10 ] && [ "$crlf" -eq "$lf" ] || fail "$lf lines, $crlf ended by CR LF"
    ctl click "Command line options" 1
    echo "options shown: $lf lines ended by CR LF"
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
exit 0
