// The monitor's side of the window's views: disassembly lines, breakpoint
// states and operations by address, and the register lists.
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_disassemble.h"
#include "monitor/monitor.h"
#include "services/monitor.h"
#include "services/monview.h"

namespace {

// These wrappers fit the monitor's functions to the slots of the view table. The monitor's state
// is global, so the last parameter stays unnamed and unused.
std::string disassemble(int memspace, uint16_t address, unsigned int *length, int *label_shown,
                        void *)
{
    return mon_disassemble_to_string_ex(memspace, address, true, length, label_shown);
}
int breakpoint_state(int memspace, uint16_t address, void *)
{
    return mon_breakpoint_state_at(mon_new_addr(memspace, address));
}
// Needs a selected CPU type whose get_register is filled; the slot is called without a test. The 3
// is MON_REG_PC.
uint16_t pc(int memspace, void *) { return uint16_t(mon_current_cpu().get_register(memspace, 3)); }
void set_break(int memspace, uint16_t address, void *)
{
    mon_breakpoint_set_at(mon_new_addr(memspace, address));
}
void clear_break(int memspace, uint16_t address, void *)
{
    mon_breakpoint_unset_at(mon_new_addr(memspace, address));
}
void enable_break(int memspace, uint16_t address, void *)
{
    mon_breakpoint_enable_at(mon_new_addr(memspace, address));
}
void disable_break(int memspace, uint16_t address, void *)
{
    mon_breakpoint_disable_at(mon_new_addr(memspace, address));
}

// The entries are positional and must follow the field order of the struct. The four breakpoint
// operations share one signature, so swapping two of them would still compile.
const mon_view_source monitor_source = {
    disassemble, breakpoint_state, pc, set_break, clear_break, enable_break, disable_break, nullptr,
};

}  // namespace

const mon_view_source *mon_view_monitor_source() { return &monitor_source; }

std::vector<mon_register_entry> mon_get_register_list(int memspace)
{
    mon_cpu_type &cpu = mon_current_cpu();
    // The slot is also null while no CPU type is selected, as before mon_init; the list is empty
    // then.
    if (cpu.get_register_list == nullptr) {
        return {};
    }
    return cpu.get_register_list(memspace);
}
