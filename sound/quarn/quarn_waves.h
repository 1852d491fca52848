// The combined waveforms of the SID: where several waveform generators drive
// the shared output lines at once, the lines pull each other down. One model
// of that pull-down serves both engines: Quarn's eight tables are built from
// it here, and the fast engine (sound/sid/brisksid.cpp) builds its own tables
// from it with parameters of its own.
#pragma once

#include <cstdint>

// A low output line drains each high line of the combination with a weight
// of exp(-distance / spread); a high line stays high while the summed drain
// is below its threshold. The top line (bit 11) has a threshold of its own
// and, while low, drains the others with a weight of its own.
struct quarn_wave_model {
    int waves;            // selected generators: 1 triangle, 2 sawtooth, 4 pulse
    bool saw_stops_fold;  // the triangle does not fold while sawtooth is selected
    double spread;
    double threshold;      // lines 4-10
    double top_threshold;  // line 11
    double top_weight;     // factor on the drain of a low line 11
};

// The 8 output bits (lines 11-4) of the combination at accumulator step
// index (0-4095, the accumulator's top 12 bits). The triangle of step i is
// i << 1 for i below 2048 and ~i << 1 above (12 bits), or i << 1 throughout
// where it does not fold; a selected pulse holds every line high.
uint8_t quarn_wave_value(const quarn_wave_model &model, int index);

// Quarn's combinations, in the order of the oscillator's table pointers.
enum quarn_wave_combination : int {
    QUARN_SAW_TRIANGLE,
    QUARN_PULSE_TRIANGLE,
    QUARN_PULSE_SAW,
    QUARN_PULSE_SAW_TRIANGLE,
};

// The parameters of one of Quarn's eight tables (model 0 6581, 1 8580).
const quarn_wave_model &quarn_wave_parameters(int model_8580, int combination);

// One of Quarn's eight tables: 4096 entries of 0-255, built from the model
// on the first call (thread-safe) and kept for the program's life.
const int32_t *quarn_wave_table(int model_8580, int combination);
