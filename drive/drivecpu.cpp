/*
 * Runs the 6502 of a drive unit lazily, behind the main CPU, until it matches a given main clock.
 * drivecpu_catch_up cuts the missing main cycles into chunks, turns each into a stop clock through
 * the cycle tables and repeats run_pass, which fires due alarms, serves interrupts and executes
 * one instruction. Opcodes come through the unit's page tables or through a fetch window, which
 * must be recomputed when PC jumps or the mapping changes. The monitor and the snapshots work on
 * an exported copy of the registers. A unit needs drivecpu_setup first, then drivecpu_early_init,
 * then the clock overflow callback.
 */
#include "drive/drivecpu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "c64/cpu/cpu6502core.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivemem.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"
#include "drive/drivesettings.h"
#include "drive/rotation.h"
#include "services/drive.h"
#include "services/iecbus.h"
#include "services/machine_control.h"
#include "services/monitor.h"

// drivecpu_build_cycle_tables multiplies this into each unit's tables, so a new value has no
// effect on a unit until its tables are rebuilt.
uint32_t drive_sync_factor = 0;

namespace {

constexpr int FIRST_UNIT = 8;
// A unit further behind than this is not caught up cycle by cycle ...
constexpr CLOCK SKIP_GAP = 16777215;
// ... once it has run past its start-up.
constexpr CLOCK SKIP_MIN_DRIVE_CLOCK = 934639;
// The unit's clock once serve_reset has taken a RESET; drivecpu_reset itself starts from 0.
constexpr CLOCK RESET_CLOCK = 6;
constexpr uint16_t JAM_RESUME = 0xEAA0;

struct drive_bus;
using drive_core = cpu6502<drive_bus>;

// The drive side of the instruction core: every access through the unit's
// active page tables, the stack straight in its stack page, the vectors
// through page $FF, V tied to the byte-ready latch.
struct drive_bus {
    drive_context *ctx = nullptr;
    drivecpu_state *cpu = nullptr;
    drivecpu_memory *mem = nullptr;
    drive_state *drive = nullptr;

    // A reference to the unit's own clock, so cycles the core adds are seen at once by the alarms
    // and by the chunk loop.
    CLOCK &clk() { return *ctx->clock; }
    uint8_t read(uint16_t a) { return mem->read_table[a >> 8](ctx, a); }
    void write(uint16_t a, uint8_t v) { mem->store_table[a >> 8](ctx, a, v); }
    // The extra store of a read-modify-write instruction reaches the handler like any other store.
    void rmw_write(uint16_t a, uint8_t v) { write(a, v); }
    uint8_t zp_read(uint8_t a) { return mem->read_table[0](ctx, a); }
    void zp_write(uint8_t a, uint8_t v) { mem->store_table[0](ctx, a, v); }
    // The stack bypasses the page tables, so pushes and pulls never reach the watch handlers, even
    // when those tables are active.
    uint8_t stack_read(uint8_t sp) { return cpu->stack_page[sp]; }
    void stack_write(uint8_t sp, uint8_t v) { cpu->stack_page[sp] = v; }
    uint8_t vector_read(uint16_t a) { return mem->read_table[0xFF](ctx, a); }
    uint32_t &opcode_info() { return cpu->last_opcode_info; }
    void jumped(uint16_t pc);
    void jam(drive_core &core, uint8_t opcode);
    // V is not kept current while the disk turns. It is brought in here, when the core needs the
    // flag, by setting it from the latch; a clear latch leaves the V already in P alone.
    void overflow_read(drive_core &core)
    {
        // A latch already set stays set whatever the disk did since: the
        // rotation catches up at the next look that can change it.
        if (!drive->byte_ready_edge && drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
            rotation_rotate_disk(drive);
        }
        if (drive->byte_ready_edge) {
            core.p |= P_OVERFLOW;
        }
    }
    // The disk is turned up to the present before the latch is cleared. Otherwise a byte completed
    // before this point would set the latch at the next look and V would come back.
    void overflow_cleared()
    {
        if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
            rotation_rotate_disk(drive);
        }
        drive->byte_ready_edge = 0;
    }
};

}  // namespace

// Wraps the core so that the header can hold a pointer to it without knowing its type. It is made
// with new and must go with delete, unlike the zero-allocated state around it.
struct drivecpu_core {
    drive_core cpu;
};

namespace {

// The fetch window serves only pages whose read handler is the ROM copy or
// drive RAM at the address itself; it ends where such a run of pages ends.
void compute_fetch_window(drive_context *ctx, uint16_t pc)
{
    drivecpu_state *cpu = ctx->cpu;
    const drive_state *drive = ctx->drive;
    const drivecpu_memory *mem = ctx->cpu_memory;
    // Starting with no window means that each early return below leaves the slow path in force.
    cpu->fetch_base = nullptr;
    cpu->fetch_limit = -1;
    if (drive->type == DRIVE_TYPE_1001) {
        return;
    }
    drive_read_func handler;
    uint8_t *base;
    int end_page;
    // PC picks the candidate memory and the handler its pages must have; the table test below then
    // decides whether they are really mapped that way.
    if (pc <= 0x1FFF) {
        handler = drive_read_ram;
        base = mem == nullptr ? nullptr : ctx->cpu_memory->ram;
        end_page = 0x08;
    } else if (drive->rom_start != 0 && pc >= drive->rom_start) {
        handler = drive_read_rom;
        // The ROM copy is addressed by PC itself: PC $C000 lands on rom + $4000.
        base = ctx->drive->rom - 0x8000;
        end_page = 0x100;
    } else {
        return;
    }
    int page = pc >> 8;
    if (page >= end_page) {
        return;
    }
    // Stops at the first page with another handler. While the watch tables are active no page
    // matches, so fetches go through the handlers and are seen.
    while (page < end_page && mem->read_table[page] == handler) {
        page++;
    }
    if (page == (pc >> 8)) {
        return;
    }
    cpu->fetch_base = base;
    // Leaves room for an opcode and two operands. With RAM up to page 7 the limit is $07FD, so the
    // last direct PC is $07FC and its bytes end at $07FE. Only this upper end is tested on a
    // fetch: a jump from ROM down to RAM would pass the test with the ROM base, which is why a
    // jump must recompute the window.
    cpu->fetch_limit = page * 0x100 - 3;
}

void drive_bus::jumped(uint16_t pc) { compute_fetch_window(ctx, pc); }

void drive_bus::jam(drive_core &core, uint8_t) { drivecpu_jam(ctx); }

// N and Z travel as result bytes: bit 7 of n is the N flag, and Z is set when z is 0. The exported
// p therefore does not give these two flags by itself.
void export_registers(drive_context *ctx)
{
    const drive_core &core = ctx->cpu->core->cpu;
    cpu_registers &r = ctx->cpu->registers;
    r.pc = core.pc;
    r.a = core.a;
    r.x = core.x;
    r.y = core.y;
    r.sp = core.sp;
    r.p = core.p;
    r.n = core.n_result;
    r.z = core.z_result;
}

// The counterpart of export_registers. PC may have changed by any distance, so the fetch window is
// computed anew.
void import_registers(drive_context *ctx)
{
    drive_core &core = ctx->cpu->core->cpu;
    const cpu_registers &r = ctx->cpu->registers;
    core.pc = static_cast<uint16_t>(r.pc);
    core.a = r.a;
    core.x = r.x;
    core.y = r.y;
    core.sp = r.sp;
    core.p = r.p;
    core.n_result = r.n;
    core.z_result = r.z;
    compute_fetch_window(ctx, core.pc);
}

// The status reset that keeps a pending monitor request.
void reset_status(interrupt_status *st)
{
    // Sampled before the reset, which would drop the request.
    const bool monitor = (interrupt_pending(st) & IK_MONITOR) != 0;
    interrupt_status_reset(st);
    if (monitor) {
        interrupt_set_monitor(st);
    }
}

// RESET as the loop takes it. The chunk keeps its length: its stop clock
// moves with the clock, so a reset in mid-run runs only the cycles left.
void serve_reset(drive_context *ctx)
{
    drivecpu_state *cpu = ctx->cpu;
    drive_core &core = cpu->core->cpu;
    interrupt_clear_reset(cpu->int_status);
    log_print_message(ctx->drive->log, "RESET.");
    reset_status(cpu->int_status);
    // At clock 5000 with a stop clock of 5100, 100 cycles are left, so the chunk goes on from 6 to
    // 106. When the stop clock is already reached, left is 0 and the chunk ends. It must be worked
    // out before the clock is overwritten.
    const CLOCK left = cpu->stop_clock > *ctx->clock ? cpu->stop_clock - *ctx->clock : 0;
    *ctx->clock = RESET_CLOCK;
    cpu->stop_clock = RESET_CLOCK + left;
    rotation_reset(ctx->drive);
    drive_models_reset(ctx);
    // The vector is read after the models' reset, so it comes from the page tables as that reset
    // leaves them.
    const uint8_t hi = core.bus.vector_read(0xFFFD);
    const uint8_t lo = core.bus.vector_read(0xFFFC);
    core.pc = static_cast<uint16_t>(lo | hi << 8);
    compute_fetch_window(ctx, core.pc);
}

// Changes the monitor has made are taken in first, so that the export below does not overwrite
// them. After each check the registers are imported again, because the user may have edited them
// while the monitor was open.
void serve_monitor(drive_context *ctx)
{
    const int space = ctx->cpu->memspace;
    drive_core &core = ctx->cpu->core->cpu;
    mon_set_current_space(space);
    if (mon_take_register_change(space)) {
        import_registers(ctx);
    }
    const int mask = mon_check_mask(space);
    if (mask == 0) {
        return;
    }
    export_registers(ctx);
    if (mask & MON_CHECK_BREAKPOINTS) {
        if (mon_check_checkpoints(space, core.pc) == 1) {
            mon_enter();
        }
        import_registers(ctx);
    }
    if (mask & MON_CHECK_STEPPING) {
        mon_step_check(core.pc);
        import_registers(ctx);
    }
    if (mask & MON_CHECK_WATCHPOINTS) {
        mon_watch_check(core.pc);
        import_registers(ctx);
    }
}

// Called before the interrupt sequence, so that the monitor's step logic learns that the coming
// jump is an interrupt and not the program's own.
void note_interrupt_for_stepping(drive_context *ctx)
{
    if (mon_check_mask(ctx->cpu->memspace) & MON_CHECK_STEPPING) {
        mon_step_note_interrupt();
    }
}

// Serves what is pending in a fixed order before the next instruction. NMI and IRQ are judged by
// the bits passed in; the later tests read the status again, since a step before them may have
// raised or cleared something.
void serve_pending(drive_context *ctx, unsigned pending)
{
    drivecpu_state *cpu = ctx->cpu;
    drive_core &core = cpu->core->cpu;
    interrupt_status *st = cpu->int_status;
    const CLOCK clock = *ctx->clock;
    // An interrupt is taken once it has been pending for 2 cycles, or 3 after an opcode flagged as
    // delaying it. One raised at clock 100 is served from 102, or from 103.
    const CLOCK delay = (cpu->last_opcode_info & OPINFO_DELAYS_INTERRUPT) ? 3 : 2;
    bool took_nmi = false;

    if ((pending & IK_NMI) && clock >= st->nmi_clk + delay) {
        note_interrupt_for_stepping(ctx);
        // An NMI is an edge and is used up when taken. The IRQ bit below is left alone, because it
        // stays until its source releases the line.
        st->global_pending_int &= ~IK_NMI;
        if (st->nmi_trap_func != nullptr) {
            st->nmi_trap_func();
        }
        core.interrupt(0xFFFA);
        took_nmi = true;
    }
    if (!took_nmi && (pending & IK_IRQ) &&
        (!(core.p & P_INTERRUPT) || (cpu->last_opcode_info & OPINFO_DISABLES_IRQ)) &&
        clock >= st->irq_clk + delay && !(cpu->last_opcode_info & OPINFO_ENABLES_IRQ)) {
        note_interrupt_for_stepping(ctx);
        core.interrupt(0xFFFE);
    }
    // The trap handler may change registers, so they are exported for it and read back afterwards.
    if (interrupt_pending(st) & IK_TRAP) {
        export_registers(ctx);
        interrupt_run_trap(st, core.pc);
        import_registers(ctx);
    }
    if (interrupt_pending(st) & IK_RESET) {
        serve_reset(ctx);
    }
    if (interrupt_pending(st) & IK_MONITOR) {
        serve_monitor(ctx);
    }
    // DMA requests cost the drive no cycles here; the request is dropped and the window
    // recomputed.
    if (interrupt_pending(st) & IK_DMA) {
        interrupt_clear_dma(st);
        compute_fetch_window(ctx, core.pc);
    }
    // The steps above can move the clock, so alarms that have become due fire before the
    // instruction runs.
    alarm_context_dispatch(cpu->alarms, *ctx->clock);
}

// Opcode $00: the idle traps of the patched DOS ROMs, else BRK.
void trap_or_brk(drive_context *ctx)
{
    drivecpu_state *cpu = ctx->cpu;
    drive_core &core = cpu->core->cpu;
    // The address decides: the same $00 byte anywhere else is an ordinary BRK.
    if (core.pc == DRIVEROM_1541_IDLE_TRAP) {
        *ctx->clock += 7;
        core.pc = DRIVEROM_1541_IDLE_RESUME;
        if (ctx->drive->idle_method == 2) {
            // Nothing happens in the DOS idle loop until the next chip event
            // or the end of the chunk.
            CLOCK until = alarm_context_next_pending_clk(cpu->alarms);
            // Capped at the chunk's end. With the clock at 1000, the next alarm at 1500 and the
            // stop clock at 1200, the clock jumps to 1200 and the trap is met again in the next
            // chunk.
            if (cpu->stop_clock < until) {
                until = cpu->stop_clock;
            }
            // The 7 cycles may already have passed that point; the clock never moves back.
            if (until > *ctx->clock) {
                *ctx->clock = until;
            }
        }
        // PC was set here directly and not through a jump of the core, so the window is still that
        // of the old address.
        compute_fetch_window(ctx, core.pc);
        return;
    }
    // This trap skips no time: it costs its 7 cycles whatever idle_method says.
    if (core.pc == DRIVEROM_1581_IDLE_TRAP) {
        *ctx->clock += 7;
        core.pc = DRIVEROM_1581_IDLE_RESUME;
        compute_fetch_window(ctx, core.pc);
        return;
    }
    core.brk();
}

// One pass: alarms, interrupts, then one instruction. It may run past the stop clock, by the rest
// of the instruction or interrupt sequence; the caller carries that overrun over.
inline void run_pass(drive_context *ctx)
{
    drivecpu_state *cpu = ctx->cpu;
    drive_core &core = cpu->core->cpu;
    CLOCK &clock = *ctx->clock;

    // Alarms go first because they can raise interrupts, which the test below must see in this
    // same pass.
    if (clock >= alarm_context_next_pending_clk(cpu->alarms)) {
        alarm_context_dispatch(cpu->alarms, clock);
    }
    const unsigned pending = interrupt_pending(cpu->int_status);
    // A monitor request can stay pending for long stretches. When it is the sole one, the slow
    // service is entered only if the monitor wants this PC.
    if (pending != 0 && (pending != IK_MONITOR || mon_service_needed(cpu->memspace, core.pc))) {
        serve_pending(ctx, pending);
    }

    uint8_t op, o1, o2;
    const uint16_t pc = core.pc;
    // Compared as int, so a limit of -1 fails for any PC.
    const bool direct = static_cast<int>(pc) < cpu->fetch_limit;
    if (direct) {
        const uint8_t *p = cpu->fetch_base + pc;
        op = p[0];
        o1 = p[1];
        o2 = p[2];
    } else {
        // Handlers may depend on the clock, so each byte is read at its own cycle: at clock 500
        // the opcode at 500, the operands at 501 and 502. The clock then returns to 500, so that
        // both fetch paths enter the instruction with the same clock.
        op = core.bus.read(pc);
        clock += 1;
        o1 = core.bus.read(static_cast<uint16_t>(pc + 1));
        if (cpu6502_fetches_operand2(op)) {
            clock += 1;
            o2 = core.bus.read(static_cast<uint16_t>(pc + 2));
            clock -= 2;
        } else {
            o2 = 0;
            clock -= 1;
        }
    }
    // Drops the previous opcode's interrupt flags, which serve_pending has used by now. It must
    // precede the execution, during which the core can reach this word through opcode_info.
    cpu->last_opcode_info = op;
    if (op == 0x00) {
        trap_or_brk(ctx);
    } else {
        core.execute(op, o1, o2);
    }
    // Falling through past $FFFF is no jump: page 0 needs its own window.
    if (!direct && core.pc < pc) {
        compute_fetch_window(ctx, core.pc);
    }
}

// Gives up the missed time instead of running it: the main clock mark moves up while the drive's
// own clock stays. Both conditions must hold, so a unit still in its start-up runs the whole gap.
void skip_if_far_behind(drive_context *ctx)
{
    drivecpu_state *cpu = ctx->cpu;
    if (maincpu_clk - cpu->last_main_clock > SKIP_GAP && *ctx->clock > SKIP_MIN_DRIVE_CLOCK) {
        log_print_message(ctx->drive->log, "Skipping cycles.");
        cpu->last_main_clock = maincpu_clk;
    }
}

// The unit's clock was pulled back by amount: everything that holds a drive
// clock follows.
void clock_overflow_callback(CLOCK amount, void *data)
{
    auto *ctx = static_cast<drive_context *>(data);
    drive_state *drive = ctx->drive;
    // The callback runs after the clock has been pulled back, while the rotation still counts from
    // the old clock. The amount is put back just for this call, and the rotation's own clocks are
    // shifted after it.
    if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
        // The rotation is brought up to the clock before the pull-back.
        *ctx->clock += amount;
        rotation_rotate_disk(drive);
        *ctx->clock -= amount;
    }
    rotation_shift_clock(amount, ctx->index);
    // Zero means that no such event has been recorded and must stay zero; subtracting from it
    // would make up a time.
    for (uint32_t *c : {&drive->attach_clock, &drive->detach_clock, &drive->attach_detach_clock}) {
        if (*c != 0) {
            *c -= amount;
        }
    }
    alarm_context_shift_clocks(ctx->cpu->alarms, amount, -1);
    interrupt_shift_clocks(ctx->cpu->int_status, amount, -1);
    // Shifted with the clock, so a chunk that is under way keeps its remaining length.
    ctx->cpu->stop_clock -= amount;
}

// The monitor's accesses go through the active tables, the bank ignored; a
// peek has the side effects of a read.
uint8_t monitor_read(int, uint16_t address, void *context)
{
    auto *ctx = static_cast<drive_context *>(context);
    return ctx->cpu_memory->read_table[address >> 8](ctx, address);
}

void monitor_store(int, uint16_t address, uint8_t value, void *context)
{
    auto *ctx = static_cast<drive_context *>(context);
    ctx->cpu_memory->store_table[address >> 8](ctx, address, value);
}

}  // namespace

void drivecpu_setup(drive_context *ctx)
{
    // Zeroed memory matters: drivecpu_early_init takes a null guard and a null alarm context as
    // not yet made.
    auto *cpu = static_cast<drivecpu_state *>(mem_alloc_zeroed(1, sizeof(drivecpu_state)));
    auto *mem = static_cast<drivecpu_memory *>(mem_alloc_zeroed(1, sizeof(drivecpu_memory)));
    ctx->cpu = cpu;
    ctx->cpu_memory = mem;
    ctx->ieee_lines = nullptr;
    cpu->core = new drivecpu_core{};
    drive_bus &bus = cpu->core->cpu.bus;
    bus.ctx = ctx;
    bus.cpu = cpu;
    bus.mem = mem;
    bus.drive = ctx->drive;
    cpu->int_status = interrupt_status_create();
    // The interrupt status keeps pointers to the opcode info and the clock, so both must outlive
    // it.
    interrupt_status_init(cpu->int_status, &cpu->last_opcode_info, ctx->clock);
    // The snapshot module is named by index and the alarm context by unit number: index 0 gives
    // DRIVECPU0 and DRIVE#8.
    std::snprintf(cpu->snapshot_name, sizeof cpu->snapshot_name, "DRIVECPU%d", ctx->index);
    std::snprintf(cpu->alarm_name, sizeof cpu->alarm_name, "DRIVE#%d", ctx->index + FIRST_UNIT);
    cpu->fetch_limit = -1;
    // Points straight into drive RAM at $0100, whatever the page tables map there.
    cpu->stack_page = mem->ram + 0x100;
    cpu->memspace = MON_SPACE_DISK8 + ctx->index;
    // Until a model maps it, every page reads open bus and ignores stores.
    for (int i = 0; i < DRIVE_PAGE_ENTRIES; i++) {
        mem->read_table[i] = mem->read_table_plain[i] = drive_read_open;
        mem->store_table[i] = mem->store_table_plain[i] = drive_store_nothing;
        // Each page has its watch handler from the start; switching watchpoints on only changes
        // which set is copied into the active tables.
        mem->read_table_watch[i] = drive_read_watch;
        mem->store_table_watch[i] = drive_store_watch;
    }

    mon_interface *iface = mon_interface_new();
    // The monitor sees the exported copy, so export_registers must run before it looks, and a
    // change takes effect through pc_changed or an import.
    iface->cpu_regs = &cpu->registers;
    iface->second_regs = nullptr;
    iface->int_status = cpu->int_status;
    iface->clk = ctx->clock;
    iface->current_bank = 0;
    iface->get_bank_list = nullptr;
    iface->get_bank_from_name = nullptr;
    iface->read = monitor_read;
    iface->peek = monitor_read;
    iface->store = monitor_store;
    iface->get_io_areas = [](void *c) { return drive_io_areas(static_cast<drive_context *>(c)); };
    iface->toggle_watchpoints = [](int on, void *c) {
        drive_memory_toggle_watch(static_cast<drive_context *>(c), on);
    };
    iface->pc_changed = [](void *c) { import_registers(static_cast<drive_context *>(c)); };
    iface->get_line_cycle = nullptr;
    iface->context = ctx;
    cpu->monitor_interface = iface;
}

void drivecpu_early_init(drive_context *ctx)
{
    drivecpu_state *cpu = ctx->cpu;
    // Repeated calls keep the existing guard and alarm context, so callbacks and alarms registered
    // with them survive.
    if (cpu->guard == nullptr) {
        cpu->guard = clock_guard_create(ctx->clock, CLOCK_GUARD_LIMIT);
    }
    if (cpu->alarms == nullptr) {
        cpu->alarms = alarm_context_create(cpu->alarm_name);
    }
}

void drivecpu_register_clock_overflow(drive_context *ctx)
{
    // Needs the guard, so drivecpu_early_init must have run.
    clock_guard_add_callback(ctx->cpu->guard, clock_overflow_callback, ctx);
}

void drivecpu_free(drive_context *ctx)
{
    drivecpu_state *cpu = ctx->cpu;
    if (cpu == nullptr) {
        return;
    }
    if (cpu->alarms != nullptr) {
        alarm_context_destroy(cpu->alarms);
    }
    if (cpu->guard != nullptr) {
        clock_guard_destroy(cpu->guard);
    }
    mon_interface_free(cpu->monitor_interface);
    interrupt_status_destroy(cpu->int_status);
    // The chip records go while the context still has its CPU state and memory.
    drive_models_shutdown(ctx);
    mem_free(ctx->ieee_lines);
    ctx->ieee_lines = nullptr;
    mem_free(ctx->cpu_memory);
    ctx->cpu_memory = nullptr;
    // Deleted by itself, since mem_free of the state around it runs no destructor. Clearing
    // ctx->cpu afterwards makes a second call return at the top.
    delete cpu->core;
    mem_free(cpu);
    ctx->cpu = nullptr;
}

void drivecpu_build_cycle_tables(drive_context *ctx)
{
    drivecpu_memory *mem = ctx->cpu_memory;
    // Drive cycles per main cycle in 16.16 fixed point. With a factor of $10400, 1 main cycle
    // gives 1 whole and a fraction of $0400, and 64 give $410000, exactly 65 cycles. The largest
    // product, 4,096 times the factor, must fit in 32 bits, so the factor must stay below 16 drive
    // cycles per main cycle.
    const uint32_t factor = drive_sync_factor * static_cast<uint32_t>(ctx->drive->clock_frequency);
    for (uint32_t i = 0; i <= DRIVE_CHUNK_CYCLES; i++) {
        const uint32_t c = i * factor;
        mem->cycles_whole[i] = c >> 16;
        mem->cycles_fraction[i] = c & 0xFFFF;
    }
}

void drivecpu_catch_up(drive_context *ctx, CLOCK main_clock)
{
    drivecpu_state *cpu = ctx->cpu;
    const drivecpu_memory *mem = ctx->cpu_memory;
    CLOCK &clock = *ctx->clock;
    skip_if_far_behind(ctx);
    // A unit already at or past main_clock runs nothing.
    CLOCK n = main_clock > cpu->last_main_clock ? main_clock - cpu->last_main_clock : 0;
    while (n != 0) {
        const CLOCK k = n < DRIVE_CHUNK_CYCLES ? n : DRIVE_CHUNK_CYCLES;
        n -= k;
        // Taking off the overrun keeps the chunks on the exact time line. If the last chunk should
        // have stopped at 1000 but ended at 1003, the correction is 3, and 100 more cycles stop at
        // 1003 + 100 - 3 = 1100.
        cpu->stop_clock = clock + mem->cycles_whole[k] - cpu->cycle_correction;
        cpu->cycle_accum += mem->cycles_fraction[k];
        // A full cycle gathered from the fractions lengthens this chunk by one: $F000 + $2000 =
        // $11000 leaves $1000 and one extra cycle.
        if (cpu->cycle_accum > 0xFFFF) {
            cpu->cycle_accum -= 0x10000;
            cpu->stop_clock++;
        }
        while (clock < cpu->stop_clock) {
            run_pass(ctx);
        }
        // A chunk shorter than the old overrun runs no instruction and just pays off part of it: 1
        // cycle against a correction of 3 leaves 2.
        cpu->cycle_correction = clock - cpu->stop_clock;
    }
    cpu->last_main_clock = main_clock;
    export_registers(ctx);
}

// Only sets the clocks and raises RESET. The vector is fetched when the next pass serves the
// request, so PC is still the old one on return.
void drivecpu_reset(drive_context *ctx)
{
    drivecpu_state *cpu = ctx->cpu;
    *ctx->clock = 0;
    cpu->last_main_clock = maincpu_clk;
    cpu->cycle_correction = 0;
    reset_status(cpu->int_status);
    interrupt_raise_reset(cpu->int_status);
}

void drivecpu_setup_memory_and_reset(drive_context *ctx, int type)
{
    // The page tables must be mapped before the window is computed from them.
    drive_memory_init(ctx, type);
    drivecpu_set_bank_base(ctx);
    drivecpu_reset(ctx);
}

void drivecpu_request_reset(int unit_index)
{
    if (unit_index >= 0 && unit_index < DRIVE_NUM && drive_contexts[unit_index] != nullptr) {
        interrupt_raise_reset(drive_contexts[unit_index]->cpu->int_status);
    }
}

// Declares the unit up to date with the main clock: time missed so far is not run, and the last
// overrun is forgotten.
void drivecpu_resync(drive_context *ctx)
{
    ctx->cpu->last_main_clock = maincpu_clk;
    ctx->cpu->cycle_correction = 0;
}

void drivecpu_wake_up(drive_context *ctx) { skip_if_far_behind(ctx); }

void drivecpu_sleep(drive_context *) {}

void drivecpu_set_bank_base(drive_context *ctx)
{
    compute_fetch_window(ctx, ctx->cpu->core->cpu.pc);
}

void drivecpu_set_registers(drive_context *ctx, const cpu_registers &registers)
{
    ctx->cpu->registers = registers;
    import_registers(ctx);
}

void drivecpu_jam(drive_context *ctx)
{
    drive_core &core = ctx->cpu->core->cpu;
    // Exported before the question, so that a monitor opened from it shows the state at the JAM.
    export_registers(ctx);
    switch (machine_ask_jam_action(DRIVECPU_JAM_FORMAT, drive_type_name(ctx->drive->type),
                                   static_cast<unsigned>(core.pc))) {
    case JAM_RESET:
        core.pc = JAM_RESUME;
        compute_fetch_window(ctx, core.pc);
        machine_request_reset(MACHINE_RESET_SOFT);
        break;
    case JAM_HARD_RESET:
        core.pc = JAM_RESUME;
        compute_fetch_window(ctx, core.pc);
        machine_request_reset(MACHINE_RESET_HARD);
        break;
    case JAM_MONITOR:
        mon_set_current_space(ctx->cpu->memspace);
        mon_enter();
        break;
    // The clock moves on so that a jammed unit still reaches its stop clock and the chunk loop can
    // end.
    default:
        // The JAM opcode is met again on the next pass.
        *ctx->clock += 1;
        break;
    }
}

mon_interface *drivecpu_get_monitor_interface(int unit_index)
{
    if (unit_index < 0 || unit_index >= DRIVE_NUM || drive_contexts[unit_index] == nullptr) {
        return nullptr;
    }
    return drive_contexts[unit_index]->cpu->monitor_interface;
}

void drive_prevent_clock_overflow(CLOCK amount)
{
    const CLOCK main_clock = maincpu_clk;
    for (drive_context *ctx : drive_contexts) {
        if (ctx == nullptr) {
            continue;
        }
        drivecpu_state *cpu = ctx->cpu;
        if (amount != 0) {
            if (ctx->drive->enable) {
                // Subtracting amount would take the mark below zero, so a catch-up comes first;
                // main_clock + amount is the main clock as it stood before the pull-back.
                if (cpu->last_main_clock < amount) {
                    drive_catch_up_all(main_clock + amount);
                }
                cpu->last_main_clock -= amount;
            } else {
                // A disabled unit runs no cycles, so its mark simply follows the main clock.
                cpu->last_main_clock = main_clock;
            }
        }
        // Checked even when amount is 0, because the unit's clock advances at its own rate and
        // reaches its limit independently of the main clock.
        if (cpu->guard != nullptr) {
            clock_guard_check(cpu->guard);
        }
    }
}

// Writer and reader both take the RAM length from here, so a changed size makes older modules
// unreadable. Types without an entry store no RAM.
int drivecpu_snapshot_ram_size(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_2031:
        return 0x800;
    case DRIVE_TYPE_1581:
        return 0x2000;
    default:
        return drive_type_is_ieee_fdc(type) ? 0x1100 : 0;
    }
}

namespace {

constexpr int SNAPSHOT_MAJOR = 1;
constexpr int SNAPSHOT_MINOR = 1;

// The fixed head of the snapshot module, in the widths it is stored with. The status is a packed
// 6502 status byte, not the split form of cpu_registers.
struct cpu_fields {
    uint32_t clock = 0;
    uint8_t a = 0, x = 0, y = 0, sp = 0;
    uint16_t pc = 0;
    uint8_t status = 0;
    uint32_t opinfo = 0;
    uint32_t last_main_clock = 0;
    uint32_t fraction = 0;
    uint32_t correction = 0;
};

// Used for both writing and reading, so the two cannot drift apart. The order of the calls is the
// stored format.
void head_fields(snapshot_io &io, cpu_fields &f)
{
    io.dword(f.clock).byte(f.a).byte(f.x).byte(f.y).byte(f.sp).word(f.pc).byte(f.status);
    io.dword(f.opinfo).dword(f.last_main_clock).dword(f.fraction).dword(f.correction);
}

}  // namespace

int drivecpu_write_snapshot(drive_context *ctx, snapshot *s)
{
    drivecpu_state *cpu = ctx->cpu;
    export_registers(ctx);
    const cpu_registers &r = cpu->registers;
    cpu_fields f;
    f.clock = *ctx->clock;
    f.a = r.a;
    f.x = r.x;
    f.y = r.y;
    f.sp = r.sp;
    f.pc = static_cast<uint16_t>(r.pc);
    // Packs the split flags: carry in p, n = $80 and z = 5 give $A1, and z = 0 would add $02 for
    // the Z flag.
    f.status = static_cast<uint8_t>(r.p | (r.n & P_SIGN) | P_UNUSED | (r.z == 0 ? P_ZERO : 0));
    f.opinfo = cpu->last_opcode_info;
    f.last_main_clock = cpu->last_main_clock;
    f.fraction = cpu->cycle_accum;
    f.correction = cpu->cycle_correction;
    auto io = snapshot_io::create(s, cpu->snapshot_name, SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
    head_fields(io, f);
    // Interrupt clocks, RAM, interrupt lines: the reader takes them in the same order.
    interrupt_snapshot_clocks(cpu->int_status, io);
    io.bytes(ctx->cpu_memory->ram,
             static_cast<size_t>(drivecpu_snapshot_ram_size(ctx->drive->type)));
    interrupt_snapshot_lines(cpu->int_status, io);
    return io.close();
}

int drivecpu_read_snapshot(drive_context *ctx, snapshot *s)
{
    drivecpu_state *cpu = ctx->cpu;
    auto io = snapshot_io::open(s, cpu->snapshot_name);
    if (io.missing()) {
        return -1;
    }
    // From here on the unit is reset, so a module that fails further down leaves it with a RESET
    // pending and not with its earlier state.
    drivecpu_reset(ctx);
    cpu_fields f;
    head_fields(io, f);
    // The fraction is kept below one drive cycle; a larger one would never
    // be carried off.
    if (f.fraction > 0xFFFF) {
        io.fail();
    }
    // Checked before anything is stored, so a bad head puts no value into the unit.
    if (!io.ok()) {
        return io.close();
    }
    *ctx->clock = f.clock;
    // The reverse of the packing: $A3 gives p = $21 with N and Z masked out, n = $A3 whose bit 7
    // is N, and z = 0 because Z was set.
    cpu->registers = {f.pc,     f.a,
                      f.x,      f.y,
                      f.sp,     static_cast<uint8_t>(f.status & 0x7D),
                      f.status, static_cast<uint8_t>((f.status & P_ZERO) ? 0 : 1)};
    cpu->last_opcode_info = f.opinfo;
    cpu->last_main_clock = f.last_main_clock;
    cpu->cycle_accum = f.fraction;
    cpu->cycle_correction = f.correction;
    log_print_message(ctx->drive->log, "RESET (For undump).");
    // Drops the RESET that drivecpu_reset raised; otherwise the next pass would replace the
    // restored PC with the vector. It must come before the saved clocks and lines are read in.
    interrupt_status_reset(cpu->int_status);
    drive_models_reset(ctx);
    interrupt_snapshot_clocks(cpu->int_status, io);
    io.bytes(ctx->cpu_memory->ram,
             static_cast<size_t>(drivecpu_snapshot_ram_size(ctx->drive->type)));
    import_registers(ctx);
    interrupt_snapshot_lines(cpu->int_status, io);
    return io.close();
}
