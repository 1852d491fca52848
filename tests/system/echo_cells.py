#!/usr/bin/env python3
# The codes the echo test ROM put on its screen, read from a screenshot of
# the whole X screen, compared with the expected ones.
#
# echo_cells.py <screenshot.rgb> <width> <height> <codes, comma separated>
#   Exit code 0 when the echoed codes are exactly those, in that order.
import sys
from collections import Counter
shot = open(sys.argv[1], 'rb').read()
sw, sh = int(sys.argv[2]), int(sys.argv[3])
want = [int(c) for c in sys.argv[4].split(',') if c]
def px(x, y):
    return shot[(y * sw + x) * 3:(y * sw + x + 1) * 3]
# The background colour covers the most of the screen after the root's own;
# its bounding box is the 320 x 200 text area (the blank cells reach every edge).
counts = Counter(px(x, y) for y in range(0, sh, 4) for x in range(0, sw, 4))
root = px(0, 0)
bg = next(c for c, _ in counts.most_common() if c != root)
xs, ys = [], []
for y in range(sh):
    row = [x for x in range(sw) if px(x, y) == bg]
    if row:
        xs += [row[0], row[-1]]
        ys.append(y)
x0, y0 = min(xs), min(ys)
w, h = max(xs) - x0 + 1, max(ys) - y0 + 1
if (w, h) != (320, 200):
    print("text area not found: %dx%d at %d,%d" % (w, h, x0, y0))
    sys.exit(1)
# An echoed cell has its left pixel column lit; the other seven pixels of
# any of its rows are the code, most significant bit first.
seen = []
for cell in range(1000):
    x, y = x0 + cell % 40 * 8, y0 + cell // 40 * 8 + 4
    lit = [px(x + i, y) != bg for i in range(8)]
    if not lit[0]:
        break
    seen.append(sum(1 << (6 - i) for i in range(7) if lit[i + 1]))
print("echoed  ", seen)
print("expected", want)
sys.exit(0 if seen == want else 1)
