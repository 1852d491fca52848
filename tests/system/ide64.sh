#!/bin/bash
# The native console program with the IDE64 and its test ROM
# (tests/roms/ide64rom.s), which copies sector 0 of the disk image to sector
# 1, ended by SIGTERM: afterwards the image's sector 1 equals its sector 0.
#   ide64.sh <tavo> <rom dir>
set -u
exe=$1 roms=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/disk.hdd
python3 -c "
import sys
sector0 = bytes((i * 7 + 3) & 0xFF for i in range(512))
open(sys.argv[1], 'wb').write(sector0 + bytes(3 * 512))
" "$image"
timeout --preserve-status -s TERM 3 "$exe" -console -directory "$roms" \
    -kernal kernal.bin -basic basic.bin -chargen chargen.bin \
    -IDE64image "$image" -cartide "$roms/ide64rom.bin" >"$work/out.txt" 2>&1
python3 - "$image" <<'PY' || { cat "$work/out.txt"; exit 1; }
import sys
data = open(sys.argv[1], "rb").read()
if len(data) != 4 * 512:
    sys.exit("image of %d bytes" % len(data))
if data[512:1024] != data[:512]:
    sys.exit("sector 1: %s" % data[512:528].hex())
PY
