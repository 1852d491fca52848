// A disk image bound to a unit's GCR drive: sector images become GCR tracks
// in the unit's store when attached, a G64 is read into it as it stands,
// and tracks the drive wrote go back into the image. While bound, the
// unit's store is the image's GCR store. driveimage_attach and
// driveimage_detach are declared in services/drive.h.
#pragma once

struct drive_state;

// Opens the "DriveImage" channel.
void driveimage_init();
// 0 when the unit's drive type takes images of that type, else -1.
int driveimage_check_type(unsigned int image_type, int unit_index);
// Builds every track of the bound sector image in the unit's store.
void driveimage_to_gcr(drive_state *drive);
// Writes the current track back into the bound image when it is dirty.
void drive_write_back_track(drive_state *drive);
// A 35-track D64 or QDI grows to 40 tracks of zero blocks.
void drive_extend_image(drive_state *drive);
void drive_write_back_all();

// Asks whether a 35-track image may grow to 40 tracks: 1 yes, 0 no. The
// user interface's question unless a test puts its own answer in;
// NULL restores the question.
void driveimage_set_extend_question(int (*ask)());
