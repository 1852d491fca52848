/*
 * Checks the two filters of the sound chip, partly on their own and partly inside a whole chip.
 * The cutoff curves are compared with a direct evaluation of the spline through the published
 * point tables, and register writes are checked against the coefficients they produce. Other tests
 * clock known voice levels through the mixer and compare exact sums, or drive the filter hard to
 * reach its largest products. The expected sums depend on the selected model, whose offsets
 * differ.
 */
#include "sound/quarn/quarn_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "sound/quarn/quarn_chip.h"

namespace {

// The cubic of the segment p1-p2 of four points with the curve's slope
// rules, evaluated directly.
double cubic_at(const int (*p)[2], int i, double x)
{
    // The cubic runs between the two middle points; the outer ones only shape the slopes. An outer
    // point that repeats its neighbour marks an end of the curve, where no slope can be taken
    // across it.
    const double x0 = p[i][0], y0 = p[i][1], x1 = p[i + 1][0], y1 = p[i + 1][1];
    const double x2 = p[i + 2][0], y2 = p[i + 2][1], x3 = p[i + 3][0], y3 = p[i + 3][1];
    double k1, k2;
    if (x0 == x1 && x2 == x3) {
        k1 = k2 = (y2 - y1) / (x2 - x1);
    } else if (x0 == x1) {
        // The far end takes the slope between its neighbours. The near end is then chosen to make
        // the second derivative 0 there, which gives k1 = (3 x chord slope - k2) / 2.
        k2 = (y3 - y1) / (x3 - x1);
        k1 = (3 * (y2 - y1) / (x2 - x1) - k2) / 2;
    } else if (x2 == x3) {
        k1 = (y2 - y0) / (x2 - x0);
        k2 = (3 * (y2 - y1) / (x2 - x1) - k1) / 2;
    } else {
        k1 = (y2 - y0) / (x2 - x0);
        k2 = (y3 - y1) / (x3 - x1);
    }
    const double dx = x2 - x1;
    // Solves for the polynomial in x itself: a and b follow from the two end slopes, c from the
    // slope at x1, and d makes the curve pass through the first middle point.
    const double a = (k1 + k2 - 2 * (y2 - y1) / dx) / (dx * dx);
    const double b = ((k2 - k1) / dx - 3 * (x1 + x2) * a) / 2;
    const double c = k1 - (3 * a * x1 + 2 * b) * x1;
    const double d = y1 - ((a * x1 + b) * x1 + c) * x1;
    return ((a * x + b) * x + c) * x + d;
}

void expect_curve_follows_points(const int *curve, const int (*p)[2], int count)
{
    for (int i = 0; i + 3 < count; i++) {
        // Two middle points with the same x mark a jump or an end and have no width; evaluating
        // the cubic there would divide by zero.
        const int x1 = p[i + 1][0], x2 = p[i + 2][0];
        if (x1 == x2) {
            continue;
        }
        EXPECT_EQ(curve[x1], p[i + 1][1]) << "segment from " << x1;
        // Entries a later segment overwrites belong to that one.
        const int last = i + 4 < count && p[i + 3][0] != x2 ? x2 - 1 : x2;
        // The segment's end point is left to the next segment, unless a jump or the end of the
        // table follows. The tolerance of 1 covers truncation, where 99.9999 and 100.0 store
        // different integers.
        for (int x = x1; x <= last; x++) {
            // Stored as the curve stores it: negative as 0, truncated.
            const double y = cubic_at(p, i, x);
            const int stored = y < 0 ? 0 : int(y);
            EXPECT_LE(std::abs(curve[x] - stored), 1) << "x " << x << " cubic " << y;
        }
    }
}

class QuarnFilter : public ::testing::Test {
protected:
    void SetUp() override { quarn_filter_construct(&f_); }
    quarn_filter f_;
};

TEST_F(QuarnFilter, CurvesFollowThePointsBySpline)
{
    EXPECT_EQ(f_.curve_6581[0], 220);
    // Neighbouring entries on either side of a jump: the curve falls from 6000 to 4600 between
    // cutoff 1023 and 1024.
    EXPECT_EQ(f_.curve_6581[1023], 6000);
    EXPECT_EQ(f_.curve_6581[1024], 4600);
    EXPECT_EQ(f_.curve_6581[1664], 16000);
    expect_curve_follows_points(f_.curve_6581, quarn_cutoff_points_6581, 31);
    expect_curve_follows_points(f_.curve_8580, quarn_cutoff_points_8580, 19);
    for (int x = 0; x < 2048; x++) {
        ASSERT_GE(f_.curve_6581[x], 0);
        ASSERT_GE(f_.curve_8580[x], 0);
    }
}

TEST_F(QuarnFilter, CutoffCoefficientsAndDamping)
{
    EXPECT_EQ(f_.fc, 1449);
    // The cutoff has 11 bits, eight from the high register and three from the low one: 0x7F x 8 +
    // 7 = 1023. There the curve holds 6000, and 6000 x 2 pi x 1.048576 gives 39530, just as 220
    // gives the initial 1449.
    quarn_filter_write_cutoff_high(&f_, 0x7F);
    quarn_filter_write_cutoff_low(&f_, 0x07);
    EXPECT_EQ(f_.cutoff, 1023);
    EXPECT_EQ(f_.fc, 39530);
    quarn_filter_write_cutoff_high(&f_, 0xFF);
    EXPECT_EQ(f_.cutoff, 2047);
    EXPECT_EQ(f_.fc1, 105414);
    EXPECT_EQ(f_.fcn, 26353);
    EXPECT_EQ(f_.D, 1448);
    // One register holds two values: the high four bits set the resonance to 15, and the low four
    // become the routing, 7.
    quarn_filter_write_resonance_routing(&f_, 0xF7);
    EXPECT_EQ(f_.D, 599);
    EXPECT_EQ(f_.routing, 7);
    quarn_filter_reset(&f_);
    EXPECT_EQ(f_.cutoff, 0);
    EXPECT_EQ(f_.fc, 1449);
    EXPECT_EQ(f_.D, 1448);
}

TEST_F(QuarnFilter, ModeZeroSilencesTheRoutedVoices)
{
    quarn_filter_write_resonance_routing(&f_, 0x01);
    quarn_filter_write_mode_volume(&f_, 0x0F);
    quarn_filter_clock(&f_, 100 << 7, 0, 0, 0);
    // Inputs are scaled down by 7 bits, so the voice counts as 100. Routed into a filter with no
    // mode selected it vanishes from the sum, leaving the offset of -454 times volume 15; unrouted
    // it adds its 100.
    EXPECT_EQ(quarn_filter_output(&f_), (0 - 454) * 15);
    quarn_filter_write_resonance_routing(&f_, 0x00);
    quarn_filter_clock(&f_, 100 << 7, 0, 0, 0);
    EXPECT_EQ(quarn_filter_output(&f_), (100 - 454) * 15);
}

TEST_F(QuarnFilter, Voice3OffMutesItUnlessRouted)
{
    quarn_filter_enable(&f_, 0);
    // The top bit of the mode register mutes voice 3 on the direct path, and the low four bits
    // remain the volume. Clearing the bit brings back its 50.
    quarn_filter_write_mode_volume(&f_, 0x8F);
    quarn_filter_clock(&f_, 0, 0, 50 << 7, 0);
    EXPECT_EQ(quarn_filter_output(&f_), -454 * 15);
    quarn_filter_write_mode_volume(&f_, 0x0F);
    quarn_filter_clock(&f_, 0, 0, 50 << 7, 0);
    EXPECT_EQ(quarn_filter_output(&f_), (50 - 454) * 15);
}

TEST_F(QuarnFilter, SilentChipOutputWithBothFiltersOff)
{
    quarn_chip chip;
    quarn_chip_construct(&chip);
    quarn_chip_use_filter(&chip, 0);
    quarn_chip_use_output_filter(&chip, 0);
    quarn_chip_write_register(&chip, 0x18, 0x0F);
    quarn_chip_run_cycles(&chip, 100);
    // Idle voices are not at zero on this model. They add 12240 to the mixer, so (12240 - 454) x
    // 15 - 280065 = -103275, which divided by 11 gives -9388.
    EXPECT_EQ(quarn_chip_sample_output(&chip), -9388);
    quarn_chip_write_register(&chip, 0x18, 0x00);
    quarn_chip_step_cycle(&chip);
    // At volume 0 only the output filter's offset remains: -280065 / 11 = -25460. The second model
    // has no such offset and is silent at 0.
    EXPECT_EQ(quarn_chip_sample_output(&chip), -25460);
    quarn_chip_select_model(&chip, 1);
    quarn_chip_write_register(&chip, 0x18, 0x0F);
    quarn_chip_step_cycle(&chip);
    EXPECT_EQ(quarn_chip_sample_output(&chip), 0);
    quarn_chip_destroy(&chip);
}

// The largest products of the filter's arithmetic: cutoff $FF,
// resonance 15, routed pulses at full level. The filter runs without
// overflow (the sanitiser build traps signed overflow) and stays bounded.
TEST_F(QuarnFilter, ResonantFilterWithLoudRoutedPulsesStaysInRange)
{
    quarn_chip chip;
    quarn_chip_construct(&chip);
    // The voices get slightly different frequencies, so their pulses drift through many phase
    // relations and at times add up. The control register comes last, so the gate opens with the
    // envelope settings in place.
    for (int v = 0; v < 3; v++) {
        quarn_chip_write_register(&chip, 7 * v + 1, 0x40 + v);
        quarn_chip_write_register(&chip, 7 * v + 3, 0x08);
        quarn_chip_write_register(&chip, 7 * v + 5, 0x00);
        quarn_chip_write_register(&chip, 7 * v + 6, 0xF0);
        quarn_chip_write_register(&chip, 7 * v + 4, 0x41);
    }
    quarn_chip_write_register(&chip, 0x15, 0x07);
    quarn_chip_write_register(&chip, 0x16, 0xFF);
    quarn_chip_write_register(&chip, 0x17, 0xFF);
    quarn_chip_write_register(&chip, 0x18, 0x7F);
    int64_t largest = 0;
    for (int i = 0; i < 200000; i++) {
        // Alternates single cycles with spans of 7 to exercise both ways of clocking the filter,
        // 800000 cycles in all.
        if (i % 2) {
            quarn_chip_step_cycle(&chip);
        } else {
            quarn_chip_run_cycles(&chip, 7);
        }
        const int64_t product = int64_t(chip.filter.fc1) * chip.filter.H;
        largest = std::max(largest, product < 0 ? -product : product);
    }
    // Proves that the run reached the critical range: a product above 2^31 does not fit in 32
    // bits, so the filter has to multiply in 64.
    EXPECT_GT(largest, int64_t(1) << 31);
    quarn_chip_destroy(&chip);
}

TEST(QuarnOutputFilter, OffsetsAndCoefficients)
{
    quarn_output_filter f;
    quarn_output_filter_construct(&f);
    EXPECT_EQ(f.mixer_offset, 280065);
    EXPECT_EQ(f.gL, 104858);
    EXPECT_EQ(f.gH, 105);
    quarn_output_filter_set_model(&f, 1);
    EXPECT_EQ(f.mixer_offset, 0);
    // One cycle: O takes the old states; n cycles in steps of up to 8.
    quarn_output_filter_clock(&f, 100000);
    EXPECT_EQ(f.O, 0);
    EXPECT_EQ(f.L, (409 * 100000) >> 12);
    quarn_output_filter_reset(&f);
    quarn_output_filter_clock_cycles(&f, 8, 100000);
    // The step multiplies before it shifts: 104858 x 8 >> 8 is 3276, whereas eight times the
    // single-cycle 409 would be 3272.
    EXPECT_EQ(f.L, int(((int64_t(104858) * 8 >> 8) * 100000) >> 12));
    quarn_output_filter_enable(&f, 0);
    quarn_output_filter_clock(&f, 1234);
    EXPECT_EQ(f.O, 1234);
    EXPECT_EQ(f.L, 0);
}

}  // namespace
