#!/bin/bash
# A LOAD through a true 1541 on the serial lines, in the Windows program's
# window: the test KERNAL tests/roms/ieckernal.s loads "P" (40 blocks on
# tracks 17 and 19) from unit 8, a 1541 running the test DOS
# tests/roms/dos1541.s ("-dos1541") with the disk given by "-8". The
# KERNAL paints border and background green when the bytes are those of the
# file, red otherwise, and opens the file once more, leaving it open. The
# screenshot must be mostly green with unit 8's LED lit in the status bar;
# the log must hold the drive's reset.
#
# iecload.sh <tavo.exe> <rom dir>
set -u
exe=$1 roms=$2

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"

# The disk as tests/support/iec_load_disk.h builds it.
python3 - "$work/load.d64" <<'PY'
import sys
counts = [21] * 17 + [19] * 7 + [18] * 6 + [17] * 5
def offset(track, sector):
    return (sum(counts[:track - 1]) + sector) * 256
image = bytearray(offset(36, 0))
bam = offset(18, 0)
image[bam:bam + 3] = bytes([18, 1, 0x41])
image[bam + 0x90:bam + 0xAB] = b'T'.ljust(18, b'\xa0') + b'AB\xa02A\xa0\xa0\xa0\xa0'
directory = offset(18, 1)
image[directory:directory + 2] = bytes([0, 0xFF])
image[directory + 2:directory + 5] = bytes([0x82, 17, 0])
image[directory + 5:directory + 21] = b'P'.ljust(16, b'\xa0')
image[directory + 30] = 40
data = bytes((i * 7 + (i >> 8) * 3 + 0x5A) & 0xFF for i in range(39 * 254 + 100))
chain = [(17, s) for s in range(21)] + [(19, s) for s in range(19)]
for n, (track, sector) in enumerate(chain):
    part = data[n * 254:(n + 1) * 254]
    at = offset(track, sector)
    image[at + 2:at + 2 + len(part)] = part
    if n + 1 < len(chain):
        image[at:at + 2] = bytes(chain[n + 1])
    else:
        image[at:at + 2] = bytes([0, len(part) + 1])
open(sys.argv[1], 'wb').write(image)
PY

own_wine_prefix
start_display 1024 768
copy_tavo "$exe" "$roms"
kernal=ieckernal.bin tavo_timeout=150
start_tavo -warp -dos1541 "$win_roms\\dos1541.bin" -8 "$(winepath -w "$work/load.d64" 2>/dev/null)"

# Whether most pixels of the window are green, and the count of pure red or
# green ones (a lit LED) in its status bar, the bottom 42 pixels.
measure() {
    python3 - "$work/shot.rgb" "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
width = int(sys.argv[2])
pixels = len(data) // 3
green = sum(1 for i in range(0, len(data), 3)
            if data[i + 1] > data[i] + 40 and data[i + 1] > data[i + 2] + 40)
bar = data[(pixels - 42 * width) * 3:]
red = sum(1 for i in range(0, len(bar), 3) if bar[i:i + 3] in (b'\xff\x00\x00', b'\x00\xff\x00'))
print(1 if green * 2 > pixels else 0, red)
PY
}

fail=0
id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; fail=1; }
result="0 0"
if [ -n "$id" ]; then
    for _ in $(seq 1 60); do
        sleep 2
        kill -0 "$tavo_pid" 2>/dev/null || break
        screenshot "$id" shot
        eval "$(xdotool getwindowgeometry --shell "$id")"
        result=$(measure "$WIDTH")
        [ "${result% *}" = 1 ] && [ "${result#* }" -ge 100 ] && break
    done
    echo "green screen, red LED pixels: $result"
    [ "${result% *}" = 1 ] || { echo "the border is not green"; fail=1; }
    [ "${result#* }" -ge 100 ] || { echo "unit 8's LED is not lit"; fail=1; }
fi
grep -qF "Drive 8: RESET." "$log" 2>/dev/null || { echo "not logged: Drive 8: RESET."; fail=1; }
kill -TERM "$tavo_pid" 2>/dev/null
wait "$tavo_pid" 2>/dev/null
tavo_pid=
if [ $fail -ne 0 ]; then
    echo "---- log"
    cat "$log" 2>/dev/null
fi
exit $fail
