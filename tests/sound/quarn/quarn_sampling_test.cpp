// The four sampling methods on a sine fed through the external input, one
// cycle at a time (filters off, volume 15), measured against a sine fitted
// at the output's own rate over 0.25 s after 200 samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sound/quarn/quarn_chip.h"

namespace {

constexpr double PAL = 985248;
constexpr double PI = 3.14159265358979323846;
// The rate that the rounded step really yields, about 44100.015 Hz. Fitting at 44100 would let a
// 10 kHz sine drift by some 0.005 radian over 0.25 s, enough to spoil the higher ratios measured
// here.
const double OUTPUT_RATE = PAL * 65536 / 1464154;

struct Fit {
    double amplitude;  // of the fitted sine
    double rms_rest;   // of what remains besides it and the mean
    double rms_ac;     // of everything but the mean
    // The amplitude is divided by the square root of 2 to compare RMS with RMS: 10000 against a
    // rest of 7.07 gives 60 dB.
    double snr_db() const { return 20 * std::log10(amplitude / std::sqrt(2.0) / rms_rest); }
};

// Least squares of a sin + b cos + c at frequency f.
Fit fit_sine(const std::vector<int16_t> &x, double f)
{
    const size_t first = 200;
    const size_t count = size_t(0.25 * OUTPUT_RATE);
    EXPECT_GE(x.size(), first + count);
    const double w = 2 * PI * f / OUTPUT_RATE;
    // The normal equations, with the right-hand side in the fourth column. Fitting sine and cosine
    // together leaves the phase free, so the delay of a sampling method does not count as error.
    double m[3][4] = {};
    double mean = 0;
    for (size_t k = first; k < first + count; k++) {
        const double basis[3] = {std::sin(w * k), std::cos(w * k), 1.0};
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                m[i][j] += basis[i] * basis[j];
            }
            m[i][3] += basis[i] * x[k];
        }
        mean += x[k];
    }
    mean /= count;
    // No pivoting is needed while the three basis functions are independent; a frequency of 0
    // would make the sine column vanish and divide by zero.
    for (int i = 0; i < 3; i++) {  // Gauss-Jordan
        for (int r = 0; r < 3; r++) {
            if (r == i) {
                continue;
            }
            const double q = m[r][i] / m[i][i];
            for (int c = 0; c < 4; c++) {
                m[r][c] -= q * m[i][c];
            }
        }
    }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double rest = 0, ac = 0;
    for (size_t k = first; k < first + count; k++) {
        const double e = x[k] - (a * std::sin(w * k) + b * std::cos(w * k) + c);
        rest += e * e;
        ac += (x[k] - mean) * (x[k] - mean);
    }
    return {std::hypot(a, b), std::sqrt(rest / count), std::sqrt(ac / count)};
}

class QuarnSampling : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        quarn_chip_construct(&chip_);
        ASSERT_TRUE(quarn_chip_configure_sampling(&chip_, PAL, GetParam(), 44100, -1, 0.97));
        quarn_chip_use_filter(&chip_, 0);
        quarn_chip_use_output_filter(&chip_, 0);
        quarn_chip_write_register(&chip_, 0x18, 0x0F);
    }
    void TearDown() override { quarn_chip_destroy(&chip_); }

    // Each call restarts the sine at phase 0 on a chip that keeps its earlier state; the fit skips
    // the first 200 samples, which hold the transition.
    std::vector<int16_t> play(double frequency)
    {
        std::vector<int16_t> out;
        const size_t wanted = 200 + size_t(0.25 * OUTPUT_RATE) + 4;
        int16_t buffer[4];
        for (long cycle = 0; out.size() < wanted; cycle++) {
            quarn_chip_feed_external_input(
                &chip_, int(std::lround(30000 * std::sin(2 * PI * frequency * cycle / PAL))));
            // Set again for each pass, since the call counts it down to 0. Most passes return no
            // sample, as one falls due about every 22.34 cycles.
            int cycles = 1;
            const int n = quarn_chip_render_samples(&chip_, &cycles, buffer, 4, 1);
            EXPECT_EQ(cycles, 0);
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    quarn_chip chip_;
};

TEST_P(QuarnSampling, SineToNoiseAndAliasing)
{
    const int method = GetParam();
    const double snr_1k[4] = {50, 80, 65, 63};
    const double snr_10k[4] = {30, 70, 60, 60};
    const Fit at_1k = fit_sine(play(1000), 1000);
    EXPECT_GE(at_1k.snr_db(), snr_1k[method]) << "1 kHz";
    EXPECT_GT(at_1k.amplitude, 10000);
    const Fit at_10k = fit_sine(play(10000), 10000);
    EXPECT_GE(at_10k.snr_db(), snr_10k[method]) << "10 kHz";
    const std::vector<int16_t> high = play(30000);
    // These two methods do not filter before decimating, so 30 kHz folds to 44.1 - 30 = 14.1 kHz
    // at nearly full strength.
    if (method <= QUARN_SAMPLE_INTERPOLATE) {
        const Fit alias = fit_sine(high, OUTPUT_RATE - 30000);
        EXPECT_NEAR(20 * std::log10(alias.amplitude / at_1k.amplitude), 0, 1)
            << "alias at 14.1 kHz";
    } else {
        const Fit rest = fit_sine(high, OUTPUT_RATE - 30000);
        // Uses all that remains besides the mean, not just the fitted alias, so 30 kHz leaking
        // through in any form counts against the 65 dB.
        EXPECT_GE(20 * std::log10(at_1k.amplitude / std::sqrt(2.0) / rest.rms_ac), 65) << "30 kHz";
    }
    RecordProperty("snr_1k", int(at_1k.snr_db() * 10));
    RecordProperty("snr_10k", int(at_10k.snr_db() * 10));
    std::printf("method %d: 1 kHz %.1f dB, 10 kHz %.1f dB\n", method, at_1k.snr_db(),
                at_10k.snr_db());
}

// The values are the method numbers, and they also index the limit arrays, so a new method needs
// an entry in both.
INSTANTIATE_TEST_SUITE_P(Methods, QuarnSampling, ::testing::Values(0, 1, 2, 3));

}  // namespace
