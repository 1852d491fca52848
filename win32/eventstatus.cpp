// The event history's part of the status bar: its field's mode (off,
// recording, playing back) and time, and the playback's release text.
#include "services/statusbar.h"
#include "services/statusmath.h"
#include "win32/statusbar.h"

void ui_show_recording(int recording) { statusbar_set_event_mode(recording ? 1 : 0); }

void ui_show_playback(int playing, const char *release)
{
    if (!playing) {
        statusbar_set_event_mode(0);
        return;
    }
    statusbar_set_event_mode(2);
    ui_show_status_text(status_playback_text(release).c_str());
}

void ui_show_event_time(int current_seconds, int total_seconds)
{
    statusbar_set_event_time(current_seconds, total_seconds);
}
