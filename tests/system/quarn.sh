#!/bin/bash
# The console program plays a test KERNAL's sawtooth through the cycle-exact
# SID into a WAV file until SIGTERM ends it, once the file holds about a
# second of sound: the log names the chip and the method, and the tone in
# the file repeats at the register's frequency.
#
# quarn.sh <tavo> <test ROM dir> <method 0-3> <expected Quarn log line>
#          <frequency register value the KERNAL sets>
set -u
tavo=$1 roms=$2 method=$3 line=$4 frequency=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$(dirname "${BASH_SOURCE[0]}")/run_expect.sh" 255 -e "$line" -e "Received signal 15." \
    -- "$(dirname "${BASH_SOURCE[0]}")/run_until_file.sh" "$work/out.wav" 100000 50 \
    -- "$tavo" -console -directory "$roms" \
    -kernal sawkernal.bin -basic basic.bin -chargen chargen.bin \
    -soundrate 44100 -sounddev wav -soundarg "$work/out.wav" -quarnsamp "$method" || exit 1
# The period is taken between the falls through the middle of the swing:
# the resampling methods smooth and ring around the edge.
python3 - "$work/out.wav" "$frequency" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()[44:]
s = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])[4000:]
if len(s) < 10000:
    print("only %d samples" % len(s)); sys.exit(1)
middle = (min(s) + max(s)) // 2
falls = [i for i in range(1, len(s)) if s[i - 1] >= middle and s[i] < middle]
if max(s) - min(s) < 10000 or len(falls) < 10:
    print("no sawtooth: swing %d, %d falls" % (max(s) - min(s), len(falls))); sys.exit(1)
period = (falls[-1] - falls[0]) / (len(falls) - 1) / 44100
expected = 2 ** 24 / (int(sys.argv[2], 0) * 985248)
print("period %.6f s, expected %.6f s, %d samples" % (period, expected, len(s) + 4000))
sys.exit(0 if abs(period - expected) <= expected * 0.01 else 1)
PY
