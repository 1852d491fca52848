#include "sound/quarn/quarn_waves.h"

#include <cmath>
#include <cstdlib>

// The pull-down model (quarn_waves.h) with the parameters of each table.
// The tables whose outline is known were fitted to it: spread and
// threshold so that the count of non-zero entries comes out as given, and
// what the outline needs beyond that:
// - 6581 sawtooth+triangle (216 non-zero, the last four 127): the triangle
//   does not fold while sawtooth is selected, so the lines are i & (i << 1)
//   and line 0 is always low; the top line is drained more easily (threshold
//   0.1, below the drain of 0.16 that line 0 alone puts on it at spread 6),
//   so it never sounds and the top entries are 127. Spread 6, threshold 2.64:
//   216 non-zero, thresholds 2.60-2.68 all stay within 5%.
// - 6581 pulse+triangle (884 non-zero, entry 2047 255, entries above 3586
//   0): a low top line drains three times as hard, so the steps whose
//   triangle has lines 10 and 11 low (entries below 509 and their mirror
//   above 3586) fall silent. Spread 6, threshold 2.238: 884 non-zero, the
//   first at 511, the last at 3584; entry 2047 has line 0 alone low and
//   keeps all eight lines. The table is read through the folded index
//   (0-2047); 2048-4095 are filled as the mirror, entry 4095 - i = entry i.
// - 8580 pulse+sawtooth (1500 non-zero, entries 4088-4095 255): spread 7,
//   threshold 2.715: 1500 non-zero, the first at 127.
// The five tables without a known outline take the parameters of a fitted table
// of the same chip: the 6581's pulse+sawtooth and pulse+sawtooth+triangle
// those of its pulse+triangle (996 and 142 non-zero), the 8580's
// sawtooth+triangle, pulse+triangle and pulse+sawtooth+triangle those of its
// pulse+sawtooth (229, 1316 and 229: with every line of a high pulse high,
// pulse+sawtooth+triangle equals sawtooth+triangle under one parameter set).
// Entry 0 of every table is 0: all lines are low there but line 11 of a
// pulse table, which the others drain.

namespace {

constexpr quarn_wave_model models[2][4] = {
    {
        {3, true, 6.0, 2.64, 0.1, 1.0},     // 6581 sawtooth+triangle
        {5, true, 6.0, 2.238, 2.238, 3.0},  // 6581 pulse+triangle
        {6, true, 6.0, 2.238, 2.238, 3.0},  // 6581 pulse+sawtooth
        {7, true, 6.0, 2.238, 2.238, 3.0},  // 6581 pulse+sawtooth+triangle
    },
    {
        {3, true, 7.0, 2.715, 2.715, 1.0},  // 8580 sawtooth+triangle
        {5, true, 7.0, 2.715, 2.715, 1.0},  // 8580 pulse+triangle
        {6, true, 7.0, 2.715, 2.715, 1.0},  // 8580 pulse+sawtooth
        {7, true, 7.0, 2.715, 2.715, 1.0},  // 8580 pulse+sawtooth+triangle
    },
};

struct wave_tables {
    int32_t entries[2][4][4096];
    wave_tables()
    {
        for (int m = 0; m < 2; m++) {
            for (int c = 0; c < 4; c++) {
                const quarn_wave_model &model = models[m][c];
                int32_t *t = entries[m][c];
                if (c == QUARN_PULSE_TRIANGLE) {
                    for (int i = 0; i < 2048; i++) {
                        t[i] = quarn_wave_value(model, i);
                        t[4095 - i] = t[i];
                    }
                } else {
                    for (int i = 0; i < 4096; i++) {
                        t[i] = quarn_wave_value(model, i);
                    }
                }
            }
        }
    }
};

}  // namespace

uint8_t quarn_wave_value(const quarn_wave_model &model, int index)
{
    int folded = index;
    bool folds = !((model.waves & 2) && model.saw_stops_fold);
    if (folds && (index & 0x800)) {
        folded = ~index;
    }
    const int triangle = (folded << 1) & 0xFFF;
    int lines = 0xFFF;
    if (model.waves & 1) {
        lines &= triangle;
    }
    if (model.waves & 2) {
        lines &= index & 0xFFF;
    }
    int out = 0;
    for (int b = 4; b < 12; b++) {
        if (!((lines >> b) & 1)) {
            continue;
        }
        double drain = 0.0;
        for (int k = 0; k < 12; k++) {
            if (!((lines >> k) & 1)) {
                drain +=
                    (k == 11 ? model.top_weight : 1.0) * std::exp(-std::abs(k - b) / model.spread);
            }
        }
        if (drain < (b == 11 ? model.top_threshold : model.threshold)) {
            out |= 1 << b;
        }
    }
    return uint8_t(out >> 4);
}

const quarn_wave_model &quarn_wave_parameters(int model_8580, int combination)
{
    return models[model_8580 ? 1 : 0][combination & 3];
}

const int32_t *quarn_wave_table(int model_8580, int combination)
{
    static const wave_tables tables;
    return tables.entries[model_8580 ? 1 : 0][combination & 3];
}
