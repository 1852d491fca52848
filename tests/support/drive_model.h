// A small drive model that stands in for the drive families: 2 KB of RAM at
// $0000 (mirrored up to $1BFF), the test DOS (tests/roms/drivetest.s) at
// $8000-$FFFF for every drive type, and a page at $1C00 standing in for the
// disk controller:
//   read  $1C00  the GCR byte under the head
//   read  $1C01  bit 7 SYNC (0 while the head is in one), bit 4 write protect
//   write $1C02  bits 1-2 byte-ready output and motor, bits 5-6 speed zone
//   write $1C03  read (non-zero) or write mode
//   write $1C04  the byte the head writes
//   write $1C05  a head step (signed half tracks)
//   write $1C06  2 MHz (non-zero) or 1 MHz
//   write $1C07  the LED
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "drive/drivemodels.h"
#include "drive/drivesettings.h"
#include "drive/rotation.h"

namespace drive_model {

struct model_state {
    std::vector<uint8_t> dos;  // what load_roms finds, empty for nothing
    std::vector<uint8_t> rom;  // the loaded DOS image, empty when none
    int loads = 0;
};

inline model_state &state()
{
    static model_state s;
    return s;
}

#ifdef TAVO_BINARY_DIR
// The test DOS as the tests' build assembled it.
inline std::vector<uint8_t> read_dos()
{
    std::ifstream in(TAVO_BINARY_DIR "/tests/roms/drivetest.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
#endif

inline void load_roms()
{
    state().loads++;
    state().rom = state().dos;
}

inline int check_rom(int type) { return !state().rom.empty() && type != DRIVE_TYPE_NONE ? 0 : -1; }

inline void copy_rom(int unit_index)
{
    const std::vector<uint8_t> &rom = state().rom;
    drive_state *drive = drive_state_of(unit_index);
    if (rom.size() == DRIVE_ROM_SIZE) {
        std::memcpy(drive->rom, rom.data(), DRIVE_ROM_SIZE);
    }
}

inline int read_rom_byte(int type, unsigned int address, uint8_t *value)
{
    if (check_rom(type) < 0 || address < 0x8000 || address > 0xFFFF) {
        return -1;
    }
    *value = state().rom[address - 0x8000];
    return 0;
}

inline uint8_t read_mirror(drive_context *ctx, uint16_t address)
{
    return ctx->cpu_memory->ram[address & 0x7FF];
}

inline void store_mirror(drive_context *ctx, uint16_t address, uint8_t value)
{
    ctx->cpu_memory->ram[address & 0x7FF] = value;
}

inline uint8_t read_controller(drive_context *ctx, uint16_t address)
{
    drive_state *drive = ctx->drive;
    switch (address & 0xFF) {
    case 0x00:
        rotation_update_read_byte(drive);
        return drive->gcr_read_byte;
    case 0x01:
        if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
            rotation_rotate_disk(drive);
        }
        return static_cast<uint8_t>(rotation_sync_test(drive) | drive_write_protect_sense(drive));
    default:
        return 0;
    }
}

inline void store_controller(drive_context *ctx, uint16_t address, uint8_t value)
{
    drive_state *drive = ctx->drive;
    if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
        rotation_rotate_disk(drive);
    }
    switch (address & 0xFF) {
    case 0x02:
        drive->byte_ready_active = value & 0x06;
        rotation_set_speed_zone((value >> 5) & 3u, ctx->index);
        break;
    case 0x03:
        drive->read_write_mode = value;
        rotation_change_mode(ctx->index);
        break;
    case 0x04:
        drive->gcr_write_value = value;
        break;
    case 0x05:
        drive_step_head(static_cast<int8_t>(value), drive);
        break;
    case 0x06:
        drive_set_clock_frequency(value != 0, ctx);
        break;
    case 0x07:
        drive->led_status = value;
        break;
    default:
        break;
    }
}

inline void map_memory(drive_context *ctx, int)
{
    drivecpu_memory *mem = ctx->cpu_memory;
    for (int page = 0x00; page < 0x08; page++) {
        mem->read_table_plain[page] = drive_read_ram;
        mem->store_table_plain[page] = drive_store_ram;
    }
    for (int page = 0x08; page < 0x1C; page++) {
        mem->read_table_plain[page] = read_mirror;
        mem->store_table_plain[page] = store_mirror;
    }
    mem->read_table_plain[0x1C] = read_controller;
    mem->store_table_plain[0x1C] = store_controller;
    for (int page = 0x80; page < 0x100; page++) {
        mem->read_table_plain[page] = drive_read_rom;
    }
}

inline const drive_family &family()
{
    static const drive_family f = [] {
        drive_family m{};
        m.load_roms = load_roms;
        m.check_rom = check_rom;
        m.copy_rom = copy_rom;
        m.read_rom_byte = read_rom_byte;
        m.map_memory = map_memory;
        return m;
    }();
    return f;
}

inline const drive_family &nothing()
{
    static const drive_family f{};
    return f;
}

// The model as the IEC family, and no VIA2 or IEEE family; dos is the
// 32 KB image its ROM load finds (none when empty).
inline void install(std::vector<uint8_t> dos)
{
    state() = {};
    state().dos = std::move(dos);
    drive_models_set_families(&family(), &nothing(), &nothing());
}

inline void uninstall()
{
    drive_models_set_families(nullptr, nullptr, nullptr);
    state() = {};
}

#ifdef TAVO_BINARY_DIR
// A machine fixture whose drives are the model with the test DOS: it stands
// in for the families before the machine registers their keys and sets up
// their chips (so that the machine's shutdown frees what its set-up made),
// and goes again once the machine is gone.
template <class Fixture>
class with_test_dos : public Fixture {
protected:
    void SetUp() override
    {
        install(read_dos());
        Fixture::SetUp();
    }
    void TearDown() override
    {
        Fixture::TearDown();
        uninstall();
    }
};
#endif

}  // namespace drive_model
