// What the CPUs and the machine call of the machine-code monitor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The words of the record a CPU gives the monitor, in their order.
enum mon_interface_slot : int {
    MON_REGISTERS,           // the CPU's register record
    MON_UNUSED,              // always 0
    MON_INT_STATUS,          // the CPU's interrupt status
    MON_CLOCK,               // the address of the CPU's clock
    MON_CURRENT_BANK,        // the bank the monitor starts with
    MON_BANK_LIST,           // () -> NULL-terminated bank names
    MON_BANK_FROM_NAME,      // (name) -> bank number, -1 for none
    MON_READ,                // (bank, address) -> byte, with side effects
    MON_PEEK,                // (bank, address) -> byte, without
    MON_STORE,               // (bank, address, byte)
    MON_IO_AREAS,            // () -> the I/O register areas
    MON_TOGGLE_WATCHPOINTS,  // (on)
    MON_PC_CHANGED,          // the hook for a changed PC, if the CPU needs one
    MON_LINE_CYCLE,          // (line, cycle): the raster position
    MON_USER_DATA,           // the monitor's own
    MON_SLOTS
};

// The record a CPU gives the monitor, filled by the CPU but for the last word.
struct mon_interface {
    void *words[MON_SLOTS];
};

void mon_shutdown();

// The monitor's memory space of the computer.
constexpr int MON_SPACE_COMPUTER = 1;
// Bits of a memory space's mask of active checks.
constexpr int MON_CHECK_BREAKPOINTS = 0x01;
constexpr int MON_CHECK_WATCHPOINTS = 0x02;
constexpr int MON_CHECK_STEPPING = 0x04;

// The mask of active checks of a memory space.
int mon_check_mask(int memspace);
// 1 while the memory space's watch-load or watch-store list is not empty.
int mon_has_watch_lists(int memspace);
// The memory space the monitor works on when it is entered from a CPU.
void mon_set_current_space(int memspace);
void mon_step_note_interrupt();
int mon_take_register_change(int memspace);
// 1 when a checkpoint covering the address wants the monitor to stop.
int mon_check_checkpoints(int memspace, uint16_t address);
void mon_enter();
void mon_step_check(uint16_t pc);
void mon_watch_check(uint16_t pc);
void mon_watch_note_load(uint16_t address, int memspace);
void mon_watch_note_store(uint16_t address, int memspace);

// An I/O register area for the monitor's list.
struct mon_io_area {
    std::string name;
    uint16_t start;
    uint16_t end;
};
void mon_add_io_area(std::vector<mon_io_area> &list, const char *name, uint16_t start,
                     uint16_t end);

// Starts the monitor with the interfaces of the computer and of drive units
// 8 to 11 (an entry may be NULL).
void mon_init(mon_interface *computer, mon_interface *const drives[4]);
