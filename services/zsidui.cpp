/*
 * Each value to show becomes one formatted log line as soon as it is passed in; nothing is stored,
 * so the calls may come in any order.
 */
#include "services/zsidui.h"

#include "core/log.h"

// There is no window or buffer to set up, so this reports 0 and the close has nothing to release.
int zsidui_init() { return 0; }

void zsidui_close() {}

void zsidui_show_name(const char *name) { log_print_message(LOG_DEFAULT, "Name: %s", name); }

void zsidui_show_author(const char *author)
{
    log_print_message(LOG_DEFAULT, "Author: %s", author);
}

void zsidui_show_copyright(const char *copyright)
{
    log_print_message(LOG_DEFAULT, "Copyright by: %s", copyright);
}

void zsidui_show_sync(int video_standard)
{
    log_print_message(LOG_DEFAULT, "Using %s sync", video_standard == -1 ? "PAL" : "NTSC");
}

void zsidui_show_sid_model(int model)
{
    log_print_message(LOG_DEFAULT, "Using %s emulation", model == 0 ? "MOS6581" : "MOS8580");
}

// The log lines need neither; the play time would add a line a second.
void zsidui_show_irq_source(const char *) {}
void zsidui_show_play_time(int) {}

// The number is printed as passed, with no offset added.
void zsidui_show_current_tune(int tune)
{
    log_print_message(LOG_DEFAULT, "Playing Tune: %i", tune);
}

void zsidui_show_default_tune(int tune)
{
    log_print_message(LOG_DEFAULT, "Default Tune: %i", tune);
}

void zsidui_show_tune_count(int count)
{
    log_print_message(LOG_DEFAULT, "Number of Tunes: %i", count);
}
