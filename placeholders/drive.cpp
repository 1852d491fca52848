// Until drives go into snapshots: they write no module and read none.
#include "services/drive.h"

int drive_write_snapshot(snapshot *, int, int) { return 0; }
int drive_read_snapshot(snapshot *) { return 0; }
