// Until the machine snapshot exists: nothing is written or read.
#include "c64/c64snapshot.h"

int c64snapshot_write(const char *, int, int, int) { return -1; }
int c64snapshot_read(const char *, int) { return -1; }
