/*
 * Connects the user-port RS232 to the machine in one call, passing the clock by address, so later
 * reads see its current value.
 */
#include "c64/c64rsuser.h"

#include "c64/c64cia.h"
#include "c64/c64machine.h"
#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "storage/rs232/rsuser.h"

void c64_rsuser_init()
{
    rsuser_init({
        .cycles_per_second = c64_get_cycles_per_second(),
        .clk = &maincpu_clk,
        .alarms = maincpu_alarm_context,
        .guard = maincpu_clock_guard,
        .start_bit = cia2_set_flag,
        .byte_received = cia2_set_sdr,
    });
}
