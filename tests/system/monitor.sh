#!/bin/bash
# The monitor window of the Windows program under Wine, used as a user
# would, on a virtual X screen of its own.
#
# monitor.sh session <tavo.exe> <rom dir> <dlgctl.exe>
#   With the test KERNAL, Alt+M opens "TAVO monitor". Ctrl+L in its
#   console pane logs it into "mon.log" (kept as "mon.log.dbg": the dialog
#   adds its extension). A command typed into the pane and "Step into"
#   chosen from the menu bar by keys leave the frame open; the log holds the
#   command, its output and the step's "z" after its prompt. "x" and Return
#   close the frame and the emulation goes on. With -saveres the frame's
#   placement is kept in "MonitorDimensions" (all in "?".."~", quoted in the
#   file), and the next Alt+M opens the frame where it was left.
set -u
mode=$1 exe=$2 roms=$3 dlgctl=$4
shift 4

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

case $mode in
session)
    start_tavo +confirmexit -saveres
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 2
    frame=$(open_monitor "$id") || { echo "no monitor window"; exit 1; }
    xdotool windowfocus "$frame" 2>/dev/null
    sleep 0.5
    logdlg="Logging console output image"
    opened=
    for _ in 1 2 3; do
        xdotool key ctrl+l
        wait_window "$logdlg" 50 >/dev/null && opened=1 && break
    done
    [ -n "$opened" ] || { echo "Ctrl+L opened no log dialog"; exit 1; }
    ctl settext "$logdlg" "$(name_field "$logdlg")" mon.log
    ctl click "$logdlg" 1
    wait_gone "$logdlg"
    [ -e "$work/mon.log.dbg" ] || { echo "no mon.log.dbg: $(ls "$work")"; exit 1; }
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
    wait_gone "$monitor" || { echo "x left the frame open"; exit 1; }
    sleep 1
    kill -0 $tavo_pid 2>/dev/null || { echo "the emulation ended"; exit 1; }

    # Wine may have made the emulation window's X window anew meanwhile.
    id=$(wait_window "$emulator") || { echo "no emulation window after the monitor"; exit 1; }
    frame=$(open_monitor "$id") || { echo "no monitor window the second time"; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$frame")"
    [ "$X" -eq 120 ] && [ "$Y" -eq 90 ] || { echo "reopened at $X,$Y, not 120,90"; exit 1; }
    echo "reopened at $X,$Y"
    xdotool windowfocus "$frame" 2>/dev/null
    type_line "x"
    wait_gone "$monitor" || { echo "x left the frame open"; exit 1; }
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
    tr -d '\r' < "$work/mon.log.dbg" > "$work/mon.txt"
    # The log opened at a prompt already shown: the first line it gets is the
    # command typed after it; the step's line comes with its prompt.
    grep -qx 'm 0200 0202' "$work/mon.txt" && grep -qF '>C:0200  4b' "$work/mon.txt" &&
        grep -qxE '\(C:\$[0-9a-f]{4}\) z' "$work/mon.txt" ||
        { echo "mon.log.dbg holds:"; cat "$work/mon.txt"; exit 1; }
    echo "mon.log.dbg: $(grep -c . "$work/mon.txt") lines with the command, its output and z"
    tr -d '\r' < "$work/tavo.ini" > "$work/ini.txt"
    LC_ALL=C grep -qE '^MonitorDimensions="[?-~]+"$' "$work/ini.txt" ||
        { echo "no MonitorDimensions in:"; cat "$work/ini.txt"; exit 1; }
    echo "saved $(grep '^MonitorDimensions=' "$work/ini.txt" | cut -c1-40)..."
    exit 0
    ;;
esac
echo "unknown mode $mode"
exit 2
