// The C64's five KERNAL serial-routine traps, handed to serial_init by the
// machine init.
#pragma once

#include "core/traps.h"

// Five rows and the closing row without a handler.
extern const trap_definition c64_serial_traps[6];
