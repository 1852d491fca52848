#include "c64/c64rsuser.h"

#include "c64/c64cia.h"
#include "c64/c64machine.h"
#include "storage/rs232/rsuser.h"

void c64_rsuser_init() { rsuser_init(c64_get_cycles_per_second(), cia2_set_flag, cia2_set_sdr); }
