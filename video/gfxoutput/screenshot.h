// Screenshots and media recording: the description of a canvas's screen
// handed to a graphics output driver once or at every frame.
#pragma once

#include <cstdint>

struct color_palette;
struct graphics_output_driver;
struct video_canvas;

struct screenshot_record {
    color_palette *palette;
    uint8_t color_map[256];  // palette index -> index written to the file
    uint8_t *draw_buffer;
    unsigned int draw_buffer_line_size;
    unsigned int width;
    unsigned int height;
    unsigned int max_width;
    unsigned int max_height;
    unsigned int first_displayed_line;
    unsigned int last_displayed_line;
    unsigned int x_offset;
    unsigned int y_offset;
    unsigned int size_width;
    unsigned int size_height;
    unsigned int dpi_x;
    unsigned int dpi_y;
    unsigned int first_shown_pixel;
    // mode 0: one palette index per pixel; mode 1: red, green, blue, 0.
    void (*convert_line)(screenshot_record *record, uint8_t *data, int line, int mode);
    void *driver_data;
};

// The machine's description of a canvas's screen: 0, or negative for a
// canvas that is not the machine's.
using screenshot_machine_hook = int (*)(screenshot_record *record, video_canvas *canvas);
void screenshot_set_machine_hook(screenshot_machine_hook hook);

int screenshot_setup();
int screenshot_take(const char *driver_name, const char *file_name, video_canvas *canvas);
int screenshot_record_frame();
void screenshot_end_recording();
int screenshot_recording_active();
void screenshot_note_recording();
void screenshot_restart_recording();
void screenshot_convert_line(screenshot_record *record, uint8_t *data, int line, int mode);
