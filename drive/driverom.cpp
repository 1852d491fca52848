/*
 * Loads drive ROMs on behalf of the families and patches the idle loop in a unit's ROM copy.
 * driverom_load_all raises drive_rom_load_enabled before it calls the families, because
 * driverom_read_image does nothing until then. Once an image is in, driverom_refresh_units hands
 * it to the units that use it. driverom_patch_idle needs such a fresh copy, as it saves the
 * original bytes from it for driverom_apply_1541_idle to restore.
 */
#include "drive/driverom.h"

#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "drive/drive.h"
#include "drive/drivemodels.h"

int drive_rom_load_enabled = 0;

namespace {

// The 1541 bytes under the patch, in the order rom_idle_saved keeps them.
constexpr uint16_t patch_1541[5] = {DRIVEROM_1541_IDLE_TRAP, 0xEAE4, 0xEAE5, 0xEAE8, 0xEAE9};

// Uses the same folding as the drive's own ROM reads, so $EC9B lands at rom[$6C9B] and the drive
// CPU sees the patch at $EC9B.
uint8_t &rom_byte(drive_state *drive, uint16_t address) { return drive->rom[address & 0x7FFF]; }

}  // namespace

log_channel drive_rom_log = LOG_DEFAULT;

void driverom_init() { drive_rom_log = log_open_channel("DriveROM"); }

int driverom_check(int type, int image, const int *loaded, int images)
{
    if (type == DRIVE_TYPE_NONE) {
        return 0;
    }
    // Asked while the images load: only a loaded image counts, or the core
    // would start without any ROM.
    if (type == DRIVE_ROM_ANY) {
        for (int i = 0; i < images; i++) {
            if (loaded[i]) {
                return 0;
            }
        }
        return -1;
    }
    // This test also protects the array index below.
    if (image < 0) {
        return -1;
    }
    // The whole AND is the condition: an image that is not loaded gives 0 while drive_rom_loaded
    // is 0, and -1 once it is set.
    return !loaded[image] && drive_rom_loaded ? -1 : 0;
}

void driverom_refresh_units(int image, int (*image_of)(int type), void (*copy_rom)(int unit))
{
    for (int unit = 0; unit < DRIVE_NUM; unit++) {
        const drive_state *drive = drive_state_of(unit);
        // Units are matched by image, not by type, so types sharing one image are all refreshed.
        if (drive != nullptr && image_of(drive->type) == image) {
            copy_rom(unit);
        }
    }
}

void driverom_open_log(driverom_log *log, const char *name)
{
    if (!log->open) {
        log->channel = log_open_channel(name);
        log->open = true;
    }
}

int driverom_read_image(const char *key, uint8_t *buffer, int minimum, int maximum, log_channel log,
                        const char *missing)
{
    if (!drive_rom_load_enabled) {
        // Not an error: a name set before loading is enabled is accepted without touching a file.
        return 0;
    }
    const char *name = nullptr;
    resource_get_value(key, &name);
    const int n = name != nullptr ? sysfile_load_rom(name, buffer, minimum, maximum) : -1;
    if (n < 0) {
        log_print_error(log, "%s", missing);
    }
    return n;
}

int driverom_set_dos_name(char **name, const char *value, int (*load)())
{
    if (*name != nullptr && value != nullptr && std::strcmp(*name, value) == 0) {
        return 0;
    }
    // A null value is stored as an empty name. The name is stored before load() runs and stays
    // stored if load() fails.
    str_assign_copy(name, value != nullptr ? value : "");
    return load();
}

void driverom_free_dos_names(char **names, int count)
{
    for (int i = 0; i < count; i++) {
        mem_free(names[i]);
        // Clearing the pointer keeps driverom_set_dos_name from comparing with freed memory later.
        names[i] = nullptr;
    }
}

int driverom_load_all()
{
    drive_rom_load_enabled = 1;
    drive_models_load_roms();
    if (drive_models_check_rom(DRIVE_ROM_ANY) < 0) {
        log_print_error(drive_rom_log,
                        "No ROM image found at all!  Hardware-level emulation is not available.");
        return -1;
    }
    return 0;
}

void driverom_apply_1541_idle(drive_state *drive)
{
    if (drive->idle_method == 2) {
        for (int i = 1; i < 5; i++) {
            rom_byte(drive, patch_1541[i]) = 0xEA;
        }
        rom_byte(drive, DRIVEROM_1541_IDLE_TRAP) = 0x00;
    } else {
        // This needs the bytes saved by driverom_patch_idle; without that call, whatever
        // rom_idle_saved holds would go into the ROM.
        for (int i = 0; i < 5; i++) {
            rom_byte(drive, patch_1541[i]) = drive->rom_idle_saved[i];
        }
    }
}

void driverom_patch_idle(drive_state *drive)
{
    switch (drive->type) {
    case DRIVE_TYPE_1541:
        // Saved whatever the method is, so a later switch to method 2 and back works. Running this
        // on an already patched copy would save the patch as the original.
        for (int i = 0; i < 5; i++) {
            drive->rom_idle_saved[i] = rom_byte(drive, patch_1541[i]);
        }
        if (drive->idle_method == 2) {
            driverom_apply_1541_idle(drive);
        }
        break;
    case DRIVE_TYPE_1581:
        // Nothing is saved for this type, so only a new ROM copy brings the original bytes back.
        rom_byte(drive, 0xAF6F) = 0x4C;
        rom_byte(drive, 0xAF70) = 0xCA;
        rom_byte(drive, 0xAF71) = 0xAF;
        rom_byte(drive, DRIVEROM_1581_IDLE_TRAP) = 0x00;
        break;
    default:
        break;
    }
}
