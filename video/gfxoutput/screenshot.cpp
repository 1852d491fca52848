/*
 * Takes single screenshots and feeds a running recording by handing a freshly filled
 * screenshot_record to a graphics output driver. The machine hook describes the screen,
 * screenshot_run_driver derives the picture size and colour map, and the driver can fetch its rows
 * through convert_line. A driver with a record function becomes the running recording, and
 * screenshot_record_frame then passes it a frame per call until screenshot_end_recording. The hook
 * must be set before any of this can succeed.
 */
#include "video/gfxoutput/screenshot.h"

#include <string>

#include "core/log.h"
#include "services/platform.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/palette.h"

namespace {

log_channel screenshot_log = LOG_DEFAULT;
screenshot_machine_hook machine_hook = nullptr;
graphics_output_driver *recording_driver = nullptr;
video_canvas *recording_canvas = nullptr;
// These two names outlive the end of the recording, for screenshot_restart_recording to read.
std::string recording_driver_name;
std::string recording_file_name;
bool restart_pending = false;

// Starts from a zeroed record, so that fields the hook leaves alone hold 0. Fails when no hook is
// set or the hook refuses the canvas.
int fill_record(screenshot_record *record, video_canvas *canvas)
{
    *record = screenshot_record{};
    if (machine_hook == nullptr || machine_hook(record, canvas) < 0) {
        log_print_error(screenshot_log, "Retrieving screen geometry failed.");
        return -1;
    }
    return 0;
}

// With a driver, saves through it; with NULL, feeds a frame to the running recording.
int screenshot_run_driver(screenshot_record *record, graphics_output_driver *driver,
                          const char *file_name)
{
    // Makes the first displayed line row 0 of the picture, since the line converter adds this
    // offset.
    record->y_offset = record->first_displayed_line;
    // Rounded down to a multiple of 4: 383 becomes 380.
    record->width = record->max_width & ~3u;
    // Every displayed line, the last one included.
    record->height = record->last_displayed_line >= record->first_displayed_line
                         ? record->last_displayed_line - record->first_displayed_line + 1
                         : 0;
    // Indexes the palette has map to themselves, the rest to 0: with 16 entries 15 stays 15 and 16
    // becomes 0.
    unsigned int colors = record->palette != nullptr ? record->palette->num_entries : 0;
    for (unsigned int i = 0; i < 256; i++) {
        record->color_map[i] = static_cast<uint8_t>(i < colors ? i : 0);
    }
    record->convert_line = screenshot_convert_line;

    int result;
    const char *failure;
    if (driver != nullptr) {
        result = driver->save(record, file_name);
        failure = "Saving failed...";
    } else {
        result = recording_driver != nullptr && recording_driver->record != nullptr
                     ? recording_driver->record(record)
                     : -1;
        failure = "Recording failed...";
    }
    if (result < 0) {
        log_print_error(screenshot_log, "%s", failure);
        return -1;
    }
    return 0;
}

// Drivers without a record function change nothing here, so a still picture can be taken while a
// recording runs.
void start_driver(graphics_output_driver *driver, video_canvas *canvas, const char *driver_name,
                  const char *file_name)
{
    if (driver->record != nullptr) {
        recording_driver = driver;
        recording_canvas = canvas;
        recording_driver_name = driver_name;
        recording_file_name = file_name;
    }
}

}  // namespace

void screenshot_set_machine_hook(screenshot_machine_hook hook) { machine_hook = hook; }

int screenshot_setup()
{
    screenshot_log = log_open_channel("Screenshot");
    recording_driver = nullptr;
    recording_canvas = nullptr;
    recording_driver_name.clear();
    recording_file_name.clear();
    restart_pending = false;
    return 0;
}

int screenshot_take(const char *driver_name, const char *file_name, video_canvas *canvas)
{
    graphics_output_driver *driver = graphics_output_find_driver(driver_name);
    if (driver == nullptr) {
        return -1;
    }
    if (driver == recording_driver) {
        ui_error_box("Sorry. Multiple recording is not supported.");
        return -1;
    }
    screenshot_record record;
    if (fill_record(&record, canvas) < 0) {
        return -1;
    }
    // Noted before the driver's save runs, so the recording counts as active during that call.
    start_driver(driver, canvas, driver_name, file_name);
    return screenshot_run_driver(&record, driver, file_name);
}

int screenshot_record_frame()
{
    if (recording_driver == nullptr) {
        return 0;
    }
    if (recording_canvas == nullptr) {
        log_print_error(screenshot_log, "Canvas is unknown.");
        return -1;
    }
    screenshot_record record;
    if (fill_record(&record, recording_canvas) < 0) {
        return -1;
    }
    return screenshot_run_driver(&record, nullptr, nullptr);
}

void screenshot_end_recording()
{
    if (recording_driver != nullptr && recording_driver->close != nullptr) {
        // No record is kept between frames, so a media driver's close must accept NULL.
        recording_driver->close(nullptr);
    }
    recording_driver = nullptr;
    recording_canvas = nullptr;
}

int screenshot_recording_active() { return recording_driver != nullptr ? 1 : 0; }

void screenshot_note_recording()
{
    // Only a running recording is noted; without one a later restart does nothing.
    if (recording_driver != nullptr) {
        restart_pending = true;
    }
}

void screenshot_restart_recording()
{
    if (!restart_pending) {
        return;
    }
    // Cleared before anything can fail, so one note leads to one attempt at most.
    restart_pending = false;
    // Copies, because start_driver assigns to the globals from the pointers it is given.
    std::string driver_name = recording_driver_name;
    std::string file_name = recording_file_name;
    graphics_output_driver *driver = graphics_output_find_driver(driver_name.c_str());
    if (driver == nullptr) {
        return;
    }
    if (driver == recording_driver) {
        ui_error_box("Sorry. Multiple recording is not supported.");
        return;
    }
    screenshot_record record;
    if (fill_record(&record, recording_canvas) < 0) {
        return;
    }
    start_driver(driver, recording_canvas, driver_name.c_str(), file_name.c_str());
    driver->save(&record, file_name.c_str());
}

void screenshot_convert_line(screenshot_record *record, uint8_t *data, int line, int mode)
{
    if (line < 0 || static_cast<unsigned int>(line) >= record->height) {
        log_print_error(screenshot_log, "Invalild line `%i' request.", line);
        return;
    }
    const uint8_t *src = record->draw_buffer + static_cast<size_t>(line + record->y_offset) *
                                                   record->size_height *
                                                   record->draw_buffer_line_size;
    const color_palette *palette = record->palette;
    switch (mode) {
    case 0:
        for (unsigned int x = 0; x < record->width; x++) {
            data[x] = record->color_map[src[x * record->size_width + record->x_offset]];
        }
        break;
    case 1:
        for (unsigned int x = 0; x < record->width; x++) {
            uint8_t index = record->color_map[src[x * record->size_width + record->x_offset]];
            uint8_t *out = data + x * 4;
            // Without a palette, or for an index beyond its end, the pixel comes out black.
            if (palette != nullptr && index < palette->num_entries) {
                out[0] = palette->entries[index].red;
                out[1] = palette->entries[index].green;
                out[2] = palette->entries[index].blue;
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            out[3] = 0;
        }
        break;
    default:
        log_print_error(screenshot_log, "Invalid mode %i.", mode);
        break;
    }
}
