/*
 * Computes the status bar's part edges and texts and keeps the one message with its lifetime. The
 * layout and text functions depend on their arguments alone. The message functions share a string
 * and a countdown at file scope: a timed set starts the count, and the ticks take it down until
 * the text is cleared.
 */
#include "services/statusmath.h"

#include "core/lib.h"
#include "core/util.h"

namespace {

constexpr int tape_part_width = 90;
constexpr int drive_part_width = 70;
constexpr int event_part_width = 80;
constexpr int message_updates = 5;

std::string message;
int countdown;

std::string file_part(const char *path)
{
    std::string directory;
    bool has_directory = false;
    std::string name;
    path_split(path, &directory, &has_directory, &name);
    return name;
}

}  // namespace

// Builds the edges from right to left and reverses them at the end. Width 600, drives 0 to 2 and
// an event give {290, 380, 450, 520, 600} with event part 4. Mask bits above bit 3 are ignored.
status_layout status_compute_layout(int width, unsigned int drive_mask, int event_mode)
{
    status_layout layout;
    for (int drive = 0; drive < 4; drive++) {
        if (drive_mask & (1u << drive)) {
            layout.drive_order.push_back(drive);
        }
    }
    // The filler makes the count even, so halving it below does not lose the part of a lone last
    // drive.
    if (layout.drive_order.size() % 2) {
        layout.drive_order.push_back(-1);
    }
    const int drive_parts = int(layout.drive_order.size() / 2);

    // Edges from the right: event, drives, tape; the message takes the rest.
    std::vector<int> edges;
    int right = width;
    if (event_mode != 0) {
        edges.push_back(right);
        right -= event_part_width;
    }
    for (int i = 0; i < drive_parts; i++) {
        edges.push_back(right);
        right -= drive_part_width;
    }
    edges.push_back(right);
    right -= tape_part_width;
    edges.push_back(right);
    layout.right_edges.assign(edges.rbegin(), edges.rend());
    layout.event_part = event_mode != 0 ? int(layout.right_edges.size()) - 1 : -1;
    return layout;
}

// Parts 0 and 1 are message and tape, and two places share a part: place 2 is in part 3. An index
// of -1 would match the filler.
int status_drive_part(const status_layout &layout, int drive_index)
{
    for (size_t i = 0; i < layout.drive_order.size(); i++) {
        if (layout.drive_order[i] == drive_index) {
            return 2 + int(i / 2);
        }
    }
    return -1;
}

std::string status_drive_text(int drive_index, double track)
{
    return str_format("%2d: %.1f", drive_index + 8, track);
}

std::string status_event_text(int mode, int current_seconds, int total_seconds)
{
    if (mode == 1) {
        return str_format("Recording\n%02d:%02d", current_seconds / 60, current_seconds % 60);
    }
    if (mode == 2) {
        return str_format("Playback\n%02d:%02d (%02d:%02d)", current_seconds / 60,
                          current_seconds % 60, total_seconds / 60, total_seconds % 60);
    }
    return "Unknown";
}

// Adding 0.5 before the cut rounds half up only for values of 0 or more: 99.5 shows as 100.
std::string status_title_text(const char *title, float speed, float frame_rate, int warp)
{
    return str_format("%s at %d%% speed, %d fps%s", title, int(speed + 0.5f),
                      int(frame_rate + 0.5f), warp ? " (warp)" : "");
}

std::string status_disk_attach_text(int drive_index, const char *name)
{
    if (name && *name) {
        return "Attached " + file_part(name) + " to device#" + std::to_string(drive_index + 8);
    }
    return "Detached device " + std::to_string(drive_index + 8);
}

std::string status_tape_attach_text(const char *name)
{
    if (name && *name) {
        return "Attached tape " + file_part(name);
    }
    return "Detached tape";
}

std::string status_playback_text(const char *release)
{
    if (release && *release) {
        return str_format("History recorded with TAVO-%s", release);
    }
    return "History recorded with unknown release";
}

void status_message_set(const char *text) { message = text ? text : ""; }

void status_message_set_timed(const char *text)
{
    status_message_set(text);
    countdown = message_updates;
}

// After a timed set, four ticks return false and the fifth clears the text. The count is then
// loaded again, so only a reset stops it. A plain set leaves the count as it is, and its text goes
// when that runs out.
bool status_message_tick()
{
    if (countdown <= 0) {
        return false;
    }
    if (--countdown > 0) {
        return false;
    }
    message.clear();
    countdown = message_updates;
    return true;
}

const std::string &status_message_text() { return message; }

void status_message_reset()
{
    message.clear();
    countdown = 0;
}
