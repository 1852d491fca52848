// What the SID player shows of a tune while it plays: the tune's texts and
// settings, written as plain lines to the log, for both builds alike.
#pragma once

int zsidui_init();
void zsidui_close();
void zsidui_show_name(const char *name);
void zsidui_show_author(const char *author);
void zsidui_show_copyright(const char *copyright);
// The "MachineVideoStandard" value: PAL for -1, else NTSC.
void zsidui_show_sync(int video_standard);
// The "SidModel" value: 0 the 6581, else the 8580.
void zsidui_show_sid_model(int model);
void zsidui_show_irq_source(const char *source);
void zsidui_show_current_tune(int tune);
void zsidui_show_default_tune(int tune);
void zsidui_show_tune_count(int count);
void zsidui_show_play_time(int seconds);
