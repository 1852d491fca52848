/*
 * Checks the combined-waveform tables of both chip models and the function that computes their
 * entries. Outline, range and symmetry are tested on the tables, the calculation is tested on
 * hand-made parameters, and one test ties the two together by recomputing entries from the stored
 * parameters.
 */
#include "sound/quarn/quarn_waves.h"

#include <gtest/gtest.h>

namespace {

int non_zero(const int32_t *t)
{
    int n = 0;
    for (int i = 0; i < 4096; i++) {
        n += t[i] != 0;
    }
    return n;
}

TEST(QuarnWaves, TablesHaveTheChipsOutline)
{
    const int32_t *st6581 = quarn_wave_table(0, QUARN_SAW_TRIANGLE);
    const int32_t *pt6581 = quarn_wave_table(0, QUARN_PULSE_TRIANGLE);
    const int32_t *ps8580 = quarn_wave_table(1, QUARN_PULSE_SAW);
    for (int i = 4092; i < 4096; i++) {
        EXPECT_EQ(st6581[i], 127) << i;
    }
    EXPECT_EQ(pt6581[2047], 255);
    for (int i = 3587; i < 4096; i++) {
        EXPECT_EQ(pt6581[i], 0) << i;
    }
    for (int i = 4088; i < 4096; i++) {
        EXPECT_EQ(ps8580[i], 255) << i;
    }
    // Counts may differ by five percent, so 216 accepts 206 to 226; small parameter changes pass,
    // a changed shape does not.
    EXPECT_NEAR(non_zero(st6581), 216, 216 * 0.05);
    EXPECT_NEAR(non_zero(pt6581), 884, 884 * 0.05);
    EXPECT_NEAR(non_zero(ps8580), 1500, 1500 * 0.05);
}

TEST(QuarnWaves, EveryTableIsBytesWithEntryZeroSilent)
{
    for (int model = 0; model < 2; model++) {
        for (int c = 0; c < 4; c++) {
            const int32_t *t = quarn_wave_table(model, c);
            EXPECT_EQ(t[0], 0) << model << " " << c;
            for (int i = 0; i < 4096; i++) {
                ASSERT_GE(t[i], 0);
                ASSERT_LE(t[i], 255);
            }
        }
    }
}

// The triangle folds at half way, so indices i and 4095 - i, such as 2047 and 2048, give it the
// same lines.
TEST(QuarnWaves, PulseTriangleUpperHalfMirrorsTheLower)
{
    for (int model = 0; model < 2; model++) {
        const int32_t *t = quarn_wave_table(model, QUARN_PULSE_TRIANGLE);
        for (int i = 0; i < 2048; i++) {
            ASSERT_EQ(t[4095 - i], t[i]) << model << " " << i;
        }
    }
}

TEST(QuarnWaves, TablesComeFromTheModel)
{
    for (int model = 0; model < 2; model++) {
        for (int c = 0; c < 4; c++) {
            const quarn_wave_model &m = quarn_wave_parameters(model, c);
            const int32_t *t = quarn_wave_table(model, c);
            // The odd stride reaches every pattern of low index bits while computing only 586
            // entries per table.
            for (int i = 0; i < 4096; i += 7) {
                ASSERT_EQ(t[i], quarn_wave_value(m, i)) << model << " " << c << " " << i;
            }
        }
    }
}

TEST(QuarnWaves, AHighLineNeedsEverySelectedWaveformHigh)
{
    // Without drain every line the combination holds high sounds.
    const quarn_wave_model open = {3, true, 1.0, 1e9, 1e9, 1.0};
    // The second set is the index shifted up by one. Both sets are high in 0xE0E, whose top eight
    // bits are 0xE0.
    EXPECT_EQ(quarn_wave_value(open, 0xF0F), 0xE0);  // lines 0xF0F & 0xE1E
    const quarn_wave_model folding = {5, false, 1.0, 1e9, 1e9, 1.0};
    // Here the triangle folds: 0x7FF gives 0xFFE and 0x800 gives 0xFFF, so both sides of the fold
    // yield 0xFF.
    EXPECT_EQ(quarn_wave_value(folding, 0x7FF), 0xFF);
    EXPECT_EQ(quarn_wave_value(folding, 0x800), 0xFF);
    // Drained by everything: silent.
    const quarn_wave_model closed = {6, true, 1.0, 0.0, 0.0, 1.0};
    EXPECT_EQ(quarn_wave_value(closed, 0xFFE), 0);
}

}  // namespace
