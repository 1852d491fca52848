// The cartridge port: the one cartridge in the expansion port (its type,
// image, banked ROM and RAM, GAME and EXROM), the hooks through which the
// memory map reaches it, the claims of the port's four areas by the
// cartridge and the expansions beside it, and the freeze button.
#pragma once

#include <cstdint>

// Cartridge types: CRT hardware numbers 1-20, negative numbers for raw
// images. Type 0 asks for the type in a CRT file's header.
enum : int {
    CARTRIDGE_NONE = -1,
    CARTRIDGE_CRT = 0,
    CARTRIDGE_ACTION_REPLAY = 1,
    CARTRIDGE_KCS_POWER = 2,
    CARTRIDGE_FINAL_V3 = 3,
    CARTRIDGE_TYPE_4 = 4,
    CARTRIDGE_TYPE_5 = 5,
    CARTRIDGE_EXPERT = 6,
    CARTRIDGE_TYPE_7 = 7,
    CARTRIDGE_SUPER_GAMES = 8,
    CARTRIDGE_ATOMIC_POWER = 9,
    CARTRIDGE_EPYX_FASTLOAD = 10,
    CARTRIDGE_WESTERMANN = 11,
    CARTRIDGE_TYPE_12 = 12,
    CARTRIDGE_FINAL_V1 = 13,
    CARTRIDGE_MAGIC_FORMEL = 14,
    CARTRIDGE_TYPE_15 = 15,
    CARTRIDGE_TYPE_16 = 16,
    CARTRIDGE_TYPE_17 = 17,
    CARTRIDGE_ZAXXON = 18,
    CARTRIDGE_TYPE_19 = 19,
    CARTRIDGE_SUPER_SNAPSHOT_V5 = 20,
    CARTRIDGE_GENERIC_16KB = -2,
    CARTRIDGE_GENERIC_8KB = -3,
    CARTRIDGE_SUPER_SNAPSHOT_V4 = -4,
    CARTRIDGE_RETRO_REPLAY = -5,
    CARTRIDGE_ULTIMAX = -6,
    CARTRIDGE_IDE64 = -7,
    CARTRIDGE_IEEE488 = -11,
};

// The claim of one user of the port's areas: I/O-1 ($DE00-$DEFF), I/O-2
// ($DF00-$DFFF), ROML and ROMH.
struct cartridge_export {
    const char *name;  // named in the refusal message
    int io1;
    int io2;
    int roml;
    int romh;
};

// 0, or -1 after the error box "Resource IO1 blocked by %s." (or IO2, ROML,
// ROMH) naming the holder of the first area the claim names.
int cartridge_export_add(const cartridge_export *claim);
// -1 when an area the claim names is not held; else 0 and those areas free.
int cartridge_export_remove(const cartridge_export *claim);
// No user claims any area (the start of the machine's key registration).
void cartridge_export_clear_all();

// The type that selects every hook (-1 none).
int cartridge_get_active_type();
// The attached image's file name; NULL when none.
const char *cartridge_get_file_name();

// Attaches an image of the type (0: a CRT file; 6: the Expert, which needs
// no file). 0 on success and when there is nothing to do (type -1, or no
// name), -1 on failure, which leaves no cartridge.
int cartridge_attach_file(int type, const char *name);
// Always 0.
int cartridge_detach();
// The attached cartridge becomes "CartridgeType" and "CartridgeFile".
void cartridge_make_default();
// The freeze button: an NMI and the freeze configuration of a freezer.
void cartridge_press_freeze();

// The Expert's RAM as a CRT file: -1 unless the Expert is attached.
int cartridge_save_expert(const char *name);

// Life cycle: keys and options (after the IDE64's), the machine init, the
// machine reset, the detach at machine shutdown (which resets nothing).
int cartridge_resources_init();
int cartridge_cmdline_options_init();
void cartridge_resources_shutdown();
void cartridge_init();
void cartridge_reset();
void cartridge_shutdown();
// The power-on configuration of the active type, applied by the memory map
// whenever it builds its tables.
void cartridge_init_config();

// What the VIC-II sees of the port: 1 while the chip's first-phase fetches
// are in Ultimax mode (the flag itself, for the chip to follow), and the
// upper 4 KB of the current ROMH bank, where such fetches above $2FFF of the
// bank land.
int cartridge_video_ultimax();
const int *cartridge_video_ultimax_flag();
uint8_t *cartridge_video_romh_upper();

// Memory hooks: ROML $8000-$9FFF, ROMH $A000-$BFFF (or $E000-$FFFF in
// Ultimax mode), the Ultimax windows, and the pages I/O-1 and I/O-2.
uint8_t cartridge_read_roml(uint16_t address);
void cartridge_store_roml(uint16_t address, uint8_t value);
uint8_t cartridge_read_romh(uint16_t address);
void cartridge_store_romh(uint16_t address, uint8_t value);
uint8_t cartridge_read_ultimax_1000(uint16_t address);
void cartridge_store_ultimax_1000(uint16_t address, uint8_t value);
uint8_t cartridge_read_ultimax_a000(uint16_t address);
void cartridge_store_ultimax_a000(uint16_t address, uint8_t value);
uint8_t cartridge_read_ultimax_c000(uint16_t address);
void cartridge_store_ultimax_c000(uint16_t address, uint8_t value);
uint8_t cartridge_read_ultimax_d000(uint16_t address);
void cartridge_store_ultimax_d000(uint16_t address, uint8_t value);
uint8_t cartridge_read_io1(uint16_t address);
void cartridge_store_io1(uint16_t address, uint8_t value);
uint8_t cartridge_read_io2(uint16_t address);
void cartridge_store_io2(uint16_t address, uint8_t value);
// The first 8 KB of the ROML and ROMH stores, for the monitor's "cart" bank.
uint8_t cartridge_peek_roml(uint16_t address);
uint8_t cartridge_peek_romh(uint16_t address);
