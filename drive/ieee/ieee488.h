// The IEEE-488 bus record, the listener/talker state machine through which
// the software devices take part in the handshakes, and the bridge that
// turns what they receive and send into the serial device table's open,
// close, get and put.
#pragma once

#include <cstdint>

#include "services/ieee488.h"

// Data-byte slots of the parties.
enum ieee488_slot : int {
    IEEE488_SLOT_SOFTWARE,
    IEEE488_SLOT_COMPUTER,
    IEEE488_SLOT_DRIVE0,
    IEEE488_SLOT_DRIVE1,
    IEEE488_SLOTS,
};

enum ieee488_state_id : int {
    IEEE488_WAIT_ATN,
    IEEE488_IN1,
    IEEE488_IN2,
    IEEE488_OLD_PET,
    IEEE488_OUT1,
    IEEE488_OUT1A,
    IEEE488_OUT2,
    IEEE488_STATES,
};

// The line events, the handler index within a state.
enum ieee488_event : int {
    IEEE488_ATN_LOW,
    IEEE488_ATN_HIGH,
    IEEE488_DAV_LOW,
    IEEE488_DAV_HIGH,
    IEEE488_NDAC_LOW,
    IEEE488_NDAC_HIGH,
    IEEE488_NRFD_LOW,
    IEEE488_NRFD_HIGH,
    IEEE488_EVENTS,
};

struct ieee488_bus_record {
    int virtual_devices;
    ieee488_bus_lines lines;
    uint8_t device_data[IEEE488_SLOTS];
    // The bridge's last result: device status in the low byte, the last
    // LISTEN or TALK byte in bits 8-15.
    int last_status;
    int state;
};

struct ieee488_state_record {
    const char *name;
    void (*handler[IEEE488_EVENTS])(int event);
};

extern ieee488_bus_record ieee488_bus;
extern const ieee488_state_record ieee488_state[IEEE488_STATES];
extern const char *const ieee488_event_names[IEEE488_EVENTS];

struct ieee488_bridge_record {
    // The last LISTEN ($20 + device) or TALK ($40 + device) byte and the last
    // secondary ($60, $E0 or $F0 + channel); both 0 after UNLISTEN or UNTALK.
    uint8_t bridge_primary;
    uint8_t bridge_secondary;
    // A file name being collected: at most 255 bytes and a terminating 0.
    uint8_t bridge_name[256];
    int bridge_name_length;
    void (*bridge_eof_callback)();
    void (*bridge_attention_callback)();
};

extern ieee488_bridge_record ieee488_bridge;

// Each returns (primary << 8) + device status unless it answers 0x83 alone
// for a unit whose true emulation is on.
int ParallelAttention(uint8_t byte);
int ieee_bridge_send_byte(uint8_t byte);
int ieee_bridge_receive_byte(uint8_t *byte, int keep);
int ieee_bridge_channel_command();

// The starting values of the bus and the bridge (the callbacks kept).
void ieee488_bus_init();
