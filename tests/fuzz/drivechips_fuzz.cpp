// Feeds arbitrary module bodies to the VIA and RIOT module readers, then runs
// the chips a while: every register read, timer stores, edges and alarms,
// and the modules written again from the restored state. The input is a
// list of modules, each a name selector byte, the two version bytes, a
// length byte and that many body bytes; the container around them is made
// here, its own reader has a fuzz target of its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "c64/chips/riot.h"
#include "c64/chips/via.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/snapshot.h"
#include "fuzz/fuzz_scratch.h"

namespace {

std::string scratch;

CLOCK clk = 0;
int rmw = 0;
uint32_t opcode_info = 0;

// One drive unit's chips, made once and reset for every input.
alarm_context *alarms = nullptr;
clock_guard *guard = nullptr;
interrupt_status *status = nullptr;
via_context *via = nullptr;
riot_context *riot = nullptr;

via_context *make_via(alarm_context *alarms, interrupt_status *status, clock_guard *guard)
{
    auto *via = new via_context;
    via_context_clear(via);
    via->name = "1541Drive0Via1";
    via->module_name = "1541VIA1D0";
    via->alt_module_name1 = "VIA1D0";
    via->alt_module_name2 = "VIA1D1541";
    via->clk_ptr = &clk;
    via->rmw_flag = &rmw;
    via->interrupt_kind = INTERRUPT_LINE_IRQ;
    via->owner_context = status;
    via->cb.read_port_a = [](via_context *) -> uint8_t { return 0x5A; };
    via->cb.read_port_b = [](via_context *) -> uint8_t { return 0xA5; };
    via->cb.set_int = [](via_context *v, int source, int value) {
        interrupt_set_irq(static_cast<interrupt_status *>(v->owner_context), source, value, clk);
    };
    via->cb.restore_int = [](via_context *v, int source, int value) {
        interrupt_reload_irq(static_cast<interrupt_status *>(v->owner_context), source, value);
    };
    via_init(via, alarms, status, guard);
    return via;
}

riot_context *make_riot(alarm_context *alarms, clock_guard *guard)
{
    auto *riot = new riot_context;
    riot_context_clear(riot);
    riot->name = "RIOT1D0";
    riot->clk_ptr = &clk;
    riot->rmw_flag = &rmw;
    riot->cb.read_port_a = [](riot_context *) -> uint8_t { return 0x5A; };
    riot->cb.read_port_b = [](riot_context *) -> uint8_t { return 0xA5; };
    riot->cb.set_int = [](riot_context *, int, CLOCK) {};
    riot_init(riot, alarms, guard);
    return riot;
}

// A few thousand cycles of register traffic with the alarms called.
void exercise()
{
    for (int round = 0; round < 64; round++) {
        clk += 37;
        alarm_context_dispatch(alarms, clk);
        for (uint16_t reg = 0; reg < 16; reg++) {
            via_peek(via, reg);
            via_read(via, reg);
        }
        for (uint16_t addr = 0; addr < 32; addr++) {
            riot_read(riot, addr);
        }
        via_signal(via, round & 3, round & 4);
        riot_signal_pa7(riot, 0, round & 1);
        if (round % 16 == 0) {
            via_store(via, VIA_T1CH, static_cast<uint8_t>(round));
            riot_store(riot, static_cast<uint16_t>(0x1C | (round & 3)),
                       static_cast<uint8_t>(round));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("drivechips");
    alarms = alarm_context_create("Drive0CPU");
    guard = clock_guard_create(&clk, CLOCK_GUARD_LIMIT);
    status = interrupt_status_create();
    interrupt_status_init(status, &opcode_info);
    via = make_via(alarms, status, guard);
    riot = make_riot(alarms, guard);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[] = {"1541VIA1D0", "VIA1D0", "VIA1D1541", "RIOT1D0"};
    const std::string name = scratch + "/input.tsf";
    snapshot *in = snapshot_create(name.c_str(), 1, 0, "C64");
    if (in == nullptr) {
        return 0;
    }
    size_t at = 0;
    while (at + 4 <= size) {
        const char *module = names[data[at] % 4];
        const size_t length = std::min<size_t>(data[at + 3], size - at - 4);
        snapshot_module *m = snapshot_module_create(in, module, data[at + 1], data[at + 2]);
        snapshot_module_write_byte_array(m, data + at + 4, length);
        snapshot_module_close(m);
        at += 4 + length;
    }
    snapshot_close(in);

    clk = 1000;
    interrupt_status_reset(status);
    via_reset(via);
    riot_reset(riot);

    uint8_t major, minor;
    snapshot *s = snapshot_open(name.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        via_snapshot_read_module(via, s);
        riot_snapshot_read_module(riot, s);
        snapshot_close(s);
    }
    remove(name.c_str());
    // Whatever was restored, or refused, must run and be written again.
    exercise();
    const std::string out = scratch + "/output.tsf";
    snapshot *w = snapshot_create(out.c_str(), 1, 0, "C64");
    if (w != nullptr) {
        via_snapshot_write_module(via, w);
        riot_snapshot_write_module(riot, w);
        snapshot_close(w);
    }
    remove(out.c_str());
    return 0;
}
