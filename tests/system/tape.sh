#!/bin/bash
# Tape images given with "-1" as a user starts the program.
#
# tape.sh t64-window <tavo.exe> <rom dir>
#   The Windows program under Wine with the tape test ROM (tests/roms/
#   tapekernal.s) and the echo character ROM: the KERNAL's header search and
#   receive, answered by the tape traps, load the T64 entry into screen
#   memory, and the cells read back from a screenshot are the entry's bytes.
# tape.sh tap-console <tavo> <rom dir>
#   The native program in console mode with a TAP image: the attach lines
#   in its output.
set -u
mode=$1 exe=$2 roms=$3

# $1: the file; a T64 image with one entry at $0400, "HELLO" in screen codes.
write_t64() {
    python3 - "$1" <<'PY'
import struct, sys
data = bytes([8, 5, 12, 12, 15])
header = b'C64S tape image file'.ljust(32, b'\0')
header += struct.pack('<HHHH', 0x0101, 1, 1, 0) + b'HELLO TAPE'.ljust(24, b' ')
entry = struct.pack('<BBHHHII', 1, 0x82, 0x0400, 0x0400 + len(data), 0, 96, 0)
entry += b'HELLO'.ljust(16, b' ')
open(sys.argv[1], 'wb').write(header + entry + data)
PY
}

# $1: the file; a TAP image of version 1 holding some short pulses.
write_tap() {
    python3 - "$1" <<'PY'
import struct, sys
pulses = bytes([0x30]) * 64
open(sys.argv[1], 'wb').write(b'C64-TAPE-RAW' + bytes([1, 0, 0, 0]) +
                              struct.pack('<I', len(pulses)) + pulses)
PY
}

case $mode in
t64-window)
    . "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
    own_wine_prefix
    start_display 1024 768
    copy_tavo "$exe" "$roms"
    write_t64 "$work/hello.t64"
    kernal=tapekernal.bin chargen=echochargen.bin
    start_tavo -1 hello.t64
    wait_window "TAVO: C64 emulator( at .*)?" >/dev/null || { echo "no emulation window"; exit 1; }
    sleep 3
    screenshot root shot
    grep -q "T64 image 'hello.t64' attached." "$work/tavo.log" ||
        { echo "no attach line in tavo.log"; cat "$work/tavo.log"; exit 1; }
    python3 "$(dirname "${BASH_SOURCE[0]}")/echo_cells.py" "$work/shot.rgb" 1024 768 8,5,12,12,15
    result=$?
    kill -0 $tavo_pid 2>/dev/null || { echo "program ended early"; exit 1; }
    exit $result
    ;;
tap-console)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    write_tap "$work/hello.tap"
    (cd "$work" && timeout --preserve-status -s TERM 3 "$exe" -console -directory "$roms" \
        -kernal kernal.bin -basic basic.bin -chargen chargen.bin -1 hello.tap \
        >"$work/out.txt" 2>&1)
    result=0
    for line in "TAP image 'hello.tap' attached." "TAP image version: 1, system: 0."; do
        grep -qF "$line" "$work/out.txt" || { echo "missing: $line"; result=1; }
    done
    [ $result -eq 0 ] || cat "$work/out.txt"
    exit $result
    ;;
esac
echo "unknown mode $mode"
exit 2
