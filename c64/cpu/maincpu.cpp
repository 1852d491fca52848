#include "c64/cpu/maincpu.h"

#include <array>
#include <cstdint>

#include "c64/c64.h"
#include "c64/cart/reu.h"
#include "c64/cart/tfe.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/interrupt.h"
#include "core/snapshot.h"
#include "core/traps.h"
#include "services/machine_control.h"
#include "services/monitor.h"

CLOCK maincpu_clk = 0;
int maincpu_rmw_flag = 0;
uint32_t last_opcode_info = 0;
uint16_t maincpu_fetch_window_pc = 0;
cpu_registers maincpu_registers;

namespace {

constexpr std::array<int, 256> make_write_cycles()
{
    std::array<int, 256> t{};
    t[0x00] = 3;
    t[0x20] = 2;
    // ASL ROL LSR ROR DEC INC and the combined opcodes, every memory mode.
    for (int row : {0x00, 0x20, 0x40, 0x60, 0xC0, 0xE0}) {
        for (int col : {0x03, 0x06, 0x07, 0x0E, 0x0F, 0x13, 0x16, 0x17, 0x1B, 0x1E, 0x1F}) {
            t[row + col] = 2;
        }
    }
    for (int op : {0x08, 0x48, 0x81, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8C, 0x8D, 0x8E, 0x8F,
                   0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x99, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F}) {
        t[op] = 1;
    }
    return t;
}
constexpr std::array<int, 256> write_cycles = make_write_cycles();

}  // namespace

const int maincpu_opcode_write_cycles[256] = {
#define W(i) write_cycles[i]
#define W8(i) W(i), W(i + 1), W(i + 2), W(i + 3), W(i + 4), W(i + 5), W(i + 6), W(i + 7)
#define W64(i)                                                                                     \
    W8(i), W8(i + 8), W8(i + 16), W8(i + 24), W8(i + 32), W8(i + 40), W8(i + 48), W8(i + 56)
    W64(0), W64(64), W64(128), W64(192)
#undef W64
#undef W8
#undef W
};

namespace {

// The fetch window: base + PC addresses the opcode while PC < limit.
uint8_t *fetch_base = nullptr;
int fetch_limit = -1;

struct maincpu_bus;
using maincpu_core = cpu6502<maincpu_bus>;

void jam(maincpu_core &cpu, uint8_t opcode);

// The C64 side of the instruction core: data accesses through the current
// page tables, the stack straight in RAM, the vectors through page $FF.
struct maincpu_bus {
    static CLOCK &clk() { return maincpu_clk; }
    static uint8_t read(uint16_t a) { return mem_read_tab_ptr[a >> 8](a); }
    static void write(uint16_t a, uint8_t v) { mem_write_tab_ptr[a >> 8](a, v); }
    static void rmw_write(uint16_t a, uint8_t v)
    {
        maincpu_rmw_flag = 1;
        mem_write_tab_ptr[a >> 8](a, v);
        maincpu_rmw_flag = 0;
    }
    static uint8_t zp_read(uint8_t a) { return mem_zero_page_read(a); }
    static void zp_write(uint8_t a, uint8_t v) { mem_zero_page_store(a, v); }
    static uint8_t stack_read(uint8_t sp) { return mem_ram[0x100 + sp]; }
    static void stack_write(uint8_t sp, uint8_t v) { mem_ram[0x100 + sp] = v; }
    static uint8_t vector_read(uint16_t a) { return mem_read_tab_ptr[0xFF](a); }
    static uint32_t &opcode_info() { return last_opcode_info; }
    static void jumped(uint16_t pc) { maincpu_compute_fetch_window(pc); }
    static void jam(maincpu_core &cpu, uint8_t opcode) { ::jam(cpu, opcode); }
    // The 6510 has no byte-ready line on V.
    static void overflow_read(maincpu_core &) {}
    static void overflow_cleared() {}
};

maincpu_core cpu;
bool window_handed_over = false;
bool power_on_pending = false;

void export_registers() { cpu.get_registers(maincpu_registers); }

void import_registers()
{
    cpu.set_registers(maincpu_registers);
    maincpu_compute_fetch_window(cpu.pc);
}

// RESET as the loop takes it; A, X, Y, SP and P keep their values unless
// a power-on was asked for.
void reset_steps()
{
    if (power_on_pending) {
        power_on_pending = false;
        cpu.a = cpu.x = cpu.y = cpu.sp = cpu.p = 0;
        cpu.n_result = 0;
        cpu.z_result = 1;
    }
    interrupt_status *st = maincpu_int_status;
    interrupt_clear_reset(st);
    const bool monitor = (interrupt_pending(st) & IK_MONITOR) != 0;
    interrupt_status_reset(st);
    if (monitor) {
        interrupt_set_monitor(st);
    }
    maincpu_clk = 6;
    machine_reset_all();
    const uint8_t hi = maincpu_bus::vector_read(0xFFFD);
    const uint8_t lo = maincpu_bus::vector_read(0xFFFC);
    cpu.pc = static_cast<uint16_t>(lo | hi << 8);
    maincpu_compute_fetch_window(cpu.pc);
}

void jam(maincpu_core &core, uint8_t)
{
    export_registers();
    switch (machine_ask_jam_action("   Main CPU: JAM at $%04X   ", core.pc)) {
    case JAM_RESET:
        reset_steps();
        break;
    case JAM_HARD_RESET:
        mem_powerup();
        power_on_pending = true;
        reset_steps();
        break;
    case JAM_MONITOR:
        mon_set_current_space(MON_SPACE_COMPUTER);
        mon_enter();
        import_registers();
        break;
    default:
        // The JAM opcode is met again on the next pass, one cycle later.
        maincpu_clk += 1;
        break;
    }
}

// Stepping over an instruction counts an interrupt entry as one more level.
void note_interrupt_for_stepping()
{
    if (mon_check_mask(MON_SPACE_COMPUTER) & MON_CHECK_STEPPING) {
        mon_step_note_interrupt();
    }
}

void serve_monitor()
{
    mon_set_current_space(MON_SPACE_COMPUTER);
    if (mon_take_register_change(MON_SPACE_COMPUTER)) {
        import_registers();
    }
    const int mask = mon_check_mask(MON_SPACE_COMPUTER);
    if (mask == 0) {
        return;
    }
    export_registers();
    if (mask & MON_CHECK_BREAKPOINTS) {
        // Most passes meet no checkpoint: the registers are reloaded only
        // after a stay or when a checkpoint's command changed them.
        if (mon_check_checkpoints(MON_SPACE_COMPUTER, cpu.pc) == 1) {
            mon_enter();
            import_registers();
        } else if (mon_take_register_change(MON_SPACE_COMPUTER)) {
            import_registers();
        }
    }
    if (mask & MON_CHECK_STEPPING) {
        mon_step_check(cpu.pc);
        import_registers();
    }
    if (mask & MON_CHECK_WATCHPOINTS) {
        mon_watch_check(cpu.pc);
        import_registers();
    }
}

// Everything between two instructions once the pending word is non-zero.
void serve_pending(unsigned pending)
{
    interrupt_status *st = maincpu_int_status;
    const CLOCK delay = (last_opcode_info & OPINFO_DELAYS_INTERRUPT) ? 3 : 2;
    bool took_nmi = false;

    if ((pending & IK_NMI) && maincpu_clk >= st->nmi_clk + delay) {
        note_interrupt_for_stepping();
        st->global_pending_int &= ~IK_NMI;
        if (st->nmi_trap_func != nullptr) {
            st->nmi_trap_func();
        }
        cpu.interrupt(0xFFFA);
        took_nmi = true;
    }
    if (!took_nmi && (pending & IK_IRQ) &&
        (!(cpu.p & P_INTERRUPT) || (last_opcode_info & OPINFO_DISABLES_IRQ)) &&
        maincpu_clk >= st->irq_clk + delay && !(last_opcode_info & OPINFO_ENABLES_IRQ)) {
        note_interrupt_for_stepping();
        cpu.interrupt(0xFFFE);
    }
    if (interrupt_pending(st) & IK_TRAP) {
        export_registers();
        interrupt_run_trap(st, cpu.pc);
        import_registers();
    }
    if (interrupt_pending(st) & IK_RESET) {
        reset_steps();
    }
    if (interrupt_pending(st) & IK_MONITOR) {
        serve_monitor();
    }
    if (interrupt_pending(st) & IK_DMA) {
        export_registers();
        interrupt_clear_dma(st);
        import_registers();
    }
    alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
}

// Opcode $00: a KERNAL trap where the KERNAL is mapped, else BRK.
void trap_or_brk()
{
    if (mem_kernal_mapped_at(cpu.pc)) {
        export_registers();
        maincpu_clk += 7;
        const int result = trap_dispatch(&maincpu_registers.pc);
        if (result == 0) {
            import_registers();
            return;
        }
        maincpu_clk -= 7;
        if (result > 0) {
            // The trap declined: run the instruction it replaced in ROM.
            import_registers();
            const uint8_t op = static_cast<uint8_t>(result);
            last_opcode_info = op;
            if (op != 0x00) {
                cpu.execute(op, static_cast<uint8_t>(result >> 8),
                            static_cast<uint8_t>(result >> 16));
                return;
            }
        }
    }
    export_registers();
    cpu.brk();
}

inline void run_pass()
{
    if (maincpu_clk >= alarm_context_next_pending_clk(maincpu_alarm_context)) {
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
    }
    // With checkpoints set the MONITOR bit stays on: the pass serves it only
    // when the monitor's view says there is something to do at this PC.
    const unsigned pending = interrupt_pending(maincpu_int_status);
    if (pending != 0 && (pending != IK_MONITOR || mon_service_needed(MON_SPACE_COMPUTER, cpu.pc))) {
        serve_pending(pending);
    }

    uint8_t op, o1, o2;
    const uint16_t pc = cpu.pc;
    const bool direct = static_cast<int>(pc) < fetch_limit;
    if (direct) {
        const uint8_t *p = fetch_base + pc;
        op = p[0];
        o1 = p[1];
        o2 = p[2];
    } else {
        op = maincpu_bus::read(pc);
        maincpu_clk += 1;
        o1 = maincpu_bus::read(static_cast<uint16_t>(pc + 1));
        if (cpu6502_fetches_operand2(op)) {
            maincpu_clk += 1;
            o2 = maincpu_bus::read(static_cast<uint16_t>(pc + 2));
            maincpu_clk -= 2;
        } else {
            o2 = 0;
            maincpu_clk -= 1;
        }
    }
    last_opcode_info = op;
    if (op == 0x00) {
        trap_or_brk();
    } else {
        cpu.execute(op, o1, o2);
    }
    // Falling through from $FFFF to $0000 is no jump, and a fetch window only
    // reaches upward from where it was taken: page 0 needs its own (the
    // processor port answers there). Only an instruction fetched through the
    // handlers can reach past $FFFF.
    if (!direct && cpu.pc < pc) {
        maincpu_compute_fetch_window(cpu.pc);
    }
    maincpu_int_status->num_dma_per_opcode = 0;
}

void start_loop()
{
    if (window_handed_over) {
        return;
    }
    window_handed_over = true;
    mem_set_fetch_window_pointers(&fetch_base, &fetch_limit);
}

}  // namespace

void maincpu_compute_fetch_window(uint16_t pc)
{
    maincpu_fetch_window_pc = pc;
    // Before the first reset builds the memory map there are no tables: a
    // stay served ahead of that reset comes back here.
    uint8_t *page_base =
        mem_read_base_tab_ptr != nullptr ? mem_read_base_tab_ptr[pc >> 8] : nullptr;
    if (page_base == nullptr) {
        fetch_base = nullptr;
        fetch_limit = -1;
        return;
    }
    // base + PC must address the page's bytes, so the base is offset by the
    // page's own address (it never points outside the region when indexed
    // with a PC below the limit).
    fetch_base =
        reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(page_base) - (pc & 0xFF00));
    fetch_limit = mem_read_limit_tab_ptr[pc >> 8];
}

void maincpu_interrupt_status_create() { maincpu_int_status = interrupt_status_create(); }

void maincpu_interrupt_status_bind()
{
    interrupt_status_init(maincpu_int_status, &last_opcode_info, &maincpu_clk);
}

void maincpu_shutdown()
{
    if (maincpu_int_status != nullptr) {
        interrupt_status_destroy(maincpu_int_status);
    }
    maincpu_int_status = nullptr;
    power_on_pending = false;
}

void maincpu_power_on() { power_on_pending = true; }

void maincpu_reset()
{
    interrupt_status *st = maincpu_int_status;
    const bool monitor = (interrupt_pending(st) & IK_MONITOR) != 0;
    interrupt_status_reset(st);
    if (monitor) {
        interrupt_set_monitor(st);
    }
    maincpu_clk = 6;
    machine_reset_all();
}

void maincpu_mainloop()
{
    start_loop();
    machine_request_reset(MACHINE_RESET_SOFT);
    for (;;) {
        run_pass();
    }
}

CLOCK maincpu_run_for(CLOCK cycles, bool (*stop)(void *data), void *data)
{
    start_loop();
    CLOCK done = 0;
    while (done < cycles) {
        const CLOCK before = maincpu_clk;
        run_pass();
        // A reset sets the clock back; count what ran from there.
        done += maincpu_clk >= before ? maincpu_clk - before : maincpu_clk;
        if (stop != nullptr) {
            export_registers();
            if (stop(data)) {
                break;
            }
        }
    }
    export_registers();
    return done;
}

void maincpu_take_dma_cycles(CLOCK start, CLOCK n, CLOCK offset)
{
    interrupt_steal_cycles(maincpu_int_status, &maincpu_clk, start, n, offset);
}

namespace {

// The registers as the "MAINCPU" module holds them: N, Z and bit 5 folded
// into the status byte.
struct cpu_fields {
    uint32_t clk = 0;
    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t sp = 0;
    uint16_t pc = 0;
    uint8_t status = 0;
    uint32_t opinfo = 0;
};

// The module's fields in their order, for both directions: clock,
// registers, status, last opcode, interrupt clocks and lines. Older modules
// end before the lines, which the status then recounts.
void module_fields(snapshot_io &io, cpu_fields &f)
{
    io.dword(f.clk).byte(f.a).byte(f.x).byte(f.y).byte(f.sp).word(f.pc).byte(f.status).dword(
        f.opinfo);
    interrupt_snapshot_clocks(maincpu_int_status, io);
    interrupt_snapshot_lines(maincpu_int_status, io);
}

}  // namespace

// Snapshots are taken from traps and the monitor, where the exported record
// is the truth.
int maincpu_snapshot_write_module(snapshot *s)
{
    const cpu_registers &r = maincpu_registers;
    cpu_fields f = {maincpu_clk,
                    r.a,
                    r.x,
                    r.y,
                    r.sp,
                    static_cast<uint16_t>(r.pc),
                    static_cast<uint8_t>(r.p | (r.n & P_SIGN) | P_UNUSED | (r.z == 0 ? P_ZERO : 0)),
                    last_opcode_info};
    auto io = snapshot_io::create(s, "MAINCPU", 1, 1);
    module_fields(io, f);
    return io.close();
}

int maincpu_snapshot_read_module(snapshot *s)
{
    auto io = snapshot_io::open(s, "MAINCPU");
    if (io.missing()) {
        return -1;
    }
    maincpu_rmw_flag = 0;
    cpu_fields f;
    module_fields(io, f);
    if (io.ok()) {
        maincpu_clk = f.clk;
        maincpu_registers = {f.pc,     f.a,
                             f.x,      f.y,
                             f.sp,     static_cast<uint8_t>(f.status & 0x7D),
                             f.status, static_cast<uint8_t>((f.status & P_ZERO) ? 0 : 1)};
        last_opcode_info = f.opinfo;
    }
    return io.close();
}

std::vector<mon_io_area> mem_ioreg_list_get()
{
    std::vector<mon_io_area> list;
    mon_add_io_area(list, "VIC-II", 0xD000, 0xD02E);
    mon_add_io_area(list, "SID", 0xD400, 0xD41F);
    mon_add_io_area(list, "CIA1", 0xDC00, 0xDC0F);
    mon_add_io_area(list, "CIA2", 0xDD00, 0xDD0F);
    if (reu_is_enabled()) {
        mon_add_io_area(list, "REU", 0xDF00, 0xDF0F);
    }
    if (tfe_is_enabled()) {
        mon_add_io_area(list, "TFE", 0xDE00, 0xDE0F);
    }
    return list;
}

void maincpu_monitor_interface_get(mon_interface *iface)
{
    iface->cpu_regs = &maincpu_registers;
    iface->second_regs = nullptr;
    iface->int_status = maincpu_int_status;
    iface->clk = &maincpu_clk;
    iface->current_bank = 0;
    iface->get_bank_list = mem_bank_list;
    iface->get_bank_from_name = mem_bank_from_name;
    iface->read = [](int bank, uint16_t address, void *) { return mem_bank_read(bank, address); };
    iface->peek = [](int bank, uint16_t address, void *) { return mem_bank_peek(bank, address); };
    iface->store = [](int bank, uint16_t address, uint8_t value, void *) {
        mem_bank_write(bank, address, value);
    };
    iface->get_io_areas = [](void *) { return mem_ioreg_list_get(); };
    iface->toggle_watchpoints = [](int on, void *) { mem_toggle_watchpoints(on); };
    iface->pc_changed = nullptr;  // the loop imports a changed PC itself
    iface->get_line_cycle = c64_get_line_cycle;
}
