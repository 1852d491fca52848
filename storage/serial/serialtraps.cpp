#include "storage/serial/serialtraps.h"

#include "c64/memory.h"
#include "storage/serial/serial.h"

// Every routine resumes at the KERNAL's common return at $EDAB.
const trap_definition c64_serial_traps[6] = {
    {"SerialListen",
     0xED24,
     0xEDAB,
     {0x20, 0x97, 0xEE},
     serial_trap_on_atn,
     kernal_trap_read,
     kernal_trap_store},
    {"SerialSaListen",
     0xED36,
     0xEDAB,
     {0x78, 0x20, 0x8E},
     serial_trap_on_atn,
     kernal_trap_read,
     kernal_trap_store},
    {"SerialSendByte",
     0xED40,
     0xEDAB,
     {0x78, 0x20, 0x97},
     serial_trap_on_send_byte,
     kernal_trap_read,
     kernal_trap_store},
    {"SerialReceiveByte",
     0xEE13,
     0xEDAB,
     {0x78, 0xA9, 0x00},
     serial_trap_on_receive_byte,
     kernal_trap_read,
     kernal_trap_store},
    {"SerialReady",
     0xEEA9,
     0xEDAB,
     {0xAD, 0x00, 0xDD},
     serial_trap_on_ready,
     kernal_trap_read,
     kernal_trap_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};
