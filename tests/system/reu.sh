#!/bin/bash
# The native console program with the RAM expansion unit and the test
# cartridge (tests/roms/reucart.s) that copies 256 bytes into it, ended by
# SIGTERM: the image written at the exit holds those bytes at $000100.
#   reu.sh <tavo> <rom dir>
set -u
exe=$1 roms=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/reu.img
timeout --preserve-status -s TERM 3 "$exe" -console -directory "$roms" \
    -kernal kernal.bin -basic basic.bin -chargen chargen.bin \
    -reu -reuimage "$image" -cart8 "$roms/reucart.bin" >"$work/out.txt" 2>&1
python3 - "$image" <<'PY' || { cat "$work/out.txt"; exit 1; }
import sys
data = open(sys.argv[1], "rb").read()
if len(data) != 512 * 1024:
    sys.exit("image of %d bytes" % len(data))
want = bytes(i ^ 0x5A for i in range(256))
if data[0x100:0x200] != want:
    sys.exit("image at $000100: %s" % data[0x100:0x110].hex())
if any(data[:0x100]) or any(data[0x200:]):
    sys.exit("bytes outside $000100-$0001FF")
PY
