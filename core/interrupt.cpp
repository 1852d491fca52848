/*
 * Keeps the interrupt state of a CPU: a line word per source, counts of asserted IRQ and NMI
 * lines, the clocks those were raised at, and one word of pending bits that gathers IRQ, NMI,
 * reset, trap, monitor and DMA requests. Sources are registered first, and the index they get is
 * the key for the later line calls. Traps wait in a ring on the main CPU's status and are run one
 * per call. Cycle steals move the CPU clock and the interrupt clocks together. On a restore the
 * clocks are read before the line counts, because the first step empties what the second one
 * fills.
 */
#include "core/interrupt.h"

#include "core/log.h"
#include "core/snapshot.h"

interrupt_status *maincpu_int_status = nullptr;

namespace {

bool valid_source(const interrupt_status *status, int source)
{
    return status != nullptr && source >= 0 && source < status->num_sources;
}

// Leaves the pending word alone, so both callers also set it to IK_NONE; otherwise IRQ or NMI
// would stay pending with a count of zero.
void clear_lines(interrupt_status *status)
{
    for (int &line : status->lines) {
        line = 0;
    }
    status->nirq = 0;
    status->nnmi = 0;
}

void clear_traps(interrupt_status *status)
{
    status->trap_head = 0;
    status->num_traps = 0;
    for (interrupt_trap_request &request : status->traps) {
        request = {};
    }
}

// The queue outlives a snapshot restore (which runs from a trap itself), so
// TRAP follows the queue, not the restored pending word.
void sync_trap_bit(interrupt_status *status)
{
    if (status->num_traps > 0) {
        status->global_pending_int |= IK_TRAP;
    } else {
        status->global_pending_int &= ~IK_TRAP;
    }
}

// Stops at 0 instead of wrapping: 500 down by 300 gives 200, but 100 down by 300 gives 0, not a
// clock far in the future.
CLOCK shift_down(CLOCK clk, CLOCK amount) { return clk > amount ? clk - amount : 0; }

}  // namespace

interrupt_status *interrupt_status_create() { return new interrupt_status{}; }

// Overwrites the whole structure, registered sources included, so it has to run before
// interrupt_add_source().
void interrupt_status_init(interrupt_status *status, uint32_t *last_opcode_info_ptr,
                           const CLOCK *clk_ptr)
{
    *status = interrupt_status{};
    status->last_opcode_info_ptr = last_opcode_info_ptr;
    status->clk_ptr = clk_ptr;
}

void interrupt_status_destroy(interrupt_status *status)
{
    // With the global pointer dropped, a later interrupt_queue_trap() is refused instead of
    // writing to freed memory.
    if (status == maincpu_int_status) {
        maincpu_int_status = nullptr;
    }
    delete status;
}

// Sources, their indices and the clock pointer survive. Queued traps are dropped without being
// run, and both callbacks are removed, so whoever needs them must set them again afterwards.
void interrupt_status_reset(interrupt_status *status)
{
    clear_lines(status);
    status->irq_clk = 0;
    status->nmi_clk = 0;
    status->num_dma_per_opcode = 0;
    for (int i = 0; i < INTERRUPT_MAX_STEALS; i++) {
        status->dma_offset[i] = 0;
        status->dma_start_clk[i] = 0;
    }
    status->last_stolen_cycles = 0;
    status->last_stolen_end = 0;
    status->global_pending_int = IK_NONE;
    clear_traps(status);
    status->nmi_trap_func = nullptr;
    status->reset_trap_func = nullptr;
}

int interrupt_add_source(interrupt_status *status, const char *name)
{
    // lines, names and num_sources grow together; the old count is the index of the new entry.
    status->lines.push_back(0);
    status->names.emplace_back(name != nullptr ? name : "");
    return status->num_sources++;
}

// Searches back from the newest steal for one that began no later than clk + 1, settling for
// record 0 if none did. With starts 100 and 150 and clk 120, 149 is above 120, so record 0 is
// used. The result is the end of the last steal, less 2 if the chosen record has a nonzero offset.
// With no record i is -1 and the end is returned unchanged.
CLOCK interrupt_steal_adjusted_clk(const interrupt_status *status, CLOCK clk, CLOCK *out)
{
    int i = status->num_dma_per_opcode - 1;
    while (i > 0 && status->dma_start_clk[i] - 1 > clk) {
        i--;
    }
    CLOCK result = status->last_stolen_end;
    if (i >= 0 && status->dma_offset[i] != 0) {
        result -= 2;
    }
    *out = result;
    return result;
}

void interrupt_steal_cycles(interrupt_status *st, CLOCK *clk, CLOCK start, CLOCK n, CLOCK offset)
{
    if (n == 0) {
        return;
    }
    const CLOCK s = start + offset;
    // A steal that starts where the last one ended extends it, so the length covers the whole run.
    if (start == st->last_stolen_end) {
        st->last_stolen_cycles += n;
    } else {
        st->last_stolen_cycles = n;
    }

    const int record = st->num_dma_per_opcode;
    // Once the table is full further steals go unrecorded, but the clocks below still move.
    if (record < INTERRUPT_MAX_STEALS) {
        st->dma_start_clk[record] = s;
        st->dma_offset[record] = static_cast<int>(*clk - s);
        st->num_dma_per_opcode = record + 1;
    }
    const bool first = record == 0;
    // Both tests need the clocks from before the move, so they are taken before anything is
    // shifted.
    const bool irq_early = st->irq_clk >= start && s == *clk - 1 && first;
    const bool nmi_early = st->nmi_clk >= start && s == *clk - 1 && first;

    *clk += n;
    st->last_stolen_end = s + n;

    // A clock up to s keeps its distance and moves by n; a later one is pulled to the end of the
    // steal. For clk 101, start 100, offset 0 and n 40, an irq_clk of 100 becomes 140, then 139 by
    // the early correction, while clk becomes 141.
    auto move = [s, n](CLOCK &c) { c = c <= s ? c + n : s + n; };
    move(st->irq_clk);
    move(st->nmi_clk);
    if (irq_early) {
        st->irq_clk--;
    }
    if (nmi_early) {
        st->nmi_clk--;
    }
}

void interrupt_log_wrong_nirq()
{
    log_print_error(LOG_DEFAULT, "interrupt_set_irq(): wrong nirq!");
}

void interrupt_log_wrong_nnmi()
{
    log_print_error(LOG_DEFAULT, "interrupt_set_nmi(): wrong nnmi!");
}

// Restores one source's line. The count changes only while irq_recount is set and only if the line
// bit really changes, so repeating a call cannot count a source twice. With the flag clear the
// count came from the snapshot and only the bit is updated.
void interrupt_reload_irq(interrupt_status *status, int source, int asserted)
{
    if (!valid_source(status, source)) {
        return;
    }
    int &line = status->lines[source];
    if (asserted) {
        if (status->irq_recount && !(line & INTERRUPT_LINE_IRQ)) {
            status->nirq++;
            status->global_pending_int |= IK_IRQ;
        }
        line |= INTERRUPT_LINE_IRQ;
    } else {
        if (status->irq_recount && (line & INTERRUPT_LINE_IRQ)) {
            if (status->nirq > 0 && --status->nirq == 0) {
                status->global_pending_int &= ~IK_IRQ;
            }
        }
        line &= ~INTERRUPT_LINE_IRQ;
    }
}

void interrupt_reload_nmi(interrupt_status *status, int source, int asserted)
{
    if (!valid_source(status, source)) {
        return;
    }
    int &line = status->lines[source];
    if (asserted) {
        if (status->irq_recount && !(line & INTERRUPT_LINE_NMI)) {
            // Only the step from no asserted source to one makes an NMI pending; further sources
            // just raise the count.
            if (status->nnmi == 0 && !(status->global_pending_int & IK_NMI)) {
                status->global_pending_int |= IK_NMI;
            }
            status->nnmi++;
        }
        line |= INTERRUPT_LINE_NMI;
    } else {
        if (status->irq_recount && (line & INTERRUPT_LINE_NMI)) {
            if (status->nnmi > 0) {
                status->nnmi--;
            }
            // Releasing the line withdraws the NMI only at the very clock it was raised; after
            // that it stays pending although the line is gone.
            if (status->clk_ptr != nullptr && status->nmi_clk == *status->clk_ptr) {
                status->global_pending_int &= ~IK_NMI;
            }
        }
        line &= ~INTERRUPT_LINE_NMI;
    }
}

// Returns the masked bit, not 0 or 1; an unknown source reads as 0.
int interrupt_get_irq(const interrupt_status *status, int source)
{
    return valid_source(status, source) ? status->lines[source] & INTERRUPT_LINE_IRQ : 0;
}

int interrupt_get_nmi(const interrupt_status *status, int source)
{
    return valid_source(status, source) ? status->lines[source] & INTERRUPT_LINE_NMI : 0;
}

int interrupt_get_lines(const interrupt_status *status, int source)
{
    return valid_source(status, source) ? status->lines[source] : 0;
}

void interrupt_raise_reset(interrupt_status *status)
{
    if (status != nullptr) {
        status->global_pending_int |= IK_RESET;
    }
}

void interrupt_clear_reset(interrupt_status *status)
{
    // The bit goes first, so a reset raised from within the callback stays pending.
    status->global_pending_int &= ~IK_RESET;
    if (status->reset_trap_func != nullptr) {
        status->reset_trap_func();
    }
}

// Requests go to the main CPU only and run in the order queued. The data pointer is kept as it is
// and must stay valid until the handler has run.
int interrupt_queue_trap(interrupt_trap_handler handler, void *data)
{
    interrupt_status *status = maincpu_int_status;
    if (status == nullptr) {
        return -1;
    }
    if (status->num_traps >= INTERRUPT_TRAP_QUEUE_SIZE) {
        log_print_error(LOG_DEFAULT,
                        "interrupt_queue_trap(): too many traps queued, request dropped.");
        return -1;
    }
    // The free slot follows the last waiting one, wrapping round: in a ring of 4 with head 3 and 2
    // waiting, (3 + 2) % 4 is slot 1.
    int tail = (status->trap_head + status->num_traps) % INTERRUPT_TRAP_QUEUE_SIZE;
    status->traps[tail] = {handler, data};
    status->num_traps++;
    status->global_pending_int |= IK_TRAP;
    return 0;
}

void interrupt_run_trap(interrupt_status *status, uint16_t pc)
{
    if (status->num_traps == 0) {
        status->global_pending_int &= ~IK_TRAP;
        return;
    }
    // Off the queue before the call, so the handler may queue further traps.
    interrupt_trap_request request = status->traps[status->trap_head];
    status->traps[status->trap_head] = {};
    status->trap_head = (status->trap_head + 1) % INTERRUPT_TRAP_QUEUE_SIZE;
    status->num_traps--;
    // Done before the handler is called, since clearing afterwards would wipe the bit of a trap
    // the handler had just queued. If others still wait, the bit stays set for the next call.
    if (status->num_traps == 0) {
        status->global_pending_int &= ~IK_TRAP;
    }
    if (request.handler != nullptr) {
        request.handler(pc, request.data);
    }
}

void interrupt_set_monitor(interrupt_status *status) { status->global_pending_int |= IK_MONITOR; }

void interrupt_clear_monitor(interrupt_status *status)
{
    status->global_pending_int &= ~IK_MONITOR;
}

void interrupt_set_dma(interrupt_status *status) { status->global_pending_int |= IK_DMA; }

void interrupt_clear_dma(interrupt_status *status) { status->global_pending_int &= ~IK_DMA; }

void interrupt_set_nmi_callback(interrupt_status *status, interrupt_callback callback)
{
    status->nmi_trap_func = callback;
}

void interrupt_set_reset_callback(interrupt_status *status, interrupt_callback callback)
{
    status->reset_trap_func = callback;
}

// Moves the absolute clocks by amount, up or down by the sign of direction. last_stolen_cycles is
// a length, so it stays.
void interrupt_shift_clocks(interrupt_status *status, CLOCK amount, int direction)
{
    if (status == nullptr || direction == 0) {
        return;
    }
    if (direction > 0) {
        status->irq_clk += amount;
        status->nmi_clk += amount;
        status->last_stolen_end += amount;
    } else {
        status->irq_clk = shift_down(status->irq_clk, amount);
        status->nmi_clk = shift_down(status->nmi_clk, amount);
        status->last_stolen_end = shift_down(status->last_stolen_end, amount);
    }
}

// When reading, the old lines and pending bits are cleared before the data is fetched, so they are
// gone even if the read fails.
int interrupt_snapshot_clocks(interrupt_status *status, snapshot_io &io)
{
    if (io.reading()) {
        clear_lines(status);
        status->global_pending_int = IK_NONE;
        sync_trap_bit(status);
        status->restore_words[0] = 0;
        status->restore_words[1] = 0;
    }
    uint32_t clocks[4] = {status->irq_clk, status->nmi_clk, status->last_stolen_cycles,
                          status->last_stolen_end};
    io.dwords(clocks);
    if (!io.ok()) {
        return -1;
    }
    if (io.reading()) {
        status->irq_clk = clocks[0];
        status->nmi_clk = clocks[1];
        status->last_stolen_cycles = clocks[2];
        status->last_stolen_end = clocks[3];
        // From here reloads rebuild the counts from zero, until interrupt_snapshot_lines()
        // supplies stored ones.
        status->irq_recount = 1;
    }
    return 0;
}

int interrupt_snapshot_lines(interrupt_status *status, snapshot_io &io)
{
    // An older snapshot ends before the line counts: the chips' reloads then
    // recount them, so the recount flag stays set.
    if (!io.has(12)) {
        return io.ok() ? 0 : -1;
    }
    uint32_t lines[3] = {static_cast<uint32_t>(status->nirq), static_cast<uint32_t>(status->nnmi),
                         status->global_pending_int};
    io.dwords(lines);
    if (!io.ok()) {
        return -1;
    }
    if (io.reading()) {
        status->nirq = static_cast<int>(lines[0]);
        status->nnmi = static_cast<int>(lines[1]);
        status->global_pending_int = lines[2];
        sync_trap_bit(status);
        // The stored counts already include the asserted lines, so reloads that follow must not
        // add them again.
        status->irq_recount = 0;
    }
    return 0;
}
