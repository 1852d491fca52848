/*
 * Keeps one ROM image for each group of models that share a DOS and hands it to the units. A load
 * reads into a scratch buffer, copies a good result into the image and then refreshes the units
 * that use it. The units run from their own copies, while ieee_family_read_rom_byte answers from
 * the images here. All tables are indexed by image_id, which image_of works out from the drive
 * type.
 */
#include "drive/ieee/ieeerom.h"

#include <cstring>

#include "drive/drive.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"

namespace {

// The order must match the rows of images.
enum image_id : int { I2031, I2040, I3040, I4040, I1001, IMAGES };

struct image_rom {
    const char *key;
    int size;
    uint16_t start;  // the first address of the ROM area
    const char *missing;
};

// Each start plus its size is $10000, so every image ends at $FFFF, where the CPU's vectors lie.
constexpr image_rom images[IMAGES] = {
    {"DosName2031", 0x4000, 0xC000,
     "2031 ROM image not found.  Hardware-level 2031 emulation is not available."},
    {"DosName2040", 0x2000, 0xE000,
     "2040 ROM image not found.  Hardware-level 2040 emulation is not available."},
    {"DosName3040", 0x3000, 0xD000,
     "3040 ROM image not found.  Hardware-level 3040 emulation is not available."},
    {"DosName4040", 0x3000, 0xD000,
     "4040 ROM image not found.  Hardware-level 4040 emulation is not available."},
    {"DosName1001", 0x4000, 0xC000,
     "1001 ROM image not found.  Hardware-level 1001/8050/8250 emulation is not available."},
};

// Must be no smaller than any size in the table, as both the images and the scratch buffer have
// this length.
constexpr int LARGEST_IMAGE = 0x4000;

struct rom_state {
    uint8_t image[IMAGES][LARGEST_IMAGE];
    // A load goes here first, so that a failed one leaves the image alone.
    uint8_t scratch[LARGEST_IMAGE];
    int loaded[IMAGES];
};

rom_state rom = {};
driverom_log rom_log = {};

int image_of(int type)
{
    switch (type) {
    case DRIVE_TYPE_2031:
        return I2031;
    case DRIVE_TYPE_2040:
        return I2040;
    case DRIVE_TYPE_3040:
        return I3040;
    case DRIVE_TYPE_4040:
        return I4040;
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        // Three models share one image, so loading it concerns units of all three types.
        return I1001;
    default:
        return -1;
    }
}

int load(int id)
{
    const image_rom &m = images[id];
    const int n =
        driverom_read_image(m.key, rom.scratch, m.size, m.size, rom_log.channel, m.missing);
    // Returns before the copy, so the former image, its loaded flag and the units' copies all stay
    // as they were.
    if (n <= 0) {
        return n;
    }
    std::memcpy(rom.image[id], rom.scratch, static_cast<size_t>(m.size));
    rom.loaded[id] = 1;
    // Has to follow the memcpy, because the units are refilled from the stored image.
    driverom_refresh_units(id, image_of, ieee_family_copy_rom);
    return 0;
}

}  // namespace

void ieee_rom_init() { driverom_open_log(&rom_log, "IEEEDriveROM"); }

// Clears the loaded flags along with the bytes, so later reads answer -1 until a new load.
void ieee_rom_shutdown() { rom = {}; }

int ieee_rom_load_2031() { return load(I2031); }
int ieee_rom_load_2040() { return load(I2040); }
int ieee_rom_load_3040() { return load(I3040); }
int ieee_rom_load_4040() { return load(I4040); }
int ieee_rom_load_1001() { return load(I1001); }

void ieee_family_load_roms()
{
    // Each result is ignored on purpose of the sequence: a model without its image does not keep
    // the others from loading.
    ieee_rom_load_2031();
    ieee_rom_load_2040();
    ieee_rom_load_3040();
    ieee_rom_load_4040();
    ieee_rom_load_1001();
}

void ieee_family_copy_rom(int unit_index)
{
    drive_state *drive = drive_state_of(unit_index);
    if (drive == nullptr || !drive_rom_loaded) {
        return;
    }
    // For a 2040 the copy goes to offset $E000 - $8000 = $6000 and fills $2000 bytes, up to the
    // end of the unit's 32 KB.
    const int id = image_of(drive->type);
    if (id < 0) {
        return;
    }
    // The unit's copy covers $8000-$FFFF.
    std::memcpy(drive->rom + (images[id].start - 0x8000), rom.image[id],
                static_cast<size_t>(images[id].size));
}

// Only a loaded image holds bytes: without one the caller answers for itself.
int ieee_family_read_rom_byte(int type, unsigned int address, uint8_t *value)
{
    const int id = image_of(type);
    if (id < 0 || !rom.loaded[id]) {
        return -1;
    }
    address &= 0xFFFF;
    unsigned int offset = 0;
    // These images are 12 KB, not a power of two, so a mask cannot fold the address: $D123 gives
    // offset $123.
    if (id == I3040 || id == I4040) {
        // Below $D000 lies no ROM.
        if (address < images[id].start) {
            return -1;
        }
        offset = address - images[id].start;
    } else {
        // The size is a power of two, so the mask repeats the image over the whole address range:
        // for the 2040, $E123 and $C123 both give $0123.
        offset = address & static_cast<unsigned int>(images[id].size - 1);
    }
    *value = rom.image[id][offset];
    return 0;
}

int ieee_family_check_rom(int type)
{
    return driverom_check(type, image_of(type), rom.loaded, IMAGES);
}
