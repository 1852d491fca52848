// The RS232 interface on the user port: the KERNAL's bit-banged RS232
// through CIA2 (transmit on PA2, receive on PB0 announced by FLAG, DTR on
// PB2) up to 2400 baud, or a shift register at higher rates. Characters
// sent are reassembled from the transmit line or the shifted-out bytes and
// written to the host RS232 device "RsUserDev"; characters from the device
// are presented on the receive line bit by bit. "RsUser" is the baud rate,
// 0 off. Everything is timed in main-CPU cycles on the alarm "RSUser". What
// the CIA glue calls is in services/userport.h.
#pragma once

#include <cstdint>

int rsuser_resources_init();
int rsuser_cmdline_options_init();

// start_bit signals the receive start bit (CIA2's FLAG input); byte_received
// hands over each received character (CIA2's serial data input). Either may
// be NULL.
using rsuser_start_bit_callback = void (*)();
using rsuser_byte_callback = void (*)(uint8_t byte);
void rsuser_init(int cycles_per_second, rsuser_start_bit_callback start_bit,
                 rsuser_byte_callback byte_received);
// Closes the host device and stops the alarm.
void rsuser_reset();

// Cycles per character (10 bits) and per bit at the current rate.
int rsuser_character_time();
int rsuser_bit_time();
