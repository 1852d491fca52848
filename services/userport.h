// What the CIA glue calls of the user-port peripherals: the RS232 adapter
// and the parallel printer.
#pragma once

#include <cstdint>

// Non-zero while the user-port RS232 is on (the value of "RsUser").
extern int rsuser_enabled;

// A byte CIA1 shifted out of its serial data register.
void rsuser_tx_byte(uint8_t byte);
// The transmit data line PA2 (0 or non-zero).
void rsuser_set_tx_bit(int bit);
// CIA2 port B output lines (bit 2 DTR, bit 1 RTS).
void rsuser_write_ctrl(uint8_t byte);
uint8_t rsuser_read_ctrl();

// The user-port printer: the byte on the data lines, taken when the strobe
// (non-zero while PA2 is low) goes to 0; after each byte taken the
// acknowledge callback gets 1 and then 0.
void printer_userport_write_data(uint8_t byte);
void printer_userport_write_strobe(int level);
void printer_userport_set_flag_callback(void (*callback)(int level));
