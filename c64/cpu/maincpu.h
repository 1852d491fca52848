// The main 6510 CPU: its loop, clock, register record, interrupt status,
// snapshot module, monitor interface and the bus steals of the video chip.
#pragma once

#include <cstdint>
#include <vector>

#include "c64/cpu/cpu6502core.h"
#include "core/types.h"

struct mon_interface;
struct mon_io_area;
struct snapshot;

// The main CPU clock: every main-side chip clock is in this unit.
extern CLOCK maincpu_clk;
// 1 only while the single store of a read-modify-write instruction runs.
extern int maincpu_rmw_flag;
// The opcode being executed (bits 0-7) and the OPINFO_* interrupt-delay bits.
extern uint32_t last_opcode_info;
// Bus write cycles of each opcode, for chips that place a store on the
// cycle of the instruction's first write.
extern const int maincpu_opcode_write_cycles[256];
// The PC the fetch window was last computed for.
extern uint16_t maincpu_fetch_window_pc;
// Current only right after the loop exported its registers (traps, the
// monitor, BRK, JAM, DMA); the source of truth until it imports them.
extern cpu_registers maincpu_registers;

// Points the fetch window at the page of pc in the current configuration.
void maincpu_compute_fetch_window(uint16_t pc);

// The main interrupt status: created at start-up, bound to last_opcode_info
// by the early init, destroyed at shutdown.
void maincpu_interrupt_status_create();
void maincpu_interrupt_status_bind();
void maincpu_shutdown();

// Makes the next RESET a power-on: the registers start as at program start
// rather than keeping their values, so what ran before a hard reset cannot
// reach the run after it.
void maincpu_power_on();

// The loop's RESET without loading PC: status reset (a pending MONITOR
// request kept), clock 6, the machine reset.
void maincpu_reset();

// The main CPU loop; never returns.
[[noreturn]] void maincpu_mainloop();
// For tests and benchmarks: runs whole loop passes until at least `cycles`
// cycles have passed or stop (data) answers true after an instruction.
// Returns the cycles run.
CLOCK maincpu_run_for(CLOCK cycles, bool (*stop)(void *data) = nullptr, void *data = nullptr);

// The video chip takes n bus cycles starting at start + offset.
void maincpu_take_dma_cycles(CLOCK start, CLOCK n, CLOCK offset);

int maincpu_snapshot_write_module(snapshot *s);
int maincpu_snapshot_read_module(snapshot *s);

void maincpu_monitor_interface_get(mon_interface *iface);
// The I/O register areas of the computer, for the monitor.
std::vector<mon_io_area> mem_ioreg_list_get();
