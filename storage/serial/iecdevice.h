// Software IEC devices on the emulated serial lines: a unit without a true
// drive (the virtual drive, the file-system device, a serial printer) that
// watches ATN, CLK and DATA as a drive would, shifts bytes in and out with
// the bus timing and hands every byte and command to the serial bus layer.
// Init, reset, the keys and the update of the line model are declared in
// services/storage.h.
#pragma once

#include <cstdint>

#include "core/types.h"

constexpr uint8_t IEC_DEVICE_ATTENTION = 0x80;  // ATN seen and not yet released
constexpr uint8_t IEC_DEVICE_LISTENER = 0x40;
constexpr uint8_t IEC_DEVICE_TALKER = 0x20;

// The receive machine's idle state: not addressed, until the next attention.
constexpr uint8_t IEC_DEVICE_STATE_IDLE = 22;

struct iec_device {
    uint8_t active;
    uint8_t data_byte;  // received from bit 0 upwards, or being sent
    uint8_t state;
    uint8_t flags;
    uint8_t primary;    // first byte under the current attention, 0 until received
    uint8_t secondary;  // second byte under the current attention, 0 until received
    uint8_t previous_secondary;
    uint8_t channel_status[16];  // by the low nibble of the secondary address
    CLOCK timeout;               // main clock at which the current wait ends
};

// Unit 4, 5 or 8 to 11 on (value non-zero) or off: 0, or -1 for any other
// unit, which changes nothing.
int iec_device_set_enabled(int value, int unit);
// One step of unit 0-15 at the main clock.
void iec_device_step(unsigned int unit, CLOCK clk);
// The main clock was pulled back by `amount`.
void iec_device_clock_pullback(CLOCK amount, void *data);
// The record of unit 0-15 (read only).
const iec_device *iec_device_get(unsigned int unit);
