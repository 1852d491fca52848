// Imports arbitrary "SIDEXTENDED" bodies (the module's 94-byte layout) into
// the cycle-exact engine through its adapter and renders a few thousand
// cycles by each sampling method, on the 6581 with filters and on the 8580
// with the digi boost. One more input byte picks how many cycles.
//
// The engines are set up once: a resampling set-up designs its FIR table,
// far too slow to repeat per input. Each input resets the chip and imports
// a whole record, so only the resampler's ring of past samples carries over.
// A narrow passband keeps the FIR short, so more inputs run in the time.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/resources.h"
#include "sound/sid/quarn_engine.h"
#include "sound/sid/sid.h"

namespace {

constexpr int PAL_CYCLES_PER_SECOND = 985248;
constexpr int RATE = 44100;
constexpr int MODELS[] = {0, 2};
sid_engine_state *engines[2][4];

// Little-endian fields in the module's order; what the input lacks stays 0.
struct reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    uint32_t take(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++, at++) {
            v |= uint32_t(at < size ? data[at] : 0) << (8 * i);
        }
        return v;
    }
    template <typename T>
    void fields(T *out, int count, int bytes)
    {
        for (int i = 0; i < count; i++) {
            out[i] = T(take(bytes));
        }
    }
};

sid_snapshot_state parse(const uint8_t *data, size_t size)
{
    sid_snapshot_state r = {};
    reader in{data, size};
    in.fields(r.registers, 32, 1);
    r.bus_value = uint8_t(in.take(1));
    r.bus_value_ttl = in.take(4);
    in.fields(r.accumulator, 3, 4);
    in.fields(r.shift_register, 3, 4);
    in.fields(r.rate_counter, 3, 2);
    in.fields(r.exponential_counter, 3, 2);
    in.fields(r.envelope_counter, 3, 1);
    in.fields(r.envelope_state, 3, 1);
    in.fields(r.hold_zero, 3, 1);
    in.fields(r.rate_counter_period, 3, 2);
    in.fields(r.exponential_counter_period, 3, 2);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    log_set_file(fopen("/dev/null", "w"));
    resource_init_registry("C64");
    if (sid_register_resources() < 0 || resource_set_factory_defaults() < 0) {
        return 1;
    }
    resource_set_value("SidQuarnPassband", 20);
    uint8_t image[32] = {};
    for (int m = 0; m < 2; m++) {
        resource_set_value("SidModel", MODELS[m]);
        for (int method = 0; method < 4; method++) {
            resource_set_value("SidQuarnSampling", method);
            engines[m][method] = quarn_engine_open(image);
            if (!quarn_engine_configure(engines[m][method], RATE, PAL_CYCLES_PER_SECOND)) {
                abort();
            }
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const sid_snapshot_state record = parse(data, size);
    const int cycles_to_run = 1000 + (size > 94 ? data[94] * 20 : 0);
    // Two channels: every other sample is written, the other must stay.
    int16_t buffer[2 * 64];
    for (auto &row : engines) {
        for (sid_engine_state *engine : row) {
            quarn_engine_reset(engine, 0);
            quarn_engine_import_state(engine, &record);
            int cycles = cycles_to_run;
            memset(buffer, 0x55, sizeof buffer);
            // 64 frames hold about 2900 cycles: the longer runs need more calls.
            for (int call = 0; call < 8 && cycles > 0; call++) {
                const int frames = quarn_engine_render_samples(engine, buffer, 64, 2, &cycles);
                if (frames < 0 || frames > 64) {
                    abort();
                }
            }
            if (cycles != 0) {
                abort();
            }
            for (int i = 1; i < 2 * 64; i += 2) {
                if (buffer[i] != 0x5555) {
                    abort();
                }
            }
            sid_snapshot_state out;
            quarn_engine_export_state(engine, &out);
        }
    }
    return 0;
}
