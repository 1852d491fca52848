#!/bin/bash
# Menu commands and accelerators of the Windows program under Wine, on a
# virtual X screen of its own.
#
# menus.sh pause <tavo.exe> <rom dir>
#   Alt+Pause pauses: the title ends " (paused)"; again: " (resumed)".
# menus.sh settings <tavo.exe> <rom dir>
#   With a disk image on unit 8: Alt+W adds " (warp)" to the title, Alt+Q
#   turns the mouse on, Alt+I adds the image to the fliplist, "Save current
#   settings" chosen from the menu bar by keys reports in an information box,
#   and Alt+X ends the program with 0; the saved settings hold warp and mouse,
#   the fliplist file unit 8 with the image.
# menus.sh quicksnap <tavo.exe> <rom dir>
#   With the echo test ROM and a "C64" folder beside the program: "a",
#   Alt+S, "b", Alt+S, "1", Alt+L; quicksnap0.tsf and quicksnap1.tsf are in
#   the folder and the screen shows the codes of the last quick snapshot
#   (10, 28) without the 1's.
# menus.sh history <tavo.exe> <rom dir>
#   With the echo test ROM: "1" typed, "Start/Stop Recording History"
#   chosen in the menu bar by keys, "a" and "b" typed, the item chosen
#   again; the program ends. Started again with -playback and no key sent,
#   it shows the code of the start snapshot's key and those of the replayed
#   keys (56, 10, 28).
# menus.sh repaint <tavo.exe> <rom dir>
#   With the echo test ROM: "a" typed, the File menu opened over the
#   picture and closed again; the screen still shows the code (10) where
#   the menu was, though the machine draws no new picture meanwhile.
set -u
mode=$1 exe=$2 roms=$3
shift 3

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
start_display 1024 768
own_wine_prefix
copy_tavo "$exe" "$roms"
tavo_timeout=80
emulator="TAVO: C64 emulator( at .*)?"

# Waits at most 10 s for the title of window $1 to match $2.
wait_title() {
    local title
    for _ in $(seq 1 50); do
        title=$(xdotool getwindowname "$1" 2>/dev/null)
        [[ $title =~ $2 ]] && return 0
        sleep 0.2
    done
    echo "title: $title"
    return 1
}

# Alt+Pause until the title matches $2, three times at most.
press_until_title() {
    for _ in 1 2 3; do
        xdotool key --window "$1" "$2"
        wait_title "$1" "$3" && return 0
    done
    return 1
}

# The echo test ROM with the symbolic keymap, for keys typed into the
# emulated keyboard.
echo_options() {
    kernal=echokernal.bin chargen=echochargen.bin
    keymap=$(winepath -w "$(dirname "${BASH_SOURCE[0]}")/../../data/C64/win_sym.tkm" 2>/dev/null)
}

# Chooses an item of the Snapshot menu by keys (Alt+S is an accelerator):
# Alt+F opens the File popup, Right the Snapshot popup beside it, $2 the
# item.
snapshot_item() {
    xdotool key --window "$1" alt+f
    sleep 0.5
    xdotool key --window "$1" Right
    sleep 0.5
    xdotool key --window "$1" "$2"
    sleep 0.5
}

case $mode in
quicksnap)
    echo_options
    mkdir "$work/C64"
    start_tavo -keymap 0 -symkeymap "$keymap"
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 2
    xdotool windowfocus "$id" 2>/dev/null
    hold a
    xdotool key --window "$id" alt+s
    wait_file "$work/C64/quicksnap0.tsf" -e || { echo "no quicksnap0.tsf"; ls "$work/C64"; exit 1; }
    hold b
    xdotool key --window "$id" alt+s
    wait_file "$work/C64/quicksnap1.tsf" -e || { echo "no quicksnap1.tsf"; ls "$work/C64"; exit 1; }
    hold 1
    sleep 0.5
    xdotool key --window "$id" alt+l
    sleep 1.5
    echo "quick snapshots: $(cd "$work/C64" && echo *)"
    check_echo 10,28 || exit 1
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended early"; exit 1; }
    exit 0
    ;;
repaint)
    echo_options
    start_tavo -keymap 0 -symkeymap "$keymap"
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 2
    xdotool windowfocus "$id" 2>/dev/null
    hold a
    check_echo 10 || { echo "key not seen"; exit 1; }
    # The File popup, then the Snapshot popup beside it, cover the top left
    # cells.
    xdotool key --window "$id" alt+f
    sleep 0.5
    xdotool key --window "$id" Right
    sleep 0.5
    check_echo 10 >/dev/null && { echo "the menus do not cover the picture"; exit 1; }
    # The first Escape closes the popup, the second leaves the menu bar.
    xdotool key --window "$id" Escape
    sleep 0.3
    xdotool key --window "$id" Escape
    sleep 1
    check_echo 10 || { echo "picture not repainted after the menu closed"; exit 1; }
    exit 0
    ;;
history)
    echo_options
    start_tavo +confirmexit -keymap 0 -symkeymap "$keymap"
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 2
    xdotool windowfocus "$id" 2>/dev/null
    # A key before the recording: the start snapshot holds its code.
    hold 1
    snapshot_item "$id" r
    wait_file "$work/start.tsf" -e || { echo "recording did not start"; ls "$work"; exit 1; }
    sleep 0.5
    xdotool windowfocus "$id" 2>/dev/null
    hold a
    hold b
    check_echo 56,10,28 || { echo "keys not seen while recording"; exit 1; }
    snapshot_item "$id" r
    wait_file "$work/end.tsf" -e || { echo "recording did not stop"; ls "$work"; exit 1; }
    exit_tavo "$id" || { echo "exit code $?"; exit 1; }

    start_tavo +confirmexit -keymap 0 -symkeymap "$keymap" -playback
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 4
    check_echo 56,10,28 || { echo "keys not replayed"; cat "$work/tavo.log"; exit 1; }
    # The history's own complaints; the test ROM set lacks the drive ROMs.
    tr -d '\r' < "$work/tavo.log" | grep -E "^Event|snapshot file|event section" &&
        { echo "the history complained"; exit 1; }
    exit 0
    ;;
pause)
    start_tavo
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 2
    press_until_title "$id" alt+Pause ' \(paused\)$' || { echo "not paused"; exit 1; }
    echo "paused: $(xdotool getwindowname "$id")"
    # The next speed update replaces the resumed title: look at once.
    xdotool key --window "$id" alt+Pause
    wait_title "$id" ' \(resumed\)$' || { echo "not resumed"; exit 1; }
    echo "resumed: $(xdotool getwindowname "$id")"
    exit 0
    ;;
settings)
    head -c 174848 /dev/zero > "$work/blank.d64"
    start_tavo -8 blank.d64 +confirmexit -saveres
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 2
    press_until_title "$id" alt+w ' \(warp\)$' || { echo "no warp in the title"; exit 1; }
    xdotool key --window "$id" alt+q
    sleep 0.5
    xdotool key --window "$id" alt+i
    sleep 0.5
    box=$(keys_until_window "$id" "alt+e s" "TAVO Information" 0.5) ||
        { echo "no information box"; exit 1; }
    xdotool windowfocus "$box" 2>/dev/null
    xdotool key Return
    sleep 1
    exit_tavo "$id" || { echo "exit code $?"; exit 1; }
    tr -d '\r' < "$work/tavo.ini" > "$work/ini.txt"
    for key in WarpMode=1 Mouse=1; do
        grep -qx "$key" "$work/ini.txt" || { echo "no $key in:"; cat "$work/ini.txt"; exit 1; }
    done
    tr -d '\r' < "$work/fliplist-C64.tfp" > "$work/fliplist.txt" 2>/dev/null ||
        { echo "no fliplist file"; ls "$work"; exit 1; }
    grep -q "^UNIT 8" "$work/fliplist.txt" && grep -q "blank.d64" "$work/fliplist.txt" ||
        { echo "fliplist lacks unit 8's image:"; cat "$work/fliplist.txt"; exit 1; }
    echo "saved WarpMode=1, Mouse=1 and unit 8's fliplist"
    exit 0
    ;;
esac
echo "unknown mode $mode"
exit 2
