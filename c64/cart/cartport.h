// What the cartridge types share with the port: the bank stores and the
// banks in force, the configuration byte, the freeze NMI, and the entry
// points of each type that the port's hooks dispatch to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "c64/cart/cartridge.h"
#include "c64/memory.h"

// The attach's work buffer, which a loader fills for the type's set-up.
constexpr size_t CART_BUFFER_SIZE = 0x88000;
constexpr size_t CART_ROML_SIZE = 0x80000;  // 64 banks of 8 KB
constexpr size_t CART_ROMH_SIZE = 0x20000;  // 16 banks of 8 KB
constexpr int CART_BANK_SIZE = 0x2000;

struct cartridge_banks {
    uint8_t roml[CART_ROML_SIZE];
    uint8_t romh[CART_ROMH_SIZE];
    int roml_bank;
    int romh_bank;
    int ram_enabled;
};
extern cartridge_banks cart_banks;

// Bank n's byte at offset o (the offset within the 8 KB bank).
inline uint8_t &cart_rom(int bank, unsigned offset)
{
    return cart_banks.roml[static_cast<size_t>(bank & 63) * CART_BANK_SIZE + (offset & 0x1FFF)];
}
inline uint8_t &cart_romh(int bank, unsigned offset)
{
    return cart_banks.romh[static_cast<size_t>(bank & 15) * CART_BANK_SIZE + (offset & 0x1FFF)];
}
// The cartridge's 32 KB of RAM.
inline uint8_t &cart_ram(unsigned offset) { return mem_cartridge_ram[offset & 0x7FFF]; }
inline unsigned off13(uint16_t address) { return address & 0x1FFFu; }
inline unsigned low_byte(uint16_t address) { return address & 0xFFu; }
// An unconnected read: the byte the VIC-II fetched in the first phase.
uint8_t cart_open_bus(uint16_t address);

// The configuration byte: bits 1-0 the mode (00 8 KB, 01 16 KB, 10 off,
// 11 Ultimax), bits 4-3 both banks, bit 5 RAM, bit 6 releases the freeze
// NMI. The phi2 byte is the CPU's view, the phi1 byte only the VIC-II's. A
// store (write flag 1) lets the VIC-II run up to the store's write cycle
// first, anything else up to now.
void cartridge_apply_config(uint8_t phi1, uint8_t phi2, int write_flag);
inline void cart_config(uint8_t mode) { cartridge_apply_config(mode, mode, 0); }
inline void cart_config_write(uint8_t mode) { cartridge_apply_config(mode, mode, 1); }
// The port's four modes as configuration bytes.
constexpr uint8_t CART_MODE_8KB = 0x00;
constexpr uint8_t CART_MODE_16KB = 0x01;
constexpr uint8_t CART_MODE_OFF = 0x02;
constexpr uint8_t CART_MODE_ULTIMAX = 0x03;
// GAME and EXROM pulled (1) or released by a store, without the banks and
// the RAM.
void cartridge_set_lines(int game, int exrom);
// 1 while the CPU sees the cartridge in Ultimax mode.
int cartridge_ultimax_phi2();
void cartridge_set_roml_bank(int bank);
void cartridge_set_romh_bank(int bank);
// The NMI source "Cartridge", raised and dropped at the current clock.
void cartridge_trigger_nmi();
void cartridge_release_freeze();
// The "CartridgeMode" value (the Expert's switch), and a change of it by a
// loader.
int cartridge_mode();
void cartridge_set_mode_key(int mode);
// A loader's claim, which the detach releases: 0 or -1 (refused).
int cartridge_claim(const cartridge_export *claim);
// The hardware type of the CRT header read last.
void cartridge_set_crt_type(int type);
// A setter of a key of the port's pending-change mask (the IDE64's
// "IDE64Config" bit 16 and "IDE64Image" bit 32) toggles its bit; until the
// machine init the mask reaching 0 attaches the configured cartridge.
void cartridge_key_toggled(int bit);

// The claims of the types.
extern const cartridge_export cart_claim_retro_replay;
extern const cartridge_export cart_claim_expert;
extern const cartridge_export cart_claim_super_snapshot_v4;
extern const cartridge_export cart_claim_super_snapshot_v5;
extern const cartridge_export cart_claim_action_replay;
extern const cartridge_export cart_claim_action_power;
extern const cartridge_export cart_claim_generic_8kb;
extern const cartridge_export cart_claim_generic_16kb;
extern const cartridge_export cart_claim_ultimax;
extern const cartridge_export cart_claim_ultimax_with_roml;
extern const cartridge_export cart_claim_final_v1;
extern const cartridge_export cart_claim_final_v3;
extern const cartridge_export cart_claim_kcs_power;
extern const cartridge_export cart_claim_zaxxon;
extern const cartridge_export cart_claim_super_games;
extern const cartridge_export cart_claim_magic_formel;
extern const cartridge_export cart_claim_epyx_fastload;
