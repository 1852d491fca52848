// Quarn's multimode filter and output stage, in fixed point:
// the cutoff register picks a coefficient from a curve per chip model, the
// resonance sets the loop damping, routing and mode select what passes. The
// per-cycle routines are inline here: the chip calls them every cycle. Where
// a product can pass 32 bits it is taken in 64.
#pragma once

#include <cstdint>

struct quarn_filter {
    int enabled;
    int cutoff;        // 11 bits
    int resonance;     // 4 bits
    int routing;       // 1 voice 1, 2 voice 2, 4 voice 3, 8 external input
    int voice3_off;    // $80 or 0
    int mode;          // 1 low-pass, 2 band-pass, 4 high-pass
    int volume;        // 4 bits
    int mixer_offset;  // 6581 -454, 8580 0
    int H, B, L, U;    // high-pass, band-pass, low-pass, unfiltered sum
    int I;             // the routed sum of the last inputs
    int fc, fc1, fcn;  // cutoff coefficient, limited for one and for n cycles
    int D;             // damping
    int curve_6581[2048];
    int curve_8580[2048];
    const int *curve;
    const int (*points)[2];
    int point_count;
};

struct quarn_output_filter {
    int enabled;
    int mixer_offset;  // 6581 280065, 8580 0
    int L, H, O;
    int gL, gH;
};

// The cutoff curve points (register value, Hz), ends and the 6581's step
// written twice.
extern const int quarn_cutoff_points_6581[31][2];
extern const int quarn_cutoff_points_8580[19][2];

void quarn_filter_construct(quarn_filter *f);
void quarn_filter_enable(quarn_filter *f, int enabled);
void quarn_filter_set_model(quarn_filter *f, int is_8580);
void quarn_filter_reset(quarn_filter *f);
void quarn_filter_write_cutoff_low(quarn_filter *f, int value);
void quarn_filter_write_cutoff_high(quarn_filter *f, int value);
void quarn_filter_write_resonance_routing(quarn_filter *f, int value);
void quarn_filter_write_mode_volume(quarn_filter *f, int value);

void quarn_output_filter_construct(quarn_output_filter *f);
void quarn_output_filter_enable(quarn_output_filter *f, int enabled);
void quarn_output_filter_set_model(quarn_output_filter *f, int is_8580);
void quarn_output_filter_reset(quarn_output_filter *f);

// Takes the four inputs (voice outputs and external input): U and I. With
// the filter disabled H, B and L are cleared.
inline void quarn_filter_inputs(quarn_filter *f, int v1, int v2, int v3, int ext)
{
    v1 >>= 7;
    v2 >>= 7;
    v3 >>= 7;
    ext >>= 7;
    if (f->voice3_off && !(f->routing & 4)) {
        v3 = 0;
    }
    if (!f->enabled) {
        f->U = v1 + v2 + v3 + ext;
        f->I = 0;
        f->H = f->B = f->L = 0;
        return;
    }
    const int r = f->routing;
    const int routed =
        (v1 & -(r & 1)) + (v2 & -((r >> 1) & 1)) + (v3 & -((r >> 2) & 1)) + (ext & -((r >> 3) & 1));
    f->I = routed;
    f->U = v1 + v2 + v3 + ext - routed;
}

inline void quarn_filter_clock(quarn_filter *f, int v1, int v2, int v3, int ext)
{
    quarn_filter_inputs(f, v1, v2, v3, ext);
    if (!f->enabled) {
        return;
    }
    const int64_t dB = (int64_t(f->fc1) * f->H) >> 20;
    const int64_t dL = (int64_t(f->fc1) * f->B) >> 20;
    f->B = int(f->B - dB);
    f->L = int(f->L - dL);
    f->H = int(((int64_t(f->B) * f->D) >> 10) - f->L - f->I);
}

inline void quarn_filter_clock_cycles(quarn_filter *f, int n, int v1, int v2, int v3, int ext)
{
    quarn_filter_inputs(f, v1, v2, v3, ext);
    if (!f->enabled) {
        return;
    }
    while (n > 0) {
        const int step = n < 8 ? n : 8;
        const int64_t w = (int64_t(f->fcn) * step) >> 6;
        const int64_t dB = (w * f->H) >> 14;
        const int64_t dL = (w * f->B) >> 14;
        f->B = int(f->B - dB);
        f->L = int(f->L - dL);
        f->H = int(((int64_t(f->B) * f->D) >> 10) - f->L - f->I);
        n -= step;
    }
}

inline int quarn_filter_output(const quarn_filter *f)
{
    if (!f->enabled) {
        return int((int64_t(f->U) + f->mixer_offset) * f->volume);
    }
    int64_t F = 0;
    if (f->mode & 1) {
        F += f->L;
    }
    if (f->mode & 2) {
        F += f->B;
    }
    if (f->mode & 4) {
        F += f->H;
    }
    return int((int64_t(f->U) + F + f->mixer_offset) * f->volume);
}

inline void quarn_output_filter_clock(quarn_output_filter *f, int input)
{
    if (!f->enabled) {
        f->L = f->H = 0;
        f->O = input - f->mixer_offset;
        return;
    }
    const int old_L = f->L;
    f->O = old_L - f->H;
    f->L = int(old_L + ((int64_t(f->gL >> 8) * (int64_t(input) - old_L)) >> 12));
    f->H = int(f->H + ((int64_t(f->gH) * (int64_t(old_L) - f->H)) >> 20));
}

inline void quarn_output_filter_clock_cycles(quarn_output_filter *f, int n, int input)
{
    if (n < 1) {
        return;
    }
    if (!f->enabled) {
        f->L = f->H = 0;
        f->O = input - f->mixer_offset;
        return;
    }
    while (n > 0) {
        const int step = n < 8 ? n : 8;
        const int old_L = f->L;
        f->L = int(old_L + ((((int64_t(f->gL) * step) >> 8) * (int64_t(input) - old_L)) >> 12));
        f->O = old_L - f->H;
        f->H = int(f->H + ((int64_t(f->gH) * step * (int64_t(old_L) - f->H)) >> 20));
        n -= step;
    }
}
