// The RS232 interface's 6551 ACIA at $DE00, switched on by "AciaDE".
#pragma once

struct snapshot;

void acia_reset();
// The "Acia1" snapshot module. 0 or -1.
int acia_write_snapshot(snapshot *s);
int acia_read_snapshot(snapshot *s);
