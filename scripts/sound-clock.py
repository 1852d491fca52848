#!/usr/bin/env python3
# Reads a WAV stream from standard input and discards it at the stream's own
# byte rate. An ALSA file device that pipes into this plays in real time: the
# null device alone takes samples as fast as they come, so a program pacing
# itself by its sound buffer sees it drain.
import fcntl
import struct
import sys
import time

stream = sys.stdin.buffer
# The smallest pipe: the writer may run ahead by a page, not by a pipe's
# default 64 KiB.
try:
    fcntl.fcntl(stream.fileno(), fcntl.F_SETPIPE_SZ, 4096)
except (AttributeError, OSError):
    pass
header = stream.read(44)
if len(header) < 44 or header[:4] != b"RIFF":
    sys.exit(0)
byte_rate = struct.unpack("<I", header[28:32])[0] or 1
chunk = max(1, byte_rate // 100)
start = time.monotonic()
taken = 0
while True:
    data = stream.read(chunk)
    if not data:
        break
    taken += len(data)
    ahead = taken / byte_rate - (time.monotonic() - start)
    if ahead > 0:
        time.sleep(ahead)
