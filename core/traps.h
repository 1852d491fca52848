// ROM traps: the first byte of a ROM routine is replaced by the opcode $00,
// so the main CPU, on reaching it, runs a host function in place of the
// routine. The key "VirtualDevices" switches the mechanism.
#pragma once

#include <cstdint>

// A static row owned by the module that installs it; never copied.
struct trap_definition {
    const char *name;
    uint16_t address;         // where the trap opcode goes
    uint16_t resume_address;  // where the CPU goes on after a served call
    uint8_t check[3];         // the ROM bytes at address .. address + 2
    // Reads and writes the exported CPU registers itself; 1 served, 0 to let
    // the ROM's own instruction run.
    int (*func)();
    uint8_t (*readfunc)(uint16_t address);
    void (*storefunc)(uint16_t address, uint8_t value);
};

int trap_register_resources();
int trap_register_options();
// Opens the log channel "Traps".
void trap_table_init();
void trap_table_shutdown();

// Lists the row and, when traps are enabled and the ROM holds the check
// bytes, patches it. Always 0.
int trap_install(const trap_definition *t);
// Unlists the newest row with the same address and restores the ROM byte:
// 0, or -1 when no row has that address.
int trap_uninstall(const trap_definition *t);

// Called by the main CPU on the opcode $00 with its exported program counter
// (after adding the 7 cycles of the trap): -1 no trap here (the CPU runs a
// BRK); 0 served (pc is now the resume address); otherwise the three
// replaced ROM bytes packed as b0 | b1 << 8 | b2 << 16, which the CPU
// executes as the ROM's own instruction, taking the 7 cycles back.
int trap_dispatch(uint32_t *pc);
