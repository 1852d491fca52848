#!/bin/bash
# A host sound device playing a tone under Wine, captured by an ALSA file
# device: the capture must hold the tone, not silence.
#
# sound.sh <win32_sounddev_test.exe> <test: PiecesSmallerThanAFragment or
#          OneWriteLongerThanTheBuffer> <device: dx or wmm>
set -u
exe=$1 test=$2 device=$3
. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
own_wine_prefix
# The sound card records into a file in place of the null one.
cat > "$work/asound.conf" <<CONF
pcm.!default { type file slave.pcm "null" file "$work/capture.raw" format "raw" }
pcm.null { type null }
CONF
TAVO_SOUND_REQUIRED=1 timeout -s KILL 60 \
    wine "$exe" --gtest_filter="Host/SoundDevice.$test/$device" || exit 1
[ -s "$work/capture.raw" ] || { echo "nothing captured"; exit 1; }
# Whatever format the host mixer writes, a tone gives many large 16-bit
# words where silence gives none.
python3 - "$work/capture.raw" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
words = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
loud = sum(1 for w in words if abs(w) > 4000)
print("%d of %d words above 4000" % (loud, len(words)))
sys.exit(0 if loud > 5000 else 1)
PY
