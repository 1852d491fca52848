// Stepping. The CPU that entered the monitor runs on with the stepping bit
// of its check mask set; before each of its instructions the step check
// counts down, in next mode only at the level the stepping started on.
#include "monitor/mon_step.h"

namespace {

constexpr uint8_t OP_JSR = 0x20;
constexpr uint8_t OP_RTI = 0x40;
constexpr uint8_t OP_RTS = 0x60;

struct step_state {
    int instruction_count = 0;
    // Subroutines and interrupts entered while stepping over them.
    int return_level = 0;
    bool next_mode = false;
};
step_state st;

uint8_t opcode_at_pc(int memspace)
{
    const mon_cpu_type &cpu = mon_current_cpu();
    if (cpu.get_register == nullptr) {
        return 0;
    }
    return mon_get_mem_val(memspace, static_cast<uint16_t>(cpu.get_register(memspace, 3)));
}

void start(int count, int level, bool next_mode)
{
    st.instruction_count = count;
    st.return_level = level;
    st.next_mode = next_mode;
    mon_change_check_mask(mon_caller_space(), MON_CHECK_STEPPING, true);
    mon_set_exit_request(1);
}

}  // namespace

void mon_instructions_step(int count)
{
    if (count >= 1) {
        mon_out("Stepping through the next %d instruction(s).\n", count);
    } else {
        count = 1;
    }
    start(count, 0, false);
    if (count == 1) {
        mon_keep_window();
    }
}

void mon_instructions_next(int count)
{
    if (count >= 1) {
        mon_out("Nexting through the next %d instruction(s).\n", count);
    } else {
        count = 1;
    }
    start(count, opcode_at_pc(mon_caller_space()) == OP_JSR ? 1 : 0, true);
    if (count == 1) {
        mon_keep_window();
    }
}

void mon_instruction_return()
{
    const uint8_t opcode = opcode_at_pc(mon_caller_space());
    start(1, opcode == OP_RTS ? 0 : opcode == OP_JSR ? 2 : 1, true);
}

void mon_stack_up(int count) { mon_out("Going up %d stack frame(s).\n", count >= 0 ? count : 1); }

void mon_stack_down(int count)
{
    mon_out("Going down %d stack frame(s).\n", count >= 0 ? count : 1);
}

void mon_jump(mon_address address)
{
    mon_evaluate_default_space(&address);
    const mon_cpu_type &cpu = mon_current_cpu();
    if (cpu.set_register != nullptr) {
        cpu.set_register(mon_addr_memspace(address), 3, mon_addr_location(address));
    }
    mon_set_exit_request(1);
}

void mon_step_check(uint16_t)
{
    const int memspace = mon_caller_space();
    // The pass a stay ended in sees the instruction before it runs; it is
    // counted from the next pass on.
    if (st.instruction_count == 0 || mon_stay_ended_this_pass(memspace)) {
        return;
    }
    if (st.return_level == 0) {
        st.instruction_count--;
    }
    if (st.next_mode) {
        const uint8_t opcode = opcode_at_pc(memspace);
        if (opcode == OP_JSR) {
            st.return_level++;
        } else if (opcode == OP_RTS || opcode == OP_RTI) {
            if (--st.return_level < 0) {
                st.return_level = 0;
                st.instruction_count = 0;
            }
        }
    }
    if (st.instruction_count != 0) {
        return;
    }
    mon_change_check_mask(memspace, MON_CHECK_STEPPING, false);
    mon_set_disassemble_on_entry();
    mon_enter();
}

void mon_step_note_interrupt()
{
    if (st.instruction_count != 0 && st.next_mode) {
        st.return_level++;
    }
}

void mon_step_reset() { st = {}; }
