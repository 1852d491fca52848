// Alarms: timed callbacks on one CPU's clock. Each CPU owns one alarm
// context; modules create their alarms once and arm them at absolute clock
// values, and the CPU loop calls every alarm whose clock has been reached.
#pragma once

#include <string>

#include "core/types.h"

constexpr int ALARM_CONTEXT_MAX_PENDING = 256;
constexpr CLOCK ALARM_NONE_PENDING = 0xFFFFFFFF;

// offset: how many cycles late the alarm runs (0 when exactly on time).
// The callback must re-arm its alarm later or unset it; it may arm or unset
// any other alarm of the context.
using alarm_callback = void (*)(int offset, void *data);

// POSIX declares a function alarm(), which hides the struct's plain name in
// any file that sees <unistd.h>: write alarm_t (or struct alarm).
struct alarm;
using alarm_t = struct alarm;

struct pending_alarm {
    alarm_t *owner;
    CLOCK clk;
};

struct alarm_context {
    std::string name;
    alarm_t *alarms = nullptr;  // every alarm of the context, newest first
    // Unordered; next_pending_clk / next_pending_idx cache its minimum.
    pending_alarm pending[ALARM_CONTEXT_MAX_PENDING] = {};
    int num_pending = 0;
    CLOCK next_pending_clk = ALARM_NONE_PENDING;
    int next_pending_idx = -1;
    bool allocated = false;  // made by alarm_context_create
};

struct alarm {
    std::string name;
    alarm_context *context;
    alarm_callback callback;
    int pending_idx;  // -1 when not pending
    void *data;
    alarm_t *next;
    alarm_t *prev;
};

// The context "MainCPU" of the main CPU's clock, made at start-up.
extern alarm_context *maincpu_alarm_context;

alarm_context *alarm_context_create(const char *name);
// Makes a caller-provided record an empty context.
void alarm_context_init(alarm_context *context, const char *name);
// Destroys every alarm of the context, then the context (a record set up
// with alarm_context_init is left to its owner, emptied).
void alarm_context_destroy(alarm_context *context);
// direction > 0 adds the amount to every pending clock, < 0 subtracts it.
void alarm_context_shift_clocks(alarm_context *context, CLOCK amount, int direction);

alarm_t *alarm_create(alarm_context *context, const char *name, alarm_callback callback,
                      void *data);
// NULL is allowed.
void alarm_destroy(alarm_t *a);
void alarm_unset(alarm_t *a);

// Out-of-line parts of alarm_set.
void alarm_log_too_many();
void alarm_context_update_next_pending(alarm_context *context);

// Arms the alarm at clk, or moves it when it is pending already. A 257th
// pending alarm of one context is refused with a log line.
inline void alarm_set(alarm_t *a, CLOCK clk)
{
    alarm_context *context = a->context;
    int idx = a->pending_idx;

    if (idx < 0) {
        int n = context->num_pending;
        if (n >= ALARM_CONTEXT_MAX_PENDING) {
            alarm_log_too_many();
            return;
        }
        context->pending[n] = {a, clk};
        context->num_pending = n + 1;
        a->pending_idx = n;
        // A tie keeps the entry that became next-due first.
        if (clk < context->next_pending_clk) {
            context->next_pending_clk = clk;
            context->next_pending_idx = n;
        }
    } else {
        context->pending[idx].clk = clk;
        if (clk < context->next_pending_clk || idx == context->next_pending_idx) {
            alarm_context_update_next_pending(context);
        }
    }
}

inline bool alarm_is_pending(const alarm_t *a) { return a->pending_idx >= 0; }

// The due test of the CPU loops: cpu_clk >= this clock means an alarm is due.
inline CLOCK alarm_context_next_pending_clk(const alarm_context *context)
{
    return context->next_pending_clk;
}

// Calls every alarm due at cpu_clk, earliest (by the cached next-due entry)
// first, each with how many cycles late it runs. The clock is re-read after
// every call: a callback may advance it (the video chip stealing the bus).
inline void alarm_context_dispatch(alarm_context *context, const CLOCK &cpu_clk)
{
    while (cpu_clk >= context->next_pending_clk && context->next_pending_idx >= 0) {
        alarm_t *a = context->pending[context->next_pending_idx].owner;
        a->callback(static_cast<int>(cpu_clk - context->next_pending_clk), a->data);
    }
}
