// The machine's two CIAs: CIA1 ($DC00) on the IRQ line scans the keyboard
// and both control ports; CIA2 ($DD00) on the NMI line selects the video
// bank, drives the IEC serial bus and serves the user port.
#pragma once

#include <cstdint>

struct cia_context;

// Create the chip records (zero-filled, callbacks set) at start-up.
void cia1_setup_context();
void cia2_setup_context();
// The records made by the set-up; nullptr before it or after the free.
cia_context *cia1_get_context();
cia_context *cia2_get_context();
// Free the records at machine shutdown.
void cia1_free_context();
void cia2_free_context();

// Timers, alarms and interrupt source in the main CPU's contexts; CIA1
// first, then CIA2.
void cia1_init();
void cia2_init();
// The machine reset: CIA1, then CIA2.
void cia1_reset();
void cia2_reset();

// The I/O pages $DC and $DD: the 16 registers repeat through the page.
void cia1_store(uint16_t addr, uint8_t byte);
uint8_t cia1_read(uint16_t addr);
uint8_t cia1_peek(uint16_t addr);
void cia2_store(uint16_t addr, uint8_t byte);
uint8_t cia2_read(uint16_t addr);
uint8_t cia2_peek(uint16_t addr);

// The user-port RS232's receive start bit and received bytes.
void cia2_set_flag();
void cia2_set_sdr(uint8_t byte);

// A store to VIC-II register $2F, which this machine's VIC-II lacks.
void cia1_vicii_store_hook(uint8_t byte);

// The video bank last given to the memory map (0 to 3).
int cia2_get_vbank();
