#!/bin/bash
# Media recording under Wine as a user meets it, through the media dialog.
#
# media.sh avi <tavo.exe> <rom dir> <dlgctl.exe>
#   With the codec DLLs beside the program, Alt+C lists "AVI video
#   (MPEG4/MP3)"; the name "movie" and Enter start a recording that Alt+C
#   ends two seconds later. movie.avi holds an mpeg4 stream of 384 x 272
#   and an mp3 stream.
# media.sh nolibs <tavo.exe> <rom dir> <dlgctl.exe>
#   A copy without the DLLs says "LoadLibrary avcodec-59.dll failed!" on
#   the platform's line output (the codecs load before the log file opens)
#   and its media list holds BMP and PNG alone.
set -u
mode=$1 exe=$2 roms=$3 dlgctl=$4
shift 4

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
own_wine_prefix
start_display 1024 768
copy_tavo "$exe" "$roms"
tavo_timeout=100
emulator="TAVO: C64 emulator( at .*)?"
dialog="Save media image"

# The dialog's driver list, one name a line.
driver_list() {
    local drivers=
    for _ in $(seq 1 25); do
        drivers=$(ctl lines "$dialog" 1075 | tr -d '\r')
        [ -n "$drivers" ] && break
        sleep 0.2
    done
    printf '%s\n' "$drivers"
}

case $mode in
avi)
    cp "$(dirname "$exe")"/*.dll "$work/"
    start_tavo +confirmexit
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    keys_until_window "$id" alt+c "$dialog" >/dev/null || fail "no media dialog"
    drivers=$(driver_list)
    printf '%s\n' "$drivers" | grep -qxF "AVI video (MPEG4/MP3)" || fail "drivers: $drivers"
    ctl selecttext "$dialog" 1075 "AVI video (MPEG4/MP3)" || fail "cannot choose AVI"
    ctl settext "$dialog" "$(name_field "$dialog")" movie
    xdotool key Return
    wait_gone "$dialog"
    sleep 2
    # Wine may have made the emulation window's X window anew meanwhile.
    id=$(wait_window "$emulator") || fail "no emulation window after the dialog"
    # While recording, Alt+C ends the recording instead of asking.
    xdotool key --window "$id" alt+c
    sleep 1
    [ -z "$(xdotool search --onlyvisible --name "^$dialog\$" 2>/dev/null)" ] ||
        fail "Alt+C asked again while recording"
    exit_tavo "$id" || fail "exit code $?"
    [ -s "$work/movie.avi" ] || fail "no movie.avi: $(ls "$work")"
    streams=$(ffprobe -v error -show_entries stream=codec_name,width,height \
        -of csv=p=0 "$work/movie.avi")
    printf '%s\n' "$streams" | grep -qx "mpeg4,384,272" &&
        printf '%s\n' "$streams" | grep -qx "mp3" || fail "streams of movie.avi: $streams"
    echo "movie.avi: $(printf '%s' "$streams" | tr '\n' ' ')"
    ;;
nolibs)
    # The line output of the program is Wine's debug string channel.
    (cd "$work" && WINEDEBUG=-all,+debugstr exec timeout -s KILL "$tavo_timeout" wine \
        ./tavo.exe -logfile tavo.log -kernal "$win_roms\\$kernal" -basic "$win_roms\\basic.bin" \
        -chargen "$win_roms\\$chargen" +confirmexit >/dev/null 2>"$work/lines.txt") &
    tavo_pid=$!
    id=$(wait_window "$emulator") || fail "no emulation window"
    sleep 2
    grep -qF "LoadLibrary avcodec-59.dll failed!" "$work/lines.txt" ||
        fail "no LoadLibrary line in: $(grep -F '***' "$work/lines.txt" | head -20)"
    keys_until_window "$id" alt+c "$dialog" >/dev/null || fail "no media dialog"
    drivers=$(driver_list)
    [ "$(printf '%s\n' "$drivers" | grep -c .)" -eq 2 ] &&
        printf '%s\n' "$drivers" | grep -qi "BMP" && printf '%s\n' "$drivers" | grep -qi "PNG" ||
        fail "drivers without the DLLs: $drivers"
    ctl click "$dialog" 2
    sleep 1
    id=$(wait_window "$emulator") || fail "no emulation window after the dialog"
    exit_tavo "$id" || fail "exit code $?"
    echo "without the DLLs: LoadLibrary avcodec-59.dll failed!, drivers $(printf '%s' "$drivers" | tr '\n' ',')"
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
exit 0
