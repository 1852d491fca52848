#!/bin/bash
# The Windows program under Wine with the IEEE-488 interface cartridge and
# its test image (tests/roms/ieee488cart.s), which loads "TESTPRG" from unit
# 8: an 8050 running the test DOS's 8050 build on a D80 that holds the file.
# The image turns the border green when the bytes add up to the file's sum
# and leaves the file open, so unit 8's LED stays lit in the status bar.
#
# ieee488.sh <tavo.exe> <rom dir> <expected.png>
#   The screen is compared pixel by pixel with the expected picture, the
#   status bar must show a lit LED, and the log the disk controller's attach.
set -u
exe=$1 roms=$2 expected=$3

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
own_wine_prefix
start_display 1024 768
copy_tavo "$exe" "$roms"

# The D80: the directory block 39/1 with one program file in blocks 1/0 to
# 1/2, its bytes those the image's default sum was made from.
python3 - "$work/disk.d80" <<'PY'
import sys
sectors = [29] * 39 + [27] * 14 + [25] * 11 + [23] * 13
image = bytearray(256 * sum(sectors))
def block(track, sector):
    at = 256 * (sum(sectors[:track - 1]) + sector)
    return at
data = bytes([0x00, 0xC0] + [(i * 7 + (i >> 5)) & 0xFF for i in range(600)])
chunks = [data[i:i + 254] for i in range(0, len(data), 254)]
for n, chunk in enumerate(chunks):
    at = block(1, n)
    if n + 1 < len(chunks):
        image[at:at + 2] = bytes([1, n + 1])
    else:
        image[at:at + 2] = bytes([0, len(chunk) + 1])
    image[at + 2:at + 2 + len(chunk)] = chunk
header = block(39, 0)
image[header:header + 2] = bytes([38, 0])
image[header + 6:header + 22] = b'WORK'.ljust(16, b'\xa0')
d = block(39, 1)
image[d:d + 2] = bytes([0, 0xFF])
entry = bytes([0x82, 1, 0]) + b'TESTPRG'.ljust(16, b'\xa0') + bytes(9) + bytes([len(chunks), 0])
image[d + 2:d + 2 + len(entry)] = entry
open(sys.argv[1], 'wb').write(image)
PY

kernal=kernal.bin
# The cartridge before the drive type: the 8050 needs the bus it brings.
start_tavo -cartieee488 "$win_roms\\ieee488cart.bin" -drive8type 8050 \
    -dos1001 "$win_roms\\dos8050.bin" -8 disk.d80
id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; exit 1; }

size=$(identify -format "%w %h" "$expected")
convert "$expected" -depth 8 rgb:"$work/expected.rgb"
result=1
for _ in $(seq 1 15); do
    sleep 2
    screenshot root shot
    eval "$(xdotool getwindowgeometry --shell "$id")"
    python3 - "$work/shot.rgb" 1024 768 "$work/expected.rgb" $size $X $Y $WIDTH $HEIGHT <<'PY' && { result=0; break; }
import sys
shot = open(sys.argv[1], 'rb').read()
sw, sh = int(sys.argv[2]), int(sys.argv[3])
want = open(sys.argv[4], 'rb').read()
w, h = int(sys.argv[5]), int(sys.argv[6])
wx, wy, ww, wh = (int(a) for a in sys.argv[7:11])
px = lambda x, y: shot[(y * sw + x) * 3:(y * sw + x + 1) * 3]

def picture_matches():
    first = want[0:w * 3]
    for y in range(sh - h + 1):
        row = shot[y * sw * 3:(y + 1) * sw * 3]
        x = row.find(first)
        while x >= 0 and x % 3 != 0:
            x = row.find(first, x + 1)
        if x < 0 or x // 3 + w > sw:
            continue
        x //= 3
        bad = sum(1 for r in range(h)
                  if shot[((y + r) * sw + x) * 3:((y + r) * sw + x + w) * 3] != want[r * w * 3:(r + 1) * w * 3])
        print("picture at %d,%d: %d of %d rows differ" % (x, y, bad, h))
        return bad == 0
    print("picture not found")
    return False

# A drive LED is a 16x12 block of pure red or green in the bar, the bottom
# 42 pixels of the window.
def led_lit():
    for y in range(wy + wh - 42, wy + wh - 12):
        for x in range(wx, wx + ww - 16):
            c = px(x, y)
            if c in (bytes((255, 0, 0)), bytes((0, 255, 0))) and \
                    all(px(x + dx, y + dy) == c for dx in range(16) for dy in range(12)):
                return True
    return False

ok = picture_matches()
lit = led_lit()
print("LED lit" if lit else "no LED lit")
sys.exit(0 if ok and lit else 1)
PY
done
grep -q "fdc: Unit 8: D80 disk image attached: " "$work/tavo.log" ||
    { echo "no D80 attach line in tavo.log"; result=1; }
kill -0 $tavo_pid 2>/dev/null || { echo "program ended early"; result=1; }
exit $result
