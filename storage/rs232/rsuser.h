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

#include "core/types.h"

struct alarm_context;
struct clock_guard;

int rsuser_resources_init();
int rsuser_cmdline_options_init();

// The interface's outside world, filled in by the machine at set-up: the
// main CPU's clock, the alarms that run on it and the clock's guard, and
// CIA2's inputs. The interface names no CPU of its own.
struct rsuser_machine {
    int cycles_per_second;
    const CLOCK *clk;
    alarm_context *alarms;  // where the alarm "RSUser" runs
    clock_guard *guard;     // the clock's guard, or NULL
    // CIA2's FLAG input, which takes the receive start bit, or NULL.
    void (*start_bit)();
    // CIA2's serial data input, which takes each received character, or NULL.
    void (*byte_received)(uint8_t byte);
};
// Creates the alarm in the given outside world, which the interface keeps
// until rsuser_shutdown.
void rsuser_init(const rsuser_machine &machine);
// Before the alarm context goes: closes the host device and destroys the
// alarm. Until the next init, the keys' setters and the CIA glue's calls
// open nothing and arm nothing.
void rsuser_shutdown();
// Closes the host device and stops the alarm.
void rsuser_reset();

// Cycles per character (10 bits) and per bit at the current rate.
int rsuser_character_time();
int rsuser_bit_time();
