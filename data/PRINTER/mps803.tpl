#
# TAVO Palette file: the MPS-803 printer's ink and paper
#
# Syntax:
# Red Green Blue Dither
#

# Black
00 00 00 0

# White
FF FF FF F
