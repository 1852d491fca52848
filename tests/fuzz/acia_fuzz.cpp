// Feeds arbitrary bytes to the ACIA's snapshot reader as the body of an
// "Acia1" module, then lets the main clock run so its alarm fires, and
// stores the rest of the input into its registers.
#include <algorithm>
#include <cstdint>
#include <string>

#include "c64/cart/acia.h"
#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "fuzz/fuzz_scratch.h"
#include "services/storage.h"

namespace {

std::string scratch;

void run_cycles(CLOCK cycles)
{
    const CLOCK end = maincpu_clk + cycles;
    while (alarm_context_next_pending_clk(maincpu_alarm_context) <= end) {
        maincpu_clk = alarm_context_next_pending_clk(maincpu_alarm_context);
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
    }
    maincpu_clk = end;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("acia");
    maincpu_alarm_context = alarm_context_create("MainCPU");
    maincpu_int_status = interrupt_status_create();
    interrupt_status_init(maincpu_int_status, &last_opcode_info);
    resource_init_registry("C64");
    rs232dev_resources_init();
    acia_resources_init();
    resource_set_factory_defaults();
    // No host device answers: every open fails.
    resource_set_value("RsDevice1", "");
    rs232dev_init();
    acia_init();
    return 0;
}

// Byte 0 is the module's major version and the interrupt kind, byte 1 how
// many bytes of the rest are the module's body; what follows drives the
// registers, a register and a value a pair.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    maincpu_clk = 1000;
    acia_reset();
    resource_set_value("Acia1Irq", data[0] >> 4 & 3);
    const size_t body = std::min<size_t>(size - 2, data[1]);
    const std::string name = scratch + "/acia.vsf";
    snapshot *s = snapshot_create(name.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module *m = snapshot_module_create(s, "Acia1", data[0] & 3, 0);
    if (m != nullptr) {
        snapshot_module_write_byte_array(m, data + 2, body);
        snapshot_module_close(m);
    }
    snapshot_close(s);

    uint8_t major = 0, minor = 0;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        acia_read_snapshot(s);
        snapshot_close(s);
    }
    run_cycles(200000);
    for (size_t i = 2 + body; i + 1 < size; i += 2) {
        maincpu_rmw_flag = data[i] >> 7;
        acia_store(data[i] & 3, data[i + 1]);
        maincpu_rmw_flag = 0;
        acia_read(data[i] >> 2 & 3);
        run_cycles(data[i] >> 4);
    }
    acia_reset();
    interrupt_status_reset(maincpu_int_status);
    remove(name.c_str());
    return 0;
}
