// Interrupt status of one CPU: its IRQ and NMI inputs, fed by any number of
// named sources, and the other requests the CPU loop serves between two
// instructions (RESET, queued host functions, the monitor, DMA).
//
// IRQ is a level: pending while any source holds it. NMI is an edge: the
// first source to assert it sets the pending bit, which only the CPU loop
// clears when it takes the NMI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

class snapshot_io;

// Bits of the pending word.
constexpr unsigned IK_NONE = 0x00;
constexpr unsigned IK_NMI = 0x01;
constexpr unsigned IK_IRQ = 0x02;
constexpr unsigned IK_RESET = 0x04;
constexpr unsigned IK_TRAP = 0x08;
constexpr unsigned IK_MONITOR = 0x10;
constexpr unsigned IK_DMA = 0x20;

// Bits of a source's line word (the same values as a chip's interrupt kind).
constexpr int INTERRUPT_LINE_NMI = 0x01;
constexpr int INTERRUPT_LINE_IRQ = 0x02;

// Bus steals the video chip can make during one instruction.
constexpr int INTERRUPT_MAX_STEALS = 7;
// Host-function requests that can wait for the next instruction boundary.
constexpr int INTERRUPT_TRAP_QUEUE_SIZE = 8;

using interrupt_trap_handler = void (*)(uint16_t address, void *data);
using interrupt_callback = void (*)();

struct interrupt_trap_request {
    interrupt_trap_handler handler;
    void *data;
};

struct interrupt_status {
    int num_sources = 0;
    std::vector<int> lines;          // per source: INTERRUPT_LINE_* bits it holds
    std::vector<std::string> names;  // per source

    int nirq = 0;       // sources holding IRQ
    CLOCK irq_clk = 0;  // when IRQ last became active
    int nnmi = 0;       // sources holding NMI
    CLOCK nmi_clk = 0;  // when the NMI edge happened

    // Bus steals of the current instruction, filled by the CPU's DMA routine
    // and cleared by the CPU loop after every instruction.
    int num_dma_per_opcode = 0;
    int dma_offset[INTERRUPT_MAX_STEALS] = {};
    CLOCK dma_start_clk[INTERRUPT_MAX_STEALS] = {};

    // Cleared by a snapshot restore; free for the CPU loop's own use.
    unsigned restore_words[2] = {};

    // Requests waiting for the CPU loop, oldest first (a ring).
    interrupt_trap_request traps[INTERRUPT_TRAP_QUEUE_SIZE] = {};
    int trap_head = 0;
    int num_traps = 0;

    uint32_t *last_opcode_info_ptr = nullptr;  // the CPU's interrupt-delay bits
    const CLOCK *clk_ptr = nullptr;            // the CPU's clock, when bound to one

    CLOCK last_stolen_cycles = 0;  // length of the last steal
    CLOCK last_stolen_end = 0;     // clock at which the last steal ended

    unsigned global_pending_int = IK_NONE;  // IK_* bits

    interrupt_callback nmi_trap_func = nullptr;    // run as the CPU takes an NMI
    interrupt_callback reset_trap_func = nullptr;  // run when RESET is acknowledged

    int irq_recount = 0;  // set while a snapshot without line counts is restored
};

// The main CPU's status: created by the CPU code at start-up and stored
// here, so host code can queue traps without knowing the CPU.
extern interrupt_status *maincpu_int_status;

interrupt_status *interrupt_status_create();
// Binds the status to the CPU's last-opcode word and clock; no sources. A
// status without a clock (NULL) never drops a restored NMI edge.
void interrupt_status_init(interrupt_status *status, uint32_t *last_opcode_info_ptr,
                           const CLOCK *clk_ptr = nullptr);
void interrupt_status_destroy(interrupt_status *status);
// Clears lines, counts, clocks, steals, the pending word, queued traps and
// both callbacks; keeps the sources, their names and the last-opcode pointer.
void interrupt_status_reset(interrupt_status *status);

// Appends a source with no lines; returns its index.
int interrupt_add_source(interrupt_status *status, const char *name);

// The clock an interrupt raised at clk counts from while the CPU is stalled
// by a bus steal: the end of that steal. Also stored through *out.
CLOCK interrupt_steal_adjusted_clk(const interrupt_status *status, CLOCK clk, CLOCK *out);

// The video chip takes n bus cycles from the CPU whose clock is *clk,
// starting at start + offset: the steal is recorded for the instruction,
// the clock moves on by n, and an interrupt that became active before the
// steal is delayed by it, one that became active during it counts from its
// end.
void interrupt_steal_cycles(interrupt_status *status, CLOCK *clk, CLOCK start, CLOCK n,
                            CLOCK offset);

// Out-of-line parts of the line operations.
void interrupt_log_wrong_nirq();
void interrupt_log_wrong_nnmi();

inline CLOCK interrupt_raise_clk(const interrupt_status *status, CLOCK clk)
{
    if (status->last_stolen_end > clk) {
        CLOCK adjusted;
        return interrupt_steal_adjusted_clk(status, clk, &adjusted);
    }
    return clk;
}

// Raises (asserted != 0) or releases the IRQ line of one source. A NULL
// status or an unknown source does nothing.
inline void interrupt_set_irq(interrupt_status *status, int source, int asserted, CLOCK clk)
{
    if (status == nullptr || source < 0 || source >= status->num_sources) {
        return;
    }
    int &line = status->lines[source];
    if (asserted) {
        if (!(line & INTERRUPT_LINE_IRQ)) {
            status->global_pending_int |= IK_IRQ;
            status->nirq++;
            line |= INTERRUPT_LINE_IRQ;
            // Every newly asserting source moves the IRQ clock, even when
            // other sources hold IRQ already.
            status->irq_clk = interrupt_raise_clk(status, clk);
        }
    } else if (line & INTERRUPT_LINE_IRQ) {
        if (status->nirq <= 0) {
            interrupt_log_wrong_nirq();
            return;
        }
        line &= ~INTERRUPT_LINE_IRQ;
        if (--status->nirq == 0) {
            status->global_pending_int &= ~IK_IRQ;
        }
    }
}

// Raises or releases the NMI line of one source. Only the first source to
// assert while NMI is not pending makes an edge.
inline void interrupt_set_nmi(interrupt_status *status, int source, int asserted, CLOCK clk)
{
    if (status == nullptr || source < 0 || source >= status->num_sources) {
        return;
    }
    int &line = status->lines[source];
    if (asserted) {
        if (!(line & INTERRUPT_LINE_NMI)) {
            if (status->nnmi == 0 && !(status->global_pending_int & IK_NMI)) {
                status->global_pending_int |= IK_NMI;
                status->nmi_clk = interrupt_raise_clk(status, clk);
            }
            status->nnmi++;
            line |= INTERRUPT_LINE_NMI;
        }
    } else if (line & INTERRUPT_LINE_NMI) {
        if (status->nnmi <= 0) {
            interrupt_log_wrong_nnmi();
            return;
        }
        status->nnmi--;
        line &= ~INTERRUPT_LINE_NMI;
    }
}

// The same for a chip restoring its state from a snapshot: only the source's
// bit, or the counts too while the status is marked for a recount.
void interrupt_reload_irq(interrupt_status *status, int source, int asserted);
void interrupt_reload_nmi(interrupt_status *status, int source, int asserted);

// Queries of one source's lines: its bit, or both bits.
int interrupt_get_irq(const interrupt_status *status, int source);
int interrupt_get_nmi(const interrupt_status *status, int source);
int interrupt_get_lines(const interrupt_status *status, int source);

// The word the CPU loop tests once per instruction.
inline unsigned interrupt_pending(const interrupt_status *status)
{
    return status->global_pending_int;
}

// Sets RESET (nothing for NULL).
void interrupt_raise_reset(interrupt_status *status);
// Clears RESET, then calls the reset callback when one is set.
void interrupt_clear_reset(interrupt_status *status);

// Asks the main CPU to call handler (program counter, data) between two
// instructions. Requests are served in order, one per call of
// interrupt_run_trap; TRAP stays pending while any is waiting. 0 when
// queued, -1 (logged) when the queue is full and the request is dropped.
int interrupt_queue_trap(interrupt_trap_handler handler, void *data);
// Takes the oldest request off the queue and calls it with the program
// counter; the CPU loop exports its registers before and imports them after.
void interrupt_run_trap(interrupt_status *status, uint16_t pc);

void interrupt_set_monitor(interrupt_status *status);
void interrupt_clear_monitor(interrupt_status *status);
void interrupt_set_dma(interrupt_status *status);
void interrupt_clear_dma(interrupt_status *status);

void interrupt_set_nmi_callback(interrupt_status *status, interrupt_callback callback);
void interrupt_set_reset_callback(interrupt_status *status, interrupt_callback callback);

// The clock-guard pull-back: direction > 0 adds the amount to the IRQ clock,
// the NMI clock and the last steal end; < 0 subtracts it, a clock not above
// the amount becoming 0.
void interrupt_shift_clocks(interrupt_status *status, CLOCK amount, int direction);

// The status's fields in its CPU's snapshot module, for both directions: 0,
// or -1 when the module has failed. Clocks: IRQ clock, NMI clock, last steal
// length, last steal end. Lines: IRQ count, NMI count, pending word.
// Reading the clocks clears every line and marks the status for a recount,
// which reading the lines ends; a module without the lines leaves the
// recount on and is no failure.
int interrupt_snapshot_clocks(interrupt_status *status, snapshot_io &io);
int interrupt_snapshot_lines(interrupt_status *status, snapshot_io &io);
