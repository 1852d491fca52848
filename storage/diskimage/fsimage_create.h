// Writes new, empty disk image files.
#pragma once

// 0, or -1 with no file left behind.
int disk_image_new_file(const char *name, unsigned int type);
void disk_image_creation_init();
