// Loading the drive ROMs with one failure rule, and the idle-trap patches in
// a unit's own ROM copy (never in the loaded image).
#pragma once

#include <cstdint>

#include "core/log.h"

struct drive_state;

// Set by driverom_load_all: from then on the families load ROM images, also
// when a ROM name key changes later.
extern int drive_rom_load_enabled;

void driverom_init();
// 0, or -1 (logged) when no ROM of any type is present.
int driverom_load_all();
// A family's ROM check: type none passes; the any-ROM query passes when one
// of its images is loaded; a type of the family (`image` its image, -1 when
// the family has none for it) passes while that image is loaded, and before
// the drive core's init, so that the types set at start-up are kept until
// the images are in.
int driverom_check(int type, int image, const int *loaded, int images);
// After an image loaded: every unit whose type uses it gets a fresh copy.
void driverom_refresh_units(int image, int (*image_of)(int type), void (*copy_rom)(int unit));

// A family's ROM log channel: opened by its first init, kept while its
// images are forgotten and loaded again.
struct driverom_log {
    log_channel channel;
    bool open;
};
void driverom_open_log(driverom_log *log, const char *name);
// Reads the ROM file that `key` names into `buffer` (`maximum` bytes; a
// shorter file fills its top). 0 while the drive core loads no ROMs yet,
// else the bytes read, or -1 with `missing` logged (the buffer may hold
// part of the file then).
int driverom_read_image(const char *key, uint8_t *buffer, int minimum, int maximum, log_channel log,
                        const char *missing);

// A DOS name key's setter: a name other than the one held is kept and its
// image loaded, giving the loader's result; the same name again loads
// nothing.
int driverom_set_dos_name(char **name, const char *value, int (*load)());
// Frees the names of a family's DOS name keys.
void driverom_free_dos_names(char **names, int count);

// The 1541's patch as its idle method asks (the original bytes are saved
// first) and the 1581's, which is always applied.
void driverom_patch_idle(drive_state *drive);
// The 1541 idle-method setter's half: the patch for method 2, else the
// saved bytes back.
void driverom_apply_1541_idle(drive_state *drive);

// Where the idle patches go.
constexpr uint16_t DRIVEROM_1541_IDLE_TRAP = 0xEC9B;
constexpr uint16_t DRIVEROM_1541_IDLE_RESUME = 0xEBFF;
constexpr uint16_t DRIVEROM_1581_IDLE_TRAP = 0xDAEE;
constexpr uint16_t DRIVEROM_1581_IDLE_RESUME = 0xDAF6;
