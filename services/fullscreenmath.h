// Window-system-independent part of full screen: the display modes the
// drivers reported, bringing a chosen mode to one that exists, the choice
// lists of the settings page and what a modal dialog does to full screen.
// The Windows full-screen module calls these; the native build tests them.
#pragma once

#include <string>
#include <vector>

// One display mode of one device; a field the driver does not report is 0.
struct fullscreen_mode {
    int device;
    int width;
    int height;
    int bitdepth;
    int refresh_rate;
};

// Brings device, bit depth, size and refresh rate, in that order, to values
// some mode of the list has: a missing device becomes the first mode's, a
// missing depth the device's first, a missing size the first of the device
// at that depth, a refresh rate no mode has becomes 0 (the driver's
// choice). An empty list changes nothing.
void fullscreen_validate_mode(const std::vector<fullscreen_mode> &modes, int *device, int *width,
                              int *height, int *bitdepth, int *refresh_rate);

// An entry of a settings-page choice list.
struct fullscreen_choice {
    std::string text;
    int value;
};

// Distinct values only, sorted by value; equal values keep their order.
std::vector<fullscreen_choice>
fullscreen_bitdepth_choices(const std::vector<fullscreen_mode> &modes, int device);
// "%dx%d" entries whose value is fullscreen_resolution_value.
std::vector<fullscreen_choice>
fullscreen_resolution_choices(const std::vector<fullscreen_mode> &modes, int device, int bitdepth);
// "Default" (0) first, then the rates the size has at that depth.
std::vector<fullscreen_choice> fullscreen_refresh_choices(const std::vector<fullscreen_mode> &modes,
                                                          int device, int bitdepth, int width,
                                                          int height);

constexpr int fullscreen_resolution_value(int width, int height) { return width * 65536 + height; }
constexpr int fullscreen_resolution_width(int value) { return value / 65536; }
constexpr int fullscreen_resolution_height(int value) { return value & 0xFFFF; }

// Position of the first entry with the value, or -1.
int fullscreen_choice_index(const std::vector<fullscreen_choice> &choices, int value);

// What a modal dialog does to full screen: in modes of at least 640x480 it
// is shown in the mode itself with the mouse cursor; smaller modes cannot
// hold it and leave full screen for it.
enum class fullscreen_dialog_action { cursor, suspend };

constexpr fullscreen_dialog_action fullscreen_dialog_action_for(int width, int height)
{
    return width > 639 || height > 479 ? fullscreen_dialog_action::cursor
                                       : fullscreen_dialog_action::suspend;
}
