/*
 * Adapts the Quarn chip to the SID glue's engine table, so that the glue can drive it without
 * knowing its type. Opening allocates a record holding the chip and loads the register image;
 * configuring turns the four SID keys into chip settings; reads, stores and rendering then pass
 * straight through to the chip. The glue holds just a base pointer, which is cast back to the
 * record on the way in. Export and import translate between the chip's own state layout and the
 * engine-independent record used by snapshots.
 */
#include "sound/sid/quarn_engine.h"

#include <string>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "sound/quarn/quarn_chip.h"

namespace {

// The resampler's gain: a little below 1, headroom for the sinc's overshoot.
constexpr double FIR_SCALE = 0.97;
// "SidModel" 2: the 8580 with a constant on its external input, so that
// stores to the volume register step the output, as on a 6581, and sampled
// sound plays.
constexpr int DIGI_BOOST_INPUT = -32768;

// Deriving from the glue's state type lets one pointer travel through the glue and be cast back
// here.
struct quarn_engine_record : sid_engine_state {
    quarn_chip chip;  // holds pointers into itself: never copied
};

// The cast is unchecked: the state must come from quarn_engine_open and must not be null. Close
// tests for null before it gets here.
quarn_chip *chip_of(sid_engine_state *state)
{
    return &static_cast<quarn_engine_record *>(state)->chip;
}

// The glue calls the table's slots without testing them, so an operation with nothing to do still
// needs a function.
void rebase_clock(sid_engine_state *, CLOCK) {}

std::string describe_state(sid_engine_state *) { return std::string(); }

}  // namespace

sid_engine_state *quarn_engine_open(uint8_t *registers)
{
    // This is raw zeroed memory and no C++ constructor runs, so the chip must be constructed in
    // place before its first register write.
    auto *record =
        static_cast<quarn_engine_record *>(mem_alloc_zeroed(1, sizeof(quarn_engine_record)));
    quarn_chip_construct(&record->chip);
    // Registers 25-31 are read-only: writing them would only set the bus value.
    for (int address = 0; address <= 24; address++) {
        quarn_chip_write_register(&record->chip, address, registers[address]);
    }
    return record;
}

int quarn_engine_configure(sid_engine_state *state, int sample_rate, int cycles_per_second)
{
    int filters = 0, model = 0, sampling = 0, passband_percent = 0;
    // The keys are all read before the chip is touched, so a failed read leaves its settings as
    // they were.
    if (resource_get_value("SidFilters", &filters) < 0 ||
        resource_get_value("SidModel", &model) < 0 ||
        resource_get_value("SidQuarnSampling", &sampling) < 0 ||
        resource_get_value("SidQuarnPassband", &passband_percent) < 0) {
        return 0;
    }
    quarn_chip *chip = chip_of(state);
    // The percentage is taken of half the sampling rate, the highest frequency the output can
    // carry: 44100 Hz at 90 percent gives 19845 Hz.
    const double passband = double(sample_rate) * passband_percent / 200.0;
    const bool is_8580 = model == 1 || model == 2;
    quarn_chip_select_model(chip, is_8580 ? 1 : 0);
    // Feeding 0 for the other models also removes the boost's constant when the key moves away
    // from 2.
    quarn_chip_feed_external_input(chip, model == 2 ? DIGI_BOOST_INPUT : 0);
    quarn_chip_use_filter(chip, filters ? 1 : 0);
    quarn_chip_use_output_filter(chip, filters ? 1 : 0);

    // A key value outside the known methods falls back to fast sampling instead of being refused.
    const int method =
        sampling >= QUARN_SAMPLE_INTERPOLATE && sampling <= QUARN_SAMPLE_RESAMPLE_FAST
            ? sampling
            : QUARN_SAMPLE_FAST;
    std::string method_text;
    switch (method) {
    case QUARN_SAMPLE_FAST:
        method_text = "fast";
        break;
    case QUARN_SAMPLE_INTERPOLATE:
        method_text = "interpolating";
        break;
    default:
        method_text = str_format("resampling, pass to %dHz", int(passband));
        break;
    }

    // The passband and gain are passed for all methods, though the message mentions the passband
    // for the resampling ones alone.
    if (!quarn_chip_configure_sampling(chip, cycles_per_second, method, sample_rate, passband,
                                       FIR_SCALE)) {
        log_print_warning(LOG_DEFAULT,
                          "Quarn: Out of spec, increase sampling rate or decrease maximum speed");
        return 0;
    }
    log_print_message(LOG_DEFAULT, "Quarn: %s, filter %s, sampling rate %dHz - %s",
                      is_8580 ? "MOS8580" : "MOS6581", filters ? "on" : "off", sample_rate,
                      method_text.c_str());
    return 1;
}

void quarn_engine_close(sid_engine_state *state)
{
    if (state == nullptr) {
        return;
    }
    // The chip must be destroyed while its memory is still valid; the free then matches the raw
    // allocation in quarn_engine_open.
    quarn_chip_destroy(chip_of(state));
    mem_free(static_cast<quarn_engine_record *>(state));
}

uint8_t quarn_engine_read(sid_engine_state *state, uint16_t address)
{
    return uint8_t(quarn_chip_read_register(chip_of(state), address));
}

void quarn_engine_store(sid_engine_state *state, uint16_t address, uint8_t value)
{
    quarn_chip_write_register(chip_of(state), address, value);
}

void quarn_engine_reset(sid_engine_state *state, CLOCK) { quarn_chip_reset(chip_of(state)); }

// The chip takes the cycle counter first and the glue's slot has it last, so the arguments are
// reordered here.
int quarn_engine_render_samples(sid_engine_state *state, int16_t *buffer, int frames, int stride,
                                int *cycles)
{
    return quarn_chip_render_samples(chip_of(state), cycles, buffer, frames, stride);
}

// Copies field by field, since the two layouts differ in names and widths: the chip's noise
// becomes the record's shift_register, for instance.
void quarn_engine_export_state(sid_engine_state *state, sid_snapshot_state *record)
{
    const quarn_state s = quarn_chip_export_state(chip_of(state));
    for (int i = 0; i < 32; i++) {
        record->registers[i] = s.registers[i];
    }
    record->bus_value = uint8_t(s.bus_value);
    record->bus_value_ttl = uint32_t(s.bus_value_ttl);
    for (int v = 0; v < 3; v++) {
        record->accumulator[v] = uint32_t(s.accumulator[v]);
        record->shift_register[v] = uint32_t(s.noise[v]);
        record->rate_counter[v] = uint16_t(s.rate_counter[v]);
        record->rate_counter_period[v] = uint16_t(s.rate_period[v]);
        record->exponential_counter[v] = uint16_t(s.exponential_counter[v]);
        record->exponential_counter_period[v] = uint16_t(s.exponential_period[v]);
        record->envelope_counter[v] = uint8_t(s.envelope_level[v]);
        record->envelope_state[v] = uint8_t(s.envelope_phase[v]);
        record->hold_zero[v] = s.hold_zero[v];
    }
}

// Starting from the chip's initial state matters for an all-zero record, which
// save_extended_module writes when chip 0 has no state: its periods of 0 are skipped and the
// initial ones remain.
void quarn_engine_import_state(sid_engine_state *state, const sid_snapshot_state *record)
{
    // The record may come from a file: the chip's import keeps every field in
    // range; here a period of 0 keeps the initial one.
    quarn_state s;
    quarn_state_init(&s);
    for (int i = 0; i < 32; i++) {
        s.registers[i] = record->registers[i];
    }
    s.bus_value = record->bus_value;
    s.bus_value_ttl = int(record->bus_value_ttl);
    for (int v = 0; v < 3; v++) {
        s.accumulator[v] = int(record->accumulator[v]);
        s.noise[v] = int(record->shift_register[v]);
        s.rate_counter[v] = record->rate_counter[v];
        if (record->rate_counter_period[v] != 0) {
            s.rate_period[v] = record->rate_counter_period[v];
        }
        s.exponential_counter[v] = record->exponential_counter[v];
        if (record->exponential_counter_period[v] != 0) {
            s.exponential_period[v] = record->exponential_counter_period[v];
        }
        s.envelope_level[v] = record->envelope_counter[v];
        s.envelope_phase[v] = record->envelope_state[v];
        // Any nonzero byte counts as set, so a stored 0xFF becomes 1.
        s.hold_zero[v] = record->hold_zero[v] ? 1 : 0;
    }
    quarn_chip_import_state(chip_of(state), &s);
}

// The slots are filled by position, so the order must follow the members of sid_engine.
const sid_engine quarn_engine_hooks = {
    quarn_engine_open,  quarn_engine_configure,    quarn_engine_close,          quarn_engine_read,
    quarn_engine_store, quarn_engine_reset,        quarn_engine_render_samples, rebase_clock,
    describe_state,     quarn_engine_export_state, quarn_engine_import_state,
};
