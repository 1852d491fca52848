// Compressed-file access: opens gzip or bzip2 packed files, members of zip,
// lha, tar and zoo archives, zipcode sets, lynx archives and TZX tapes as
// plain stdio streams on an unpacked temporary copy. A packed gzip or bzip2
// file opened for writing is packed back when its stream is closed.
#pragma once

#include <cstdio>

// A stream on the file or its unpacked copy; NULL on failure. A writable
// open ("w" or "+" in the mode) needs an existing, writable source file;
// archives, zipcode sets and lynx archives cannot be written (errno EACCES).
FILE *zfile_open(const char *name, const char *mode);
// 0, or -1 with errno EBADF when the layer was never used or packing back
// failed. A stream this layer did not open is simply closed.
int zfile_close(FILE *stream);
// What happens to the source file when its stream is closed: 0 keep it,
// 1 or 2 delete it. -1 when no open stream has that source name.
int zfile_close_action(const char *name, int action, const char *request);
// Forgets every open stream without closing it; temporary copies stay.
void zfile_shutdown();
