// Until the TAP reader exists: no file is a TAP image.
#include "storage/tape/tap.h"

void tap_init() {}
tap_image *tap_open(const char *, int *) { return nullptr; }
int tap_close(tap_image *) { return -1; }
int tap_seek_start(tap_image *) { return -1; }
int tap_seek_to_file(tap_image *, int) { return -1; }
int tap_seek_next(tap_image *, int) { return -1; }
int tap_read(tap_image *, uint8_t *, int) { return -1; }
void tap_get_header(tap_image *, uint8_t *) {}
tape_file_record *tap_current_header(tap_image *) { return nullptr; }
