#!/usr/bin/env python3
# hello_disk.py <file.d64>
#   Writes a D64 whose directory holds one closed PRG, "HELLO" with $A0
#   filler: a program at $C000 that sets the border and background and
#   marks $02.
import sys
image = bytearray(174848)
def sector(track, s):
    return ((track - 1) * 21 + s) * 256
bam = sector(18, 0)
image[bam:bam + 3] = bytes([18, 1, 0x41])
image[bam + 0x90:bam + 0xAB] = b'HELLO DISK'.ljust(16, b'\xa0') + b'\xa0\xa001\xa02A\xa0\xa0\xa0\xa0'
directory = sector(18, 1)
image[directory:directory + 2] = bytes([0, 0xFF])
entry = directory + 2
image[entry:entry + 3] = bytes([0x82, 17, 0])
image[entry + 3:entry + 19] = b'HELLO'.ljust(16, b'\xa0')
image[entry + 28] = 1
program = bytes([0x00, 0xC0, 0xA9, 0x05, 0x8D, 0x20, 0xD0, 0x8D, 0x21, 0xD0,
                 0xA9, 0xA5, 0x85, 0x02, 0x4C, 0x0C, 0xC0])
data = sector(17, 0)
image[data:data + 2] = bytes([0, len(program) + 1])
image[data + 2:data + 2 + len(program)] = program
open(sys.argv[1], 'wb').write(image)
