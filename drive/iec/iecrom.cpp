/*
 * Keeps one DOS ROM image per drive model in static memory and supplies it to the drive units. A
 * load reads into a shared scratch buffer, moves to the model's own buffer only on success, and
 * then reaches the units through iec_family_copy_rom. Images sit at the top end of their 32 KB
 * buffer; the copy, the byte read and the checksum rely on that placement together with the
 * recorded size. iec_rom_init has to come before the first load, because loads report through the
 * channel it opens.
 */
#include "drive/iec/iecrom.h"

#include <cstring>

#include "core/log.h"
#include "drive/drive.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"

namespace {

enum model : int { M1541, M1541II, M1570, M1571, M1581, MODELS };

struct model_rom {
    int type;
    const char *key;
    int minimum_size;
    const char *missing;
};

// The rows must stand in the order of the model enum: model_of returns a row number, which also
// indexes rom.image, rom.size and rom.loaded.
constexpr model_rom models[MODELS] = {
    {DRIVE_TYPE_1541, "DosName1541", 0x4000,
     "1541 ROM image not found.  Hardware-level 1541 emulation is not available."},
    {DRIVE_TYPE_1541II, "DosName1541ii", 0x4000,
     "1541-II ROM image not found.  Hardware-level 1541-II emulation is not available."},
    {DRIVE_TYPE_1570, "DosName1570", IEC_ROM_IMAGE_SIZE,
     "1570 ROM image not found.  Hardware-level 1570 emulation is not available."},
    {DRIVE_TYPE_1571, "DosName1571", IEC_ROM_IMAGE_SIZE,
     "1571 ROM image not found.  Hardware-level 1571 emulation is not available."},
    {DRIVE_TYPE_1581, "DosName1581", IEC_ROM_IMAGE_SIZE,
     "1581 ROM image not found.  Hardware-level 1581 emulation is not available."},
};

// An image of 16 KB or less is mirrored into both halves of the unit's ROM.
constexpr int HALF_IMAGE = 0x4000;

struct rom_state {
    uint8_t image[MODELS][IEC_ROM_IMAGE_SIZE];
    // A load goes here first, so that a failed one leaves the image alone.
    uint8_t scratch[IEC_ROM_IMAGE_SIZE];
    int loaded[MODELS];
    int size[MODELS];  // bytes of the loaded image
};

rom_state rom = {};
driverom_log rom_log = {};

// A type without a row, such as the 1571CR, gives -1, so the result needs a test before it serves
// as an index.
int model_of(int type)
{
    for (int m = 0; m < MODELS; m++) {
        if (models[m].type == type) {
            return m;
        }
    }
    return -1;
}

bool mirrors_half(int m) { return (m == M1541 || m == M1541II) && rom.size[m] <= HALF_IMAGE; }

unsigned long byte_sum(int m)
{
    unsigned long sum = 0;
    const uint8_t *image = rom.image[m];
    // A 16 KB image fills only the upper half of the buffer, so the sum starts at 0x8000 - 0x4000
    // = 0x4000 and leaves out the unused lower half.
    for (int i = IEC_ROM_IMAGE_SIZE - rom.size[m]; i < IEC_ROM_IMAGE_SIZE; i++) {
        sum += image[i];
    }
    return sum;
}

void check_1541_sum()
{
    const unsigned long sum = byte_sum(M1541);
    if (sum != IEC_ROM_1541_SUM) {
        log_print_warning(rom_log.channel, "Unknown 1541 ROM image.  Sum: %lu.", sum);
    }
}

int load(int m)
{
    const int n = driverom_read_image(models[m].key, rom.scratch, models[m].minimum_size,
                                      IEC_ROM_IMAGE_SIZE, rom_log.channel, models[m].missing);
    if (n <= 0) {
        return n;
    }
    std::memcpy(rom.image[m] + IEC_ROM_IMAGE_SIZE - n, rom.scratch + IEC_ROM_IMAGE_SIZE - n,
                static_cast<size_t>(n));
    // The size must be set before the refresh below, since the copy routine passed there picks the
    // ROM layout from it.
    rom.size[m] = n;
    rom.loaded[m] = 1;
    if (m == M1541) {
        check_1541_sum();
    }
    driverom_refresh_units(m, model_of, iec_family_copy_rom);
    return 0;
}

}  // namespace

void iec_rom_init() { driverom_open_log(&rom_log, "IECDriveROM"); }

void iec_rom_shutdown() { rom = {}; }

int iec_rom_load_1541() { return load(M1541); }
int iec_rom_load_1541ii() { return load(M1541II); }
int iec_rom_load_1570() { return load(M1570); }
int iec_rom_load_1571() { return load(M1571); }
int iec_rom_load_1581() { return load(M1581); }

void iec_family_load_roms()
{
    iec_rom_load_1541();
    iec_rom_load_1541ii();
    iec_rom_load_1570();
    iec_rom_load_1571();
    iec_rom_load_1581();
}

void iec_family_copy_rom(int unit_index)
{
    drive_state *drive = drive_state_of(unit_index);
    if (drive == nullptr || !drive_rom_loaded) {
        return;
    }
    const int m = model_of(drive->type);
    if (m < 0) {
        return;
    }
    if (mirrors_half(m)) {
        std::memcpy(drive->rom, rom.image[m] + HALF_IMAGE, HALF_IMAGE);
        std::memcpy(drive->rom + HALF_IMAGE, rom.image[m] + HALF_IMAGE, HALF_IMAGE);
    } else {
        std::memcpy(drive->rom, rom.image[m], IEC_ROM_IMAGE_SIZE);
    }
}

// Only a loaded image holds bytes: without one the caller answers for itself.
int iec_family_read_rom_byte(int type, unsigned int address, uint8_t *value)
{
    const int m = model_of(type);
    if (m < 0 || !rom.loaded[m]) {
        return -1;
    }
    // For $E000 both layouts give offset 0x6000. For $A000 a mirrored 16 KB image gives 0x4000 +
    // 0x2000 = 0x6000, while a 32 KB image gives 0x2000, its own lower half.
    address &= 0xFFFF;
    *value = mirrors_half(m) ? rom.image[m][HALF_IMAGE + (address & 0x3FFF)]
                             : rom.image[m][address & 0x7FFF];
    return 0;
}

int iec_family_check_rom(int type)
{
    return driverom_check(type, model_of(type), rom.loaded, MODELS);
}

void iec_family_checksum_rom(int unit_index)
{
    const drive_state *drive = drive_state_of(unit_index);
    if (drive != nullptr && drive->type == DRIVE_TYPE_1541) {
        check_1541_sum();
    }
}
