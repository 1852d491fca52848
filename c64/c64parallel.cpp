// The parallel cable: the computer's byte ANDed with every cabled drive's.
#include "c64/c64parallel.h"

#include "c64/c64cia.h"
#include "c64/cpu/maincpu.h"
#include "services/iecbus.h"

namespace {

constexpr unsigned int DRIVES = 4;

// $FF is a released port: under the AND it leaves the other side's bits as they are.
uint8_t computer_byte = 0xFF;
uint8_t drive_bytes[DRIVES] = {0xFF, 0xFF, 0xFF, 0xFF};

// With $F0 from the computer and $3C from one cabled drive the cable carries $30. The byte of a
// drive without the cable is kept but left out.
uint8_t cable_value()
{
    uint8_t value = computer_byte;
    for (unsigned int d = 0; d < DRIVES; d++) {
        if (drive_has_parallel_cable(d)) {
            value &= drive_bytes[d];
        }
    }
    return value;
}

}  // namespace

void parallel_cable_drive_write(uint8_t byte, int handshake, unsigned int drive)
{
    if (handshake) {
        cia2_set_flag();
    }
    if (drive < DRIVES) {
        drive_bytes[drive] = byte;
    }
}

uint8_t parallel_cable_drive_read(int handshake)
{
    if (handshake) {
        cia2_set_flag();
    }
    return cable_value();
}

void parallel_cable_catch_up_drives()
{
    for (unsigned int d = 0; d < DRIVES; d++) {
        if (drive_has_parallel_cable(d)) {
            drivecpu_catch_up(drive_contexts[d], maincpu_clk);
        }
    }
}

void parallel_cable_computer_write(uint8_t byte)
{
    // The drives first run up to the present clock against the old byte; storing the new one
    // earlier would let them see it too soon.
    parallel_cable_catch_up_drives();
    computer_byte = byte;
}

uint8_t parallel_cable_computer_read()
{
    // Bytes the drives write before this moment must be in drive_bytes before the cable is read.
    parallel_cable_catch_up_drives();
    return cable_value();
}

void parallel_cable_computer_strobe()
{
    parallel_cable_catch_up_drives();
    for (unsigned int d = 0; d < DRIVES; d++) {
        if (drive_has_parallel_cable(d)) {
            drive_via1_signal_cb1(d);
        }
    }
}

void parallel_cable_computer_restore(uint8_t byte) { computer_byte = byte; }

void parallel_cable_reset_state()
{
    computer_byte = 0xFF;
    for (auto &b : drive_bytes) {
        b = 0xFF;
    }
}
