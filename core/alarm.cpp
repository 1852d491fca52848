/*
 * Holds the alarms of a context in two structures: a linked list that owns the alarm records, and
 * an unordered array of the armed ones. An armed alarm knows its array slot through pending_idx,
 * and the context caches the earliest slot, so the CPU loop's due test is one comparison. Array,
 * slot indexes and cache have to change together, here as well as in alarm_set.
 */
#include "core/alarm.h"

#include "core/log.h"

alarm_context *maincpu_alarm_context = nullptr;

namespace {

void context_reset(alarm_context *context, const char *name)
{
    context->name = name != nullptr ? name : "";
    context->alarms = nullptr;
    context->num_pending = 0;
    context->next_pending_clk = ALARM_NONE_PENDING;
    context->next_pending_idx = -1;
}

}  // namespace

alarm_context *alarm_context_create(const char *name)
{
    auto *context = new alarm_context;
    context_reset(context, name);
    context->allocated = true;
    return context;
}

void alarm_context_init(alarm_context *context, const char *name)
{
    context_reset(context, name);
    context->allocated = false;
}

void alarm_context_destroy(alarm_context *context)
{
    if (context == nullptr) {
        return;
    }
    // alarm_destroy unlinks the head, so the list shrinks with each pass.
    while (context->alarms != nullptr) {
        alarm_destroy(context->alarms);
    }
    context->name.clear();
    if (context == maincpu_alarm_context) {
        maincpu_alarm_context = nullptr;
    }
    if (context->allocated) {
        delete context;
    }
}

void alarm_context_shift_clocks(alarm_context *context, CLOCK amount, int direction)
{
    // With nothing pending the cached clock is ALARM_NONE_PENDING; shifting that marker would turn
    // it into an ordinary due time.
    if (direction == 0 || context->num_pending == 0) {
        return;
    }
    for (int i = 0; i < context->num_pending; i++) {
        if (direction > 0) {
            context->pending[i].clk += amount;
        } else {
            context->pending[i].clk -= amount;
        }
    }
    if (direction > 0) {
        context->next_pending_clk += amount;
    } else {
        context->next_pending_clk -= amount;
    }
}

alarm_t *alarm_create(alarm_context *context, const char *name, alarm_callback callback, void *data)
{
    auto *a = new alarm_t{
        name != nullptr ? name : "", context, callback, -1, data, context->alarms, nullptr};
    if (context->alarms != nullptr) {
        context->alarms->prev = a;
    }
    context->alarms = a;
    return a;
}

void alarm_destroy(alarm_t *a)
{
    if (a == nullptr) {
        return;
    }
    // Disarming comes first, as a pending slot would otherwise keep pointing at the freed record.
    alarm_unset(a);
    alarm_context *context = a->context;
    if (a->prev != nullptr) {
        a->prev->next = a->next;
    } else {
        context->alarms = a->next;
    }
    if (a->next != nullptr) {
        a->next->prev = a->prev;
    }
    delete a;
}

void alarm_unset(alarm_t *a)
{
    int idx = a->pending_idx;
    if (idx < 0) {
        return;
    }
    alarm_context *context = a->context;
    int n = context->num_pending;

    if (n <= 1) {
        context->num_pending = 0;
        context->next_pending_clk = ALARM_NONE_PENDING;
        context->next_pending_idx = -1;
    } else {
        int last = n - 1;
        context->num_pending = last;
        // The last entry fills the gap. With four pending, removing slot 1 moves slot 3 there and
        // sets its owner's pending_idx to 1.
        if (idx != last) {
            context->pending[idx] = context->pending[last];
            context->pending[idx].owner->pending_idx = idx;
        }
        // The count is already reduced, so this rescan no longer sees the removed entry.
        if (context->next_pending_idx == idx) {
            alarm_context_update_next_pending(context);
        } else if (context->next_pending_idx == last) {
            // The next-due entry was the one just moved; its clock is unchanged, so only the
            // cached index follows.
            context->next_pending_idx = idx;
        }
    }
    a->pending_idx = -1;
}

void alarm_log_too_many() { log_print_error(LOG_DEFAULT, "alarm_set(): Too many alarms set!"); }

void alarm_context_update_next_pending(alarm_context *context)
{
    CLOCK next_clk = ALARM_NONE_PENDING;
    int next_idx = -1;
    // Among equal clocks the last slot wins.
    for (int i = 0; i < context->num_pending; i++) {
        if (context->pending[i].clk <= next_clk) {
            next_clk = context->pending[i].clk;
            next_idx = i;
        }
    }
    context->next_pending_clk = next_clk;
    context->next_pending_idx = next_idx;
}
