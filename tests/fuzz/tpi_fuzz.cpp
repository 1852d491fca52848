// Feeds an arbitrary module body to the TPI module reader, then the rest of
// the input as register traffic and input signals, and writes the module
// again. The input: the two version bytes, a length byte and that many body
// bytes, then pairs of an operation byte (bit 7 a store, bit 6 a signal on
// input bits 0-2 with the value as level, else a read; bits 0-2 the
// register) and a value.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "c64/chips/tpi.h"
#include "core/snapshot.h"
#include "fuzz/fuzz_scratch.h"

namespace {

std::string scratch;
CLOCK clk = 0;
int rmw = 0;
tpi_context *tpi = nullptr;

tpi_context *make_tpi()
{
    auto *t = new tpi_context;
    tpi_context_clear(t);
    t->name = "TPI";
    t->clk_ptr = &clk;
    t->rmw_flag = &rmw;
    t->interrupt_kind = 1;
    t->cb.store_port_a = [](tpi_context *, uint8_t) {};
    t->cb.store_port_b = [](tpi_context *, uint8_t) {};
    t->cb.store_port_c = [](tpi_context *, uint8_t) {};
    t->cb.read_port_a = [](tpi_context *) -> uint8_t { return 0x5A; };
    t->cb.read_port_b = [](tpi_context *) -> uint8_t { return 0xA5; };
    t->cb.read_port_c = [](tpi_context *) -> uint8_t { return 0x3C; };
    t->cb.restore_port_a = [](tpi_context *, uint8_t) {};
    t->cb.restore_port_b = [](tpi_context *, uint8_t) {};
    t->cb.restore_port_c = [](tpi_context *, uint8_t) {};
    t->cb.reset = [](tpi_context *) {};
    t->cb.set_ca = [](tpi_context *, int) {};
    t->cb.set_cb = [](tpi_context *, int) {};
    t->cb.set_int = [](int, int) {};
    t->cb.restore_int = [](int, int) {};
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("tpi");
    tpi = make_tpi();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const size_t length = std::min<size_t>(data[2], size - 3);
    const std::string name = scratch + "/input.tsf";
    snapshot *in = snapshot_create(name.c_str(), 1, 0, "C64");
    if (in == nullptr) {
        return 0;
    }
    snapshot_module *m = snapshot_module_create(in, "TPI", data[0], data[1]);
    snapshot_module_write_byte_array(m, data + 3, length);
    snapshot_module_close(m);
    snapshot_close(in);

    clk = 1000;
    tpi_reset(tpi);
    uint8_t major, minor;
    snapshot *s = snapshot_open(name.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        tpi_snapshot_read_module(tpi, s);
        snapshot_close(s);
    }
    remove(name.c_str());

    for (size_t at = 3 + length; at + 2 <= size; at += 2) {
        const uint8_t op = data[at];
        const uint8_t value = data[at + 1];
        clk++;
        if (op & 0x80) {
            rmw = (op & 0x08) != 0;
            tpi_store(tpi, op & 7, value);
        } else if (op & 0x40) {
            tpi_signal(tpi, op & 7, value & 1);
        } else {
            tpi_read(tpi, op & 0x0F);
        }
    }
    for (uint16_t reg = 0; reg < 8; reg++) {
        tpi_peek(tpi, reg);
    }
    const std::string out = scratch + "/output.tsf";
    snapshot *w = snapshot_create(out.c_str(), 1, 0, "C64");
    if (w != nullptr) {
        tpi_snapshot_write_module(tpi, w);
        snapshot_close(w);
    }
    remove(out.c_str());
    return 0;
}
