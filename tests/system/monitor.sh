#!/bin/bash
# The monitor window of the Windows program under Wine, used as a user
# would, on a virtual X screen of its own.
#
# monitor.sh session <tavo.exe> <rom dir>
#   With the test KERNAL, Alt+M opens "TAVO monitor"; a command typed into
#   its console pane and "Step into" chosen from the menu bar by keys leave
#   the frame open; "x" and Return close it and the emulation goes on. With
#   -saveres the frame's placement is kept in "MonitorDimensions" (all in
#   "?".."~", quoted in the file), and the next Alt+M opens the frame where it was left.
set -u
mode=$1 exe=$2 roms=$3
shift 3

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
start_display 1024 768
own_wine_prefix
copy_tavo "$exe" "$roms"
kernal=kernal.bin
tavo_timeout=100
emulator="TAVO: C64 emulator( at .*)?"
# A maximized console pane adds its title to the frame's caption.
monitor="TAVO monitor( - \\[Monitor\\])?"

# Alt+M into the emulation window until the monitor frame shows.
open_monitor() {
    local frame
    for _ in 1 2 3; do
        xdotool windowfocus "$1" 2>/dev/null
        xdotool key --window "$1" alt+m
        if frame=$(wait_window "$monitor" 50); then
            # The Alt of Alt+M is let go in the frame, which may take it for
            # the menu bar's key: two Escapes leave the menu (in the console
            # they only stop output).
            sleep 0.5
            xdotool key Escape Escape
            echo "$frame"
            return 0
        fi
    done
    return 1
}

# Types a line into the focused window, each key held briefly.
type_line() {
    xdotool type --delay 80 "$1"
    xdotool key Return
    sleep 0.5
}

# Waits at most 10 s for the frame to go away.
wait_closed() {
    for _ in $(seq 1 50); do
        xdotool search --onlyvisible --name "^$monitor\$" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    return 1
}

case $mode in
session)
    start_tavo +confirmexit -saveres
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 2
    frame=$(open_monitor "$id") || { echo "no monitor window"; exit 1; }
    xdotool windowfocus "$frame" 2>/dev/null
    sleep 0.5
    type_line "m 0200 0202"
    xdotool key alt+d
    sleep 0.5
    xdotool key i
    sleep 1
    xdotool search --onlyvisible --name "^$monitor\$" >/dev/null ||
        { echo "the frame closed after a step"; exit 1; }
    xdotool windowmove "$frame" 120 90
    sleep 0.5
    type_line "x"
    wait_closed || { echo "x left the frame open"; exit 1; }
    sleep 1
    kill -0 $tavo_pid 2>/dev/null || { echo "the emulation ended"; exit 1; }

    frame=$(open_monitor "$id") || { echo "no monitor window the second time"; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$frame")"
    [ "$X" -eq 120 ] && [ "$Y" -eq 90 ] || { echo "reopened at $X,$Y, not 120,90"; exit 1; }
    echo "reopened at $X,$Y"
    xdotool windowfocus "$frame" 2>/dev/null
    type_line "x"
    wait_closed || { echo "x left the frame open"; exit 1; }
    for _ in 1 2 3; do
        xdotool windowfocus "$id" 2>/dev/null
        xdotool key --window "$id" alt+x 2>/dev/null
        sleep 2
        kill -0 $tavo_pid 2>/dev/null || break
    done
    wait $tavo_pid
    rc=$?
    tavo_pid=
    [ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
    tr -d '\r' < "$work/tavo.ini" > "$work/ini.txt"
    LC_ALL=C grep -qE '^MonitorDimensions="[?-~]+"$' "$work/ini.txt" ||
        { echo "no MonitorDimensions in:"; cat "$work/ini.txt"; exit 1; }
    echo "saved $(grep '^MonitorDimensions=' "$work/ini.txt" | cut -c1-40)..."
    exit 0
    ;;
esac
echo "unknown mode $mode"
exit 2
