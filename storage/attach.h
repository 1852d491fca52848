// The disk units 8 to 11: what answers each unit on the serial bus (the
// virtual drive with an image, the file-system device or a real drive), and
// the attach and detach of disk images, recorded as input events.
#pragma once

#include <cstdint>

#include "services/storage.h"

// Unit -1 detaches units 8 to 11. Ignored while events play back.
void attach_detach_disk(int unit);
// Replayed attach events: an absent or empty name detaches.
void attach_disk_from_event(int unit, const char *name);
// The file name of the unit's attached file image, or NULL.
const char *attach_get_image_name(unsigned int unit);
int attach_get_disk_id(unsigned int unit, uint8_t *id);
int attach_set_disk_id(unsigned int unit, const uint8_t *id);
// The setters of "FileSystemDevice%d" and "AttachDevice%dReadonly".
int attach_set_device_type(int value, int unit);
int attach_set_readonly(int value, int unit);
