#!/bin/bash
# SID-player mode as a user starts it, with the player test ROM set under
# the factory names and the test tune (tests/roms/tune.s) in a PSID file.
#
# player.sh play <tavo> <rom dir>
#   Console mode into a WAV file: the tune start's lines, and a WAV that
#   follows the tune, whose play swaps voice 1's sawtooth between two
#   frequencies every 25 calls (frames).
# player.sh not-a-tune <tavo> <rom dir>
#   A file that is no tune ends the start-up.
# player.sh wine <tavo.exe> <rom dir>
#   The Windows program without "-console" under Wine: the information
#   lines in its log file, in order.
set -u
mode=$1 exe=$2 roms=$3

if [ "$mode" = wine ]; then
    . "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
    own_wine_prefix
    start_display 640 480
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
cp "$roms/playerkernal.bin" "$work/kernal"
cp "$roms/basic.bin" "$work/basic"
cp "$roms/chargen.bin" "$work/chargen"

# Three songs, the first the start song, every song on the raster.
python3 - "$roms/tune.bin" "$work/test.sid" <<'PY'
import struct, sys
code = open(sys.argv[1], 'rb').read()
header = b'PSID' + struct.pack('>HHHHHHHI', 2, 124, 0x1000, 0x1000, 0x1003, 3, 1, 0)
for text in (b'Test tune', b'TAVO', b'2024 TAVO'):
    header += text.ljust(32, b'\0')
header += struct.pack('>HBBH', 0, 0, 0, 0)
open(sys.argv[2], 'wb').write(header + code)
PY

# $1: the output file, $2 "together" when nothing may come between the
# lines; the rest: lines that must be in it, in this order.
lines_in_order() {
    python3 - "$@" <<'PY'
import sys
lines = [l.rstrip('\r\n') for l in open(sys.argv[1], errors='replace')]
together = sys.argv[2] == 'together'
at = 0
for n, want in enumerate(sys.argv[3:]):
    while at < len(lines) and lines[at] != want and not (together and n > 0):
        at += 1
    if at == len(lines) or lines[at] != want:
        print('missing, or out of order: %s' % want)
        sys.exit(1)
    at += 1
PY
}

case $mode in
play)
    # A file device runs the emulation in warp; the run ends as a user's
    # SIGTERM ends it.
    (cd "$work" && timeout --preserve-status -s TERM 3 "$exe" -console -zsid -directory "$work" \
        -sounddev wav -soundarg "$work/out.wav" -tune 2 test.sid >"$work/out.txt" 2>&1)
    lines_in_order "$work/out.txt" apart \
        'Zsid: driver=$1100, image=$1000-$10FF, init=$1000, play=$1003' \
        'Zsid: Name: Test tune' 'Zsid: Author: TAVO' 'Zsid: Copyright: 2024 TAVO' \
        'Zsid: Using PAL sync' 'Zsid: Using MOS6581 emulation' 'Zsid: Using VICII interrupt' \
        'Zsid: Playing tune 2 out of 3 (default=1)' \
        'Quarn: MOS6581, filter on, sampling rate 44100Hz - fast' \
        'Exiting...' || { cat "$work/out.txt"; exit 1; }
    # Voice 1's sawtooth falls once a period: the falls give the periods,
    # and runs of like periods the 25-frame stretches of each frequency.
    python3 - "$work/out.wav" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
rate, channels, count = w.getframerate(), w.getnchannels(), w.getnframes()
data = w.readframes(count)
samples = struct.unpack('<%dh' % (len(data) // 2), data)[::channels]
# The swing once the output stage has settled from the volume's step.
settled = samples[rate // 2:]
low, high = min(settled), max(settled)
print('%d samples at %d Hz, from %d to %d' % (len(samples), rate, low, high))
if high - low < 4000:
    sys.exit('silent')
falls = [i for i in range(1, len(samples)) if samples[i] - samples[i - 1] < -(high - low) // 2]
periods = [b - a for a, b in zip(falls, falls[1:])]
expected = {f: 2 ** 24 / (f * 985248) * rate for f in (0x1000, 0x2000)}
stretches = []  # [frequency, first fall, last fall]
for i, p in enumerate(periods):
    f = min(expected, key=lambda f: abs(p - expected[f]))
    if stretches and stretches[-1][0] == f:
        stretches[-1][2] = i + 1
    else:
        stretches.append([f, i, i + 1])
# The first and last stretches are cut by the start and the end.
whole = stretches[1:-1]
frame = 19656 / 985248
fail = len(whole) < 6
for n, (f, first, last) in enumerate(whole):
    # The period that spans the change of frequency belongs to neither.
    first, last = first + 1, last - 1
    period = (falls[last] - falls[first]) / (last - first)
    length = (falls[last] - falls[first]) / rate / frame
    error = abs(period / expected[f] - 1)
    bad = error > 0.01 or not 23 < length < 26
    if bad or n < 2:
        print('$%04X: %d periods of %.3f samples (%.2f%% off), %.1f frames'
              % (f, last - first, period, 100 * error, length))
    fail |= bad
print('%d whole stretches' % len(whole))
sys.exit(1 if fail else 0)
PY
    ;;
not-a-tune)
    echo "no tune" > "$work/test.txt"
    (cd "$work" && "$exe" -console -zsid -directory "$work" test.txt >"$work/out.txt" 2>&1)
    status=$?
    cat "$work/out.txt"
    [ $status -ne 0 ] || { echo "start-up went on"; exit 1; }
    grep -qF "\`test.txt' is not a valid PSID file." "$work/out.txt" || exit 1
    ! grep -qF "Main CPU: starting" "$work/out.txt" || exit 1
    ;;
wine)
    cp "$exe" "$work/tavo.exe"
    dir=$(winepath -w "$work" 2>/dev/null)
    (cd "$work" && exec timeout -s KILL 60 wine ./tavo.exe -zsid -directory "$dir" \
        -sounddev wav -soundarg "$dir\\out.wav" test.sid >/dev/null 2>&1) &
    tavo_pid=$!
    for _ in $(seq 1 300); do
        grep -q "Number of Tunes" "$work/tavo.log" 2>/dev/null && break
        sleep 0.1
    done
    sleep 1
    kill "$tavo_pid" 2>/dev/null
    cat "$work/tavo.log"
    lines_in_order "$work/tavo.log" together \
        'Zsid: driver=$1100, image=$1000-$10FF, init=$1000, play=$1003' \
        'Name: Test tune' 'Author: TAVO' 'Copyright by: 2024 TAVO' 'Using PAL sync' \
        'Using MOS6581 emulation' 'Playing Tune: 1' 'Default Tune: 1' 'Number of Tunes: 3'
    ;;
esac
