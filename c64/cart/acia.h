// The RS232 interface's 6551 ACIA at $DE00, switched on by "AciaDE": its
// serial line is the host RS232 device "Acia1Dev", its interrupt the line
// "Acia1Irq" names (0 none, 1 IRQ, 2 NMI).
#pragma once

#include <cstdint>

struct snapshot;

// "Acia1Dev", "Acia1Irq"; the option "-myaciadev".
int acia_resources_init();
int acia_cmdline_options_init();
// Takes the main CPU's interrupt source, alarm and clock guard.
void acia_init();
// Closes the host device and gives the alarm back, before the main CPU's
// alarm context goes; acia_init may follow.
void acia_shutdown();
void acia_reset();
// The "Acia1" snapshot module. 0 or -1; reading restores the registers,
// the interrupt, the host device (by DTR) and the running alarm.
int acia_write_snapshot(snapshot *s);
int acia_read_snapshot(snapshot *s);
// The four registers, mirrored over I/O-1. A store in the write cycle of a
// read-modify-write instruction is made twice: first with the last byte
// read, one cycle earlier.
uint8_t acia_read(uint16_t reg);
uint8_t acia_peek(uint16_t reg);
void acia_store(uint16_t reg, uint8_t value);
