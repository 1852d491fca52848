// The VIC-II in snapshots: the "VIC-II" module, version 1.1 (1.0 read too).
#pragma once

struct snapshot;

int vicii_save_snapshot_module(snapshot *s);
// Only at the raster line and cycle the module was saved at. A module that
// cannot be read completely, or holds a value outside its range, is
// refused with -1 and leaves the chip as it was.
int vicii_load_snapshot_module(snapshot *s);
