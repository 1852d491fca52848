// The entry points of the cartridge types that the port dispatches to: a
// set-up that fills the bank stores from the attach's work buffer and
// applies the first configuration, the power-on configuration, and the
// reactions to accesses that differ from the port's defaults. A type's own
// state survives a detach; its forget function (run when the port's keys
// are registered) clears it.
#pragma once

#include <cstdint>

// Retro Replay (-5): the model type.
void retroreplay_forget();
void retroreplay_setup(const uint8_t *buffer);
void retroreplay_powerup();
void retroreplay_reset();
int retroreplay_freeze_allowed();
void retroreplay_freeze();
uint8_t retroreplay_io1_read(uint16_t address);
void retroreplay_io1_store(uint16_t address, uint8_t value);
uint8_t retroreplay_io2_read(uint16_t address);
void retroreplay_io2_store(uint16_t address, uint8_t value);
uint8_t retroreplay_roml_read(uint16_t address);
void retroreplay_roml_store(uint16_t address, uint8_t value);

// Action Replay (1) and Atomic Power (9), which reads the Action Replay's
// register flag.
void actionreplay_forget();
void actionreplay_setup(const uint8_t *buffer);
void actionreplay_powerup();
void actionreplay_reset();
void actionreplay_freeze();
void actionreplay_io1_store(uint16_t address, uint8_t value);
uint8_t actionreplay_io2_read(uint16_t address);
void actionreplay_io2_store(uint16_t address, uint8_t value);
void atomicpower_powerup();
void atomicpower_io1_store(uint16_t address, uint8_t value);
uint8_t atomicpower_io2_read(uint16_t address);
void atomicpower_io2_store(uint16_t address, uint8_t value);
uint8_t atomicpower_romh_read(uint16_t address);
uint8_t atomicpower_ultimax_a000_read(uint16_t address);
void atomicpower_ultimax_a000_store(uint16_t address, uint8_t value);

// Super Snapshot V4 (-4) and V5 (20).
void supersnapshot_forget();
void supersnapshot4_setup(const uint8_t *buffer);
void supersnapshot4_powerup();
uint8_t supersnapshot4_io1_read(uint16_t address);
void supersnapshot4_io1_store(uint16_t address, uint8_t value);
uint8_t supersnapshot4_io2_read(uint16_t address);
void supersnapshot4_io2_store(uint16_t address, uint8_t value);
void supersnapshot5_setup(const uint8_t *buffer);
void supersnapshot5_powerup();
uint8_t supersnapshot5_io1_read(uint16_t address);
void supersnapshot5_io1_store(uint16_t address, uint8_t value);
uint8_t supersnapshot5_roml_read(uint16_t address);
void supersnapshot5_roml_store(uint16_t address, uint8_t value);

// Final V3 (3) and Final V1 (13), which sets up as the generic 16 KB image.
void final3_setup(const uint8_t *buffer);
uint8_t final3_io1_read(uint16_t address);
uint8_t final3_io2_read(uint16_t address);
void final3_io2_store(uint16_t address, uint8_t value);
uint8_t final1_io1_read(uint16_t address);
void final1_io1_store(uint16_t address, uint8_t value);
uint8_t final1_io2_read(uint16_t address);
void final1_io2_store(uint16_t address, uint8_t value);

// KCS Power (2) and type 4, which shares its claim and sets up as the
// generic 16 KB image.
void kcspower_setup(const uint8_t *buffer);
uint8_t kcspower_io1_read(uint16_t address);
void kcspower_io1_store(uint16_t address, uint8_t value);
uint8_t kcspower_io2_read(uint16_t address);
void kcspower_io2_store(uint16_t address, uint8_t value);
uint8_t type4_io1_read(uint16_t address);
void type4_io1_store(uint16_t address, uint8_t value);

// Expert (6): 8 KB of RAM in place of ROM, switched by "CartridgeMode".
void expert_forget();
void expert_setup(const uint8_t *buffer);
void expert_powerup();
void expert_detach();
void expert_mode_changed(int mode);
uint8_t expert_io1_read(uint16_t address);
void expert_io1_store(uint16_t address, uint8_t value);
uint8_t expert_rom_read(uint16_t address);
void expert_roml_store(uint16_t address, uint8_t value);

// Magic Formel (14).
void magicformel_forget();
void magicformel_setup(const uint8_t *buffer);
void magicformel_powerup();
uint8_t magicformel_io1_read(uint16_t address);
void magicformel_io1_store(uint16_t address, uint8_t value);
uint8_t magicformel_io2_read(uint16_t address);
void magicformel_io2_store(uint16_t address, uint8_t value);
void magicformel_romh_store(uint16_t address, uint8_t value);
void magicformel_ultimax_d000_store(uint16_t address, uint8_t value);

// Bank-switched ROM cartridges: types 5, 7, 15 and 17 (which set up as
// type 5), 19, and the Super Games (8).
void type5_setup(const uint8_t *buffer);
void type5_powerup();
void type5_io1_store(uint16_t address, uint8_t value);
uint8_t type5_romh_read(uint16_t address);
void type7_powerup();
void type7_io1_store(uint16_t address, uint8_t value);
void supergames_setup(const uint8_t *buffer);
void supergames_io2_store(uint16_t address, uint8_t value);
void type15_powerup();
uint8_t type15_io1_read(uint16_t address);
void type15_io1_store(uint16_t address, uint8_t value);
void type17_powerup();
uint8_t type17_io1_read(uint16_t address);
void type19_setup(const uint8_t *buffer);
void type19_powerup();
void type19_io1_store(uint16_t address, uint8_t value);

// Small ROM cartridges: the generic 8 KB (also Epyx Fastload, type 12 and
// the IEEE-488 interface's ROM), 16 KB (also types 4, 11, 13 and 16) and
// Ultimax images; Epyx Fastload (10), types 11, 12 and 16, Zaxxon (18).
void generic8_setup(const uint8_t *buffer);
void generic16_setup(const uint8_t *buffer);
void ultimax_setup(const uint8_t *buffer);
uint8_t epyx_io2_read(uint16_t address);
uint8_t type11_io2_read(uint16_t address);
uint8_t type12_io2_read(uint16_t address);
uint8_t type16_io1_read(uint16_t address);
void type16_io1_store(uint16_t address, uint8_t value);
uint8_t type16_io2_read(uint16_t address);
void type16_io2_store(uint16_t address, uint8_t value);
void zaxxon_setup(const uint8_t *buffer);
uint8_t zaxxon_roml_read(uint16_t address);
