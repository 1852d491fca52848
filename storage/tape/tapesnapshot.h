// Tapes in machine snapshots: the kind of image attached, the TAP image's
// position and deck fields ("TAPE"), the datasette ("DATASETTE") and, when
// the media are to be saved, the whole TAP file ("TAPIMAGE"), which loading
// puts back into a temporary host file and attaches. Each gives 0 or -1.
#pragma once

struct snapshot;

// Nothing at all is written without an attached image.
int tape_snapshot_write(snapshot *s, int save_image);
// A snapshot without "TAPE" detaches the tape.
int tape_snapshot_read(snapshot *s);

int tape_image_snapshot_write(snapshot *s);
// A snapshot without "TAPIMAGE" reads as 0 and changes nothing.
int tape_image_snapshot_read(snapshot *s);
