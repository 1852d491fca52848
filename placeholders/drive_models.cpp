// Until the drive families exist: no controller takes an image and no ROM
// is loaded.
#include "services/drive.h"

#include "drive/driveimage.h"

int drive_models_attach_image(disk_image *, unsigned int) { return -1; }
int drive_models_detach_image(disk_image *, unsigned int) { return 0; }
int drive_models_read_rom_byte(int, unsigned int, uint8_t *) { return -1; }
void drive_models_flush_tracks() { drive_write_back_all(); }
