/*
 * Expands the cutoff point tables into curves and turns register writes into the integer
 * coefficients that the inline clock routines read. Construction fills both 2048-entry Hz tables
 * once, so selecting a model only switches pointers and recomputes. Cutoff and resonance writes
 * refresh the derived fc, fc1, fcn or D at once, which keeps floating point out of the clocking.
 * The output stage has fixed gains; only its offset follows the model.
 */
#include "sound/quarn/quarn_filter.h"

#include <cmath>

const int quarn_cutoff_points_6581[31][2] = {
    {0, 220},      {0, 220},      {128, 230},    {256, 250},    {384, 300},    {512, 420},
    {640, 780},    {768, 1600},   {832, 2300},   {896, 3200},   {960, 4300},   {992, 5000},
    {1008, 5400},  {1016, 5700},  {1023, 6000},  {1023, 6000},  {1024, 4600},  {1024, 4600},
    {1032, 4800},  {1056, 5300},  {1088, 6000},  {1120, 6600},  {1152, 7200},  {1280, 9500},
    {1408, 12000}, {1536, 14500}, {1664, 16000}, {1792, 17100}, {1920, 17700}, {2047, 18000},
    {2047, 18000},
};

const int quarn_cutoff_points_8580[19][2] = {
    {0, 0},        {0, 0},        {128, 800},    {256, 1600},   {384, 2500},
    {512, 3300},   {640, 4100},   {768, 4800},   {896, 5600},   {1024, 6500},
    {1152, 7500},  {1280, 8400},  {1408, 9200},  {1536, 9800},  {1664, 10500},
    {1792, 11000}, {1920, 11700}, {2047, 12500}, {2047, 12500},
};

namespace {

constexpr double PI = 3.14159265358979323846;

// The cubic through (x1, y1) and (x2, y2) with slopes k1 and k2, drawn from
// y1 exactly by forward differences at unit steps.
void draw_segment(int *curve, double x1, double y1, double x2, double y2, double k1, double k2)
{
    const double dx = x2 - x1, dy = y2 - y1;
    const double a = ((k1 + k2) - 2 * dy / dx) / (dx * dx);
    const double b = ((k2 - k1) / dx - 3 * (x1 + x2) * a) / 2;
    const double c = k1 - (3 * x1 * a + 2 * b) * x1;
    double y = y1;
    // First, second and third differences of the cubic at x1. The third is constant, so three
    // additions per step yield the next value.
    double d1 = (3 * a * (x1 + 1) + 2 * b) * x1 + ((a + b) + c);
    double d2 = 6 * a * (x1 + 1) + 2 * b;
    const double d3 = 6 * a;
    // x2 is included: neighbouring segments both write their shared point, and entry 2047 is
    // reached only this way.
    for (double x = x1; x <= x2; x += 1) {
        curve[int(x)] = y < 0 ? 0 : int(y);
        y += d1;
        d1 += d2;
        d2 += d3;
    }
}

void build_curve(int *curve, const int (*p)[2], int count)
{
    for (int i = 0; i + 3 < count; i++) {
        const double x0 = p[i][0], y0 = p[i][1], x1 = p[i + 1][0], y1 = p[i + 1][1];
        const double x2 = p[i + 2][0], y2 = p[i + 2][1], x3 = p[i + 3][0], y3 = p[i + 3][1];
        // A doubled point makes a zero-width segment, which would divide by zero below.
        if (x1 == x2) {
            continue;
        }
        double k1, k2;
        // Both ends doubled gives a straight line: 1023 to 1024 on the 6581 drops from 6000 to
        // 4600 with slope -1400.
        if (x0 == x1 && x2 == x3) {
            k1 = k2 = (y2 - y1) / (x2 - x1);
        } else if (x0 == x1) {
            k2 = (y3 - y1) / (x3 - x1);
            // With no neighbour on this side, the slope is chosen so that the second derivative is
            // zero at x1.
            k1 = (3 * (y2 - y1) / (x2 - x1) - k2) / 2;
        } else if (x2 == x3) {
            k1 = (y2 - y0) / (x2 - x0);
            k2 = (3 * (y2 - y1) / (x2 - x1) - k1) / 2;
        } else {
            k1 = (y2 - y0) / (x2 - x0);
            k2 = (y3 - y1) / (x3 - x1);
        }
        draw_segment(curve, x1, y1, x2, y2, k1, k2);
    }
}

void set_cutoff_coefficient(quarn_filter *f)
{
    // 2 pi f per microsecond, scaled by 2^20 to match the shifts in the clock routines; 1.048576
    // is 2^20 / 10^6.
    f->fc = int(f->curve[f->cutoff] * 2 * PI * 1.048576);
    // The limits equal 16000 Hz for single-cycle steps and 4000 Hz for steps of up to 8 cycles. A
    // curve value of 18000 gives fc 118591, so both apply.
    f->fc1 = f->fc < 105415 ? f->fc : 105414;
    f->fcn = f->fc < 26354 ? f->fc : 26353;
}

// 1/Q scaled by 1024: resonance 0 gives 1448, 15 gives 599.
void set_damping(quarn_filter *f) { f->D = int(1024 / (0.707 + f->resonance / 15.0)); }

}  // namespace

void quarn_filter_construct(quarn_filter *f)
{
    f->enabled = 1;
    f->cutoff = f->resonance = f->routing = f->voice3_off = f->mode = f->volume = 0;
    f->H = f->B = f->L = f->U = f->I = 0;
    build_curve(f->curve_6581, quarn_cutoff_points_6581, 31);
    build_curve(f->curve_8580, quarn_cutoff_points_8580, 19);
    // Must come last: it reads the curves, cutoff and resonance set above.
    quarn_filter_set_model(f, 0);
}

void quarn_filter_enable(quarn_filter *f, int enabled) { f->enabled = enabled ? 1 : 0; }

void quarn_filter_set_model(quarn_filter *f, int is_8580)
{
    if (is_8580) {
        f->mixer_offset = 0;
        f->curve = f->curve_8580;
        f->points = quarn_cutoff_points_8580;
        f->point_count = 19;
    } else {
        f->mixer_offset = -454;
        f->curve = f->curve_6581;
        f->points = quarn_cutoff_points_6581;
        f->point_count = 31;
    }
    set_cutoff_coefficient(f);
    set_damping(f);
}

void quarn_filter_reset(quarn_filter *f)
{
    // The enabled flag and the selected model survive a reset.
    f->cutoff = f->resonance = f->routing = f->voice3_off = f->mode = f->volume = 0;
    f->H = f->B = f->L = f->U = f->I = 0;
    set_cutoff_coefficient(f);
    f->D = 1448;
}

void quarn_filter_write_cutoff_low(quarn_filter *f, int value)
{
    f->cutoff = (f->cutoff & 0x7F8) | (value & 7);
    set_cutoff_coefficient(f);
}

void quarn_filter_write_cutoff_high(quarn_filter *f, int value)
{
    // Masking keeps the index within the curve: $FF here with low bits 7 gives 2047.
    f->cutoff = ((value << 3) & 0x7F8) | (f->cutoff & 7);
    set_cutoff_coefficient(f);
}

void quarn_filter_write_resonance_routing(quarn_filter *f, int value)
{
    f->resonance = (value >> 4) & 0x0F;
    f->routing = value & 0x0F;
    set_damping(f);
}

void quarn_filter_write_mode_volume(quarn_filter *f, int value)
{
    f->voice3_off = value & 0x80;
    f->mode = (value >> 4) & 7;
    f->volume = value & 0x0F;
}

void quarn_output_filter_construct(quarn_output_filter *f)
{
    f->enabled = 1;
    // Gains scaled by 2^20: about 0.1 and 0.0001 per cycle.
    f->gL = 104858;
    f->gH = 105;
    quarn_output_filter_set_model(f, 0);
    quarn_output_filter_reset(f);
}

void quarn_output_filter_enable(quarn_output_filter *f, int enabled)
{
    f->enabled = enabled ? 1 : 0;
}

void quarn_output_filter_set_model(quarn_output_filter *f, int is_8580)
{
    f->mixer_offset = is_8580 ? 0 : 280065;
}

void quarn_output_filter_reset(quarn_output_filter *f) { f->L = f->H = f->O = 0; }
