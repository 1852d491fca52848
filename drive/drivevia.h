// A VIA inside a drive: its clock is the drive's, its interrupt the drive
// CPU's IRQ line. The chip's owner adds names, private data and port
// callbacks.
#pragma once

struct drive_context;
struct via_context;

// A new, cleared VIA of the drive with its clock and interrupt wired.
via_context *drive_via_new(drive_context *ctx, void *owner_data);
// Binds the VIA to the drive CPU's alarms, interrupt status and clock guard.
void drive_via_init(drive_context *ctx, via_context *via);
