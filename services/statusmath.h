// Window-system-independent state and texts of the status bar: part layout
// for the enabled drives and the event field, the message lifetime counted
// in speed updates, and the texts the parts and the title show. The Windows
// status bar calls these; the native build tests them.
#pragma once

#include <string>
#include <vector>

struct status_layout {
    // Right edge of each part, left to right (-1 = to the bar's end).
    std::vector<int> right_edges;
    // Drive indexes shown by drive part i: places 2i and 2i+1 (-1 = empty).
    std::vector<int> drive_order;
    // Index of the event part, -1 when there is none.
    int event_part;
};

// Parts for a bar of the given width: message, tape/joystick (90 pixels),
// one 70-pixel part per two drives of the mask (bit 0 = unit 8), and an
// 80-pixel event part while the event mode is not 0.
status_layout status_compute_layout(int width, unsigned int drive_mask, int event_mode);
// Part that shows the drive; -1 when it has none.
int status_drive_part(const status_layout &layout, int drive_index);

// "%2d: %.1f" with the unit and the head track.
std::string status_drive_text(int drive_index, double track);
// Text of the event part for mode 1 (recording), 2 (playback) or other.
std::string status_event_text(int mode, int current_seconds, int total_seconds);
// Window title with the speed; numbers rounded half up.
std::string status_title_text(const char *title, float speed, float frame_rate, int warp);
std::string status_disk_attach_text(int drive_index, const char *name);
std::string status_tape_attach_text(const char *name);
std::string status_playback_text(const char *release);

// The message and its countdown in speed updates.
void status_message_set(const char *text);
void status_message_set_timed(const char *text);
// A speed update; true when the message was cleared by it.
bool status_message_tick();
const std::string &status_message_text();
void status_message_reset();
