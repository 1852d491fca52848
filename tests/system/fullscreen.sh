#!/bin/bash
# Full screen of the Windows program under Wine, on a virtual X screen of its
# own whose size is the only mode the display can switch to.
#
# Each mode takes the program, the test ROM directory and a Wine prefix of
# the tests' own (made on first use): a prefix shared with programs started
# without a display would bind the windows to no display at all.
#
# fullscreen.sh toggle <tavo.exe> <rom dir> <prefix>
#   Alt+D enters full screen at the screen's size and Alt+D leaves it: the
#   window covers the screen, then has its place, size and picture back.
# fullscreen.sh box <tavo.exe> <rom dir> <prefix>
#   Started in full screen, the exit question shows over the full-screen
#   window, and after No the window is still in full screen.
# fullscreen.sh refused <tavo.exe> <rom dir> <prefix>
#   Started in full screen at a size the screen lacks: the error box shows
#   over the restored window, the program runs on in its window, and the
#   configuration it saves has full screen off.
set -u
mode=$1 exe=$2 roms=$3 base_prefix=$4
shift 4

screen_w=1024 screen_h=768
. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
start_display $screen_w $screen_h
# The base prefix is made once, under a lock: the modes run in parallel,
# each in a clone of it.
mkdir -p "$(dirname "$base_prefix")"
(
    flock 9
    if [ ! -e "$base_prefix/system.reg" ]; then
        mkdir -p "$base_prefix"
        WINEPREFIX=$base_prefix wineboot -i >/dev/null 2>&1
        WINEPREFIX=$base_prefix wineserver -w
    fi
) 9>"$base_prefix.lock"
own_wine_prefix "$base_prefix"

copy_tavo "$exe" "$roms"
tavo_timeout=80
# $1 $2: the full-screen mode's width and height.
write_config() {
    printf '[C64]\nFullscreenWidth=%d\nFullscreenHeight=%d\nFullscreenBitdepth=32\nFullscreenRefreshRate=0\n' \
        "$1" "$2" > "$work/tavo.ini"
}

# "x y width height" of a window.
geometry() {
    xdotool getwindowgeometry --shell "$1" 2>/dev/null |
        awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}

# Waits at most 20 s for the window to cover the screen (is_full) or not.
wait_geometry() {
    local id=$1 want=$2 g
    for _ in $(seq 1 100); do
        g=$(geometry "$id")
        if [ "$want" = full ] && [ "$g" = "0 0 $screen_w $screen_h" ]; then return 0; fi
        if [ "$want" = window ] && [ -n "$g" ] && [ "$g" != "0 0 $screen_w $screen_h" ]; then return 0; fi
        sleep 0.2
    done
    return 1
}

emulator="TAVO: C64 emulator( at .*)?"

# Sends an accelerator until the window's geometry turns to $3 (full/window).
press_until() {
    local id=$1 keys=$2 want=$3
    for _ in 1 2 3; do
        xdotool key --window "$id" "$keys"
        wait_geometry "$id" "$want" && return 0
    done
    return 1
}

case $mode in
toggle)
    write_config $screen_w $screen_h
    start_tavo
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    sleep 3
    before=$(geometry "$id")
    screenshot "$id" before
    press_until "$id" alt+d full || { echo "no full screen: $(geometry "$id")"; exit 1; }
    echo "full screen: $(geometry "$id")"
    press_until "$id" alt+d window || { echo "full screen not left"; exit 1; }
    sleep 2
    after=$(geometry "$id")
    echo "window before: $before, after: $after"
    [ "$before" = "$after" ] || { echo "window not restored"; exit 1; }
    # Menu bar and picture are back where they were. The status bar is
    # left out: under Wine the area a DirectDraw window drew into in full
    # screen keeps that picture over the bar's own drawing in screenshots
    # (the Wine unit test finds the bar in its place).
    screenshot "$id" after
    read -r w h <<< "$(identify -format "%w %h" "$work/before.png")"
    python3 - "$work/before.rgb" "$work/after.rgb" "$w" "$h" <<'PY' || exit 1
import sys
before = open(sys.argv[1], 'rb').read()
after = open(sys.argv[2], 'rb').read()
w, h = int(sys.argv[3]), int(sys.argv[4])
px = lambda img, x, y: img[(y * w + x) * 3:(y * w + x) * 3 + 3]
# The bar runs from the bottom up as far as its colour fills the first
# column, and one edge line more.
top = h - 1
while top > 0 and px(before, 0, top - 1) == px(before, 0, h - 1):
    top -= 1
top -= 1
bad = [y for y in range(top) if before[y * w * 3:(y + 1) * w * 3] != after[y * w * 3:(y + 1) * w * 3]]
print("rows above the status bar (%d): %d differ" % (top, len(bad)))
sys.exit(0 if top > h // 2 and not bad else 1)
PY
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended"; exit 1; }
    exit 0
    ;;
box)
    write_config $screen_w $screen_h
    start_tavo -fullscreen -confirmexit
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    wait_geometry "$id" full || { echo "not started in full screen: $(geometry "$id")"; exit 1; }
    qid=$(ask_exit "$id") || { echo "no exit question"; exit 1; }
    during=$(geometry "$id")
    echo "window while the question is up: $during"
    [ "$during" = "0 0 $screen_w $screen_h" ] || { echo "full screen left for the box"; exit 1; }
    answer_no "$qid" || { echo "question still open"; exit 1; }
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended after No"; exit 1; }
    after=$(geometry "$id")
    echo "window after No: $after"
    [ "$after" = "0 0 $screen_w $screen_h" ] || { echo "full screen lost after the box"; exit 1; }
    press_until "$id" alt+d window || { echo "full screen not left"; exit 1; }
    echo "window after leaving: $(geometry "$id")"
    exit 0
    ;;
refused)
    write_config 800 600
    start_tavo -fullscreen -saveres +confirmexit
    bid=$(wait_window "TAVO Error!") || { echo "no error box"; exit 1; }
    id=$(wait_window "$emulator") || { echo "no emulation window"; exit 1; }
    during=$(geometry "$id")
    echo "window while the error box is up: $during"
    [ "$during" != "0 0 $screen_w $screen_h" ] || { echo "still full screen under the box"; exit 1; }
    xdotool windowfocus "$bid" 2>/dev/null
    xdotool key Return
    sleep 2
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended after the box"; exit 1; }
    [ "$(geometry "$id")" = "$during" ] || { echo "window changed after the box: $(geometry "$id")"; exit 1; }
    exit_tavo "$id"
    tr -d '\r' < "$work/tavo.ini" | grep -qx "FullscreenEnabled=0" ||
        { echo "saved configuration has full screen on:"; cat "$work/tavo.ini"; exit 1; }
    echo "ran on in the window; saved FullscreenEnabled=0"
    exit 0
    ;;
esac
echo "unknown mode $mode"
exit 2
