// Recognises a disk image file's format from its size or header.
#pragma once

struct disk_image;

// Tries D64, D67, D71, D81, D80, D82, G64 and QDI in turn: 0 recognised, -1 not.
int fsimage_probe(disk_image *image);
void disk_image_probe_init();
