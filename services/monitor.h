// What the CPUs, the machine and the hosts call of the machine-code monitor,
// and the records by which each CPU offers itself to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

struct cpu_registers;
struct interrupt_status;

// The monitor's memory spaces: the computer and the four drive units.
constexpr int MON_SPACE_DEFAULT = 0;
constexpr int MON_SPACE_COMPUTER = 1;
constexpr int MON_SPACE_DISK8 = 2;
constexpr int MON_SPACE_DISK9 = 3;
constexpr int MON_SPACE_DISK10 = 4;
constexpr int MON_SPACE_DISK11 = 5;
// Marks an address given without a memory space.
constexpr int MON_SPACE_NONE = 6;
constexpr int MON_SPACE_LAST_CPU = MON_SPACE_DISK11;

// Bits of a memory space's mask of active checks.
constexpr int MON_CHECK_BREAKPOINTS = 0x01;
constexpr int MON_CHECK_WATCHPOINTS = 0x02;
constexpr int MON_CHECK_STEPPING = 0x04;

// An I/O register area of a CPU's memory, for the monitor's list; `more`
// is set on every entry but the last.
struct mon_io_area {
    std::string name;
    uint16_t start;
    uint16_t end;
    int more;
};
// Appends an area, marking the one before it as followed.
void mon_add_io_area(std::vector<mon_io_area> &list, const char *name, uint16_t start,
                     uint16_t end);

// What a CPU gives the monitor, filled by its owner. The operations get the
// owner's context back; a bank list or raster query may be missing.
struct mon_interface {
    cpu_registers *cpu_regs;
    void *second_regs;  // always empty
    interrupt_status *int_status;
    CLOCK *clk;
    int current_bank;
    const char **(*get_bank_list)();              // NULL-terminated names
    int (*get_bank_from_name)(const char *name);  // negative when unknown
    uint8_t (*read)(int bank, uint16_t address, void *context);
    uint8_t (*peek)(int bank, uint16_t address, void *context);  // without side effects
    void (*store)(int bank, uint16_t address, uint8_t value, void *context);
    std::vector<mon_io_area> (*get_io_areas)(void *context);
    // Switches the CPU's memory access to the variant that reports loads and
    // stores to the monitor, or back.
    void (*toggle_watchpoints)(int on, void *context);
    // The monitor wrote the PC: the CPU re-reads its instruction pointer.
    void (*pc_changed)(void *context);
    void (*get_line_cycle)(unsigned int *line, int *cycle);
    void *context;
};
mon_interface *mon_interface_new();
void mon_interface_free(mon_interface *iface);

// A register as the register pane shows it; flag 1 shows single bits.
struct mon_register_entry {
    std::string name;
    unsigned int value;
    int bits;
    int flags;
};
struct mon_opcode_info {
    const char *mnemonic;
    int mode;
};

// A CPU type: its instruction tables, its assembler and its registers.
// Register ids: 0 A, 1 X, 2 Y, 3 PC, 4 SP, 5 status byte.
struct mon_cpu_type {
    int cpu_type;  // 0: 6502
    int (*mode_size)(int mode);
    mon_opcode_info (*opcode_info)(uint8_t opcode);
    int (*assemble)(const char *mnemonic, int operand);
    unsigned int (*get_register)(int memspace, int id);
    int (*set_register)(int memspace, int id, unsigned int value);  // 0, or -1
    void (*print_registers)(int memspace);
    std::vector<mon_register_entry> (*get_register_list)(int memspace);
    void (*set_register_list)(const std::vector<mon_register_entry> &list, int memspace);
};
constexpr int MON_CPU_6502 = 0;
// The registers of the memory space's CPU as the current CPU type lists them.
std::vector<mon_register_entry> mon_get_register_list(int memspace);
constexpr int MON_CPU_Z80 = 1;
void mon_define_cpu_6502(mon_cpu_type *type);

// Sets the monitor up with the interfaces of the computer and of drive units
// 8 to 11 (an entry may be NULL) and the NULL-terminated list of CPU types,
// whose first becomes current. The records are the callers'; the list is
// copied.
void mon_init(mon_interface *computer, mon_interface *const drives[4],
              mon_cpu_type *const *cpu_types);
void mon_shutdown();

// The command line posted for the monitor's next read (menu commands).
std::optional<std::string> &mon_posted_line();

// A stay in the monitor: commands are read and run until one resumes the
// machine (the function returns) or quits (the program ends with status 0).
void mon_enter();
// Queues a stay as a main CPU trap, run between two instructions.
void mon_request_entry();
// Ends the current listing at its next line (SIGINT, a failing console).
void mon_stop_output();

// The hooks of a CPU's MONITOR service. The CPU names its memory space
// first; it reloads its registers when the monitor changed them.
void mon_set_current_space(int memspace);
int mon_take_register_change(int memspace);
// The mask of active checks of a memory space.
int mon_check_mask(int memspace);
// 1 when a checkpoint covering the address wants the monitor to stop.
int mon_check_checkpoints(int memspace, uint16_t address);
void mon_step_check(uint16_t pc);
void mon_watch_check(uint16_t pc);
void mon_step_note_interrupt();
// 1 while the memory space's watch-load or watch-store list is not empty.
int mon_has_watch_lists(int memspace);
void mon_watch_note_load(uint16_t address, int memspace);
void mon_watch_note_store(uint16_t address, int memspace);

// What the CPUs read before calling the monitor, so that an instruction or
// access no check is about costs no call; kept by the monitor alone. Per
// memory space: its mask of active checks, a register change waiting to be
// taken, and one bit per address that an entry of the breakpoint list
// covers or a load or store watchpoint watches.
struct mon_cpu_view {
    int check_mask;
    int register_changed;
    uint8_t breaks[65536 / 8];
    uint8_t loads[65536 / 8];
    uint8_t stores[65536 / 8];
};
extern mon_cpu_view mon_cpu_views[MON_SPACE_LAST_CPU + 1];
// Bit 0: watch-load notes wait for the next watch check; bit 1: store notes.
extern int mon_watch_notes_waiting;

inline bool mon_address_marked(const uint8_t *map, uint16_t address)
{
    return ((map[address >> 3] >> (address & 7)) & 1) != 0;
}

// False when the memory space's MONITOR service has nothing to do before
// the instruction at PC: no register change, no stepping, no breakpoint
// there, no watch note waiting. The CPU then skips the service.
inline bool mon_service_needed(int memspace, uint16_t pc)
{
    const mon_cpu_view &view = mon_cpu_views[memspace];
    if (view.register_changed != 0 || (view.check_mask & MON_CHECK_STEPPING) != 0) {
        return true;
    }
    if ((view.check_mask & MON_CHECK_BREAKPOINTS) != 0 && mon_address_marked(view.breaks, pc)) {
        return true;
    }
    return (view.check_mask & MON_CHECK_WATCHPOINTS) != 0 && mon_watch_notes_waiting != 0;
}

// The watch handlers' notes, made only for watched addresses.
inline void mon_watch_load(uint16_t address, int memspace)
{
    if (mon_address_marked(mon_cpu_views[memspace].loads, address)) {
        mon_watch_note_load(address, memspace);
    }
}
inline void mon_watch_store(uint16_t address, int memspace)
{
    if (mon_address_marked(mon_cpu_views[memspace].stores, address)) {
        mon_watch_note_store(address, memspace);
    }
}
