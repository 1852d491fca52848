// Disk images opened for the listing, the monitor and the user interface
// with a private virtual drive, and the creation of formatted images.
#pragma once

struct vdrive;

// A unit of 8 to 11 gives that unit's own drive; any other opens the file
// with a drive of its own. NULL on failure.
vdrive *vdrive_open_private_image(const char *file_name, unsigned int unit, int read_only);
int vdrive_close_private_image(vdrive *drive);
// 0 or -1.
int vdrive_create_image_file(const char *file_name, const char *disk_name, unsigned int type);
void vdrive_private_log_init();
