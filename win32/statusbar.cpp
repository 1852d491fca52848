// Owner-drawn status bars: a value change only invalidates its part; the
// window procedure's WM_DRAWITEM draws it.
#include "win32/statusbar.h"

#include <commctrl.h>

#include <array>
#include <string>

#include "services/statusbar.h"
#include "services/statusmath.h"
#include "win32/host.h"
#include "win32/ui.h"

namespace {

// Holds the latest drive, tape, joystick and event values in file-level variables and paints them
// into one status bar per window. Most setters store a value and invalidate the part showing it;
// the painting comes later, when statusbar_draw_item reads the variables again. Values that change
// how a bar is divided, the drive mask and the event mode, go through layout_all instead. The
// brushes come from statusbar_init, which has to run before a bar is painted. The ui_show
// functions at the end feed the same setters, and ui_show_speed also rewrites the window titles.
constexpr int status_control_id = 40145;
constexpr int min_height = 40;
constexpr int tape_part = 1;

struct bar_window {
    HWND parent;
    HWND bar;
};

// Only the first bar_count entries are valid, in order of creation. This index is separate from
// the slot number ui_window_slot gives.
std::array<bar_window, UI_WINDOW_SLOTS> bars;
int bar_count;
// Outer height of the bar created last, used for all windows; 0 while there are no bars.
int bar_height;

HBRUSH green_brush, red_brush, black_brush, yellow_brush, grey_brush;

unsigned int drive_mask;
// Borrowed, not copied: the array is read again at each paint, so it must stay alive after
// statusbar_set_drive_fields returns. Null is allowed and makes lit LEDs red.
const int *drive_colors;
int drive_led[4];
double drive_track[4];

int tape_present, tape_motor, tape_mode, tape_counter;
// One bit mask per port: 1, 2, 4 and 8 light the upper, lower, left and right square, 16 the
// middle one.
unsigned char joystick_ports[2];
int event_mode, event_current, event_total;

// Titles as the windows were created, so the speed is never appended twice.
struct titled_window {
    HWND window;
    std::string title;
};
// Indexed by ui_window_slot. An entry counts only while its handle equals the window being
// updated.
std::array<titled_window, UI_WINDOW_SLOTS> titles;

// Worked out afresh from the bar's present width each time, so invalidating and painting agree on
// the parts without a stored layout.
status_layout layout_for(HWND bar)
{
    RECT rect;
    GetClientRect(bar, &rect);
    return status_compute_layout(int(rect.right - rect.left), drive_mask, event_mode);
}

// The edges buffer has eight entries, so a layout may have at most eight parts.
void layout_bar(HWND bar)
{
    const status_layout layout = layout_for(bar);
    std::array<int, 8> edges{};
    const int count = int(layout.right_edges.size());
    for (int i = 0; i < count; i++) {
        edges[size_t(i)] = layout.right_edges[size_t(i)];
    }
    SendMessageA(bar, SB_SETPARTS, WPARAM(count), LPARAM(edges.data()));
    // Marks each part as owner-drawn, which makes the control send WM_DRAWITEM to its parent
    // instead of drawing text. The part number sits in the low byte beside the flag.
    for (int i = 0; i < count; i++) {
        SendMessageA(bar, SB_SETTEXTA, WPARAM(i | SBT_OWNERDRAW), 0);
    }
    InvalidateRect(bar, nullptr, FALSE);
}

void layout_all()
{
    for (int i = 0; i < bar_count; i++) {
        layout_bar(bars[size_t(i)].bar);
    }
}

// SB_GETRECT returns 0 for a part the bar doesn't have, and that bar is then skipped. No erase is
// asked for because statusbar_draw_item fills the background itself.
void redraw_part(int part)
{
    for (int i = 0; i < bar_count; i++) {
        RECT rect;
        if (SendMessageA(bars[size_t(i)].bar, SB_GETRECT, WPARAM(part), LPARAM(&rect))) {
            InvalidateRect(bars[size_t(i)].bar, &rect, FALSE);
        }
    }
}

// Asks each bar for its own layout, since the widths may differ; a negative part means the drive
// isn't shown there.
void redraw_drive(int drive_index)
{
    for (int i = 0; i < bar_count; i++) {
        const int part = status_drive_part(layout_for(bars[size_t(i)].bar), drive_index);
        RECT rect;
        if (part >= 0 &&
            SendMessageA(bars[size_t(i)].bar, SB_GETRECT, WPARAM(part), LPARAM(&rect))) {
            InvalidateRect(bars[size_t(i)].bar, &rect, FALSE);
        }
    }
}

void redraw_event()
{
    if (bar_count > 0) {
        const int part = layout_for(bars[0].bar).event_part;
        if (part >= 0) {
            redraw_part(part);
        }
    }
}

// FillRect leaves out the right and bottom edges, so a fill from x to x + 8 covers exactly eight
// pixels.
void fill(HDC dc, int left, int top, int right, int bottom, HBRUSH brush)
{
    RECT r{left, top, right, bottom};
    FillRect(dc, &r, brush);
}

void text_at(HDC dc, const std::string &text, int left, int top, int right, int bottom, UINT format)
{
    RECT r{left, top, right, bottom};
    DrawTextA(dc, text.c_str(), int(text.size()), &r, format);
}

// Draws in an 8 by 8 box at x, y: a square for mode 0, a triangle for 1 and 4, two arrowheads for
// 2 and 3, nothing for other modes. The device context's old pen and brush are put back at the end
// because the context belongs to the caller.
void draw_mode_symbol(HDC dc, int x, int y)
{
    HGDIOBJ old_brush = SelectObject(dc, black_brush);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    switch (tape_mode) {
    case 0:
        fill(dc, x, y, x + 8, y + 8, black_brush);
        break;
    case 1:
    case 4: {
        const POINT play[] = {{x, y}, {x + 8, y + 4}, {x, y + 8}};
        Polygon(dc, play, 3);
        // The dot lies right of the motor square: x is l + 39 in the caller, so it starts at l +
        // 55 and ends before the counter at l + 65.
        if (tape_mode == 4) {
            SelectObject(dc, red_brush);
            Ellipse(dc, x + 16, y + 1, x + 23, y + 8);
        }
        break;
    }
    case 2:
    case 3:
        for (int i = 0; i < 2; i++) {
            const int cx = x + i * 4;
            // Mode 2 puts the tip four pixels right of the back, so the heads point right; mode 3
            // swaps the two and they point left.
            const int tip = tape_mode == 2 ? cx + 4 : cx;
            const int back = tape_mode == 2 ? cx : cx + 4;
            MoveToEx(dc, back, y, nullptr);
            LineTo(dc, tip, y + 4);
            LineTo(dc, back, y + 8);
        }
        break;
    default:
        break;
    }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
}

void draw_tape_and_joysticks(HDC dc, const RECT &r)
{
    const int l = int(r.left), t = int(r.top);
    // Without a tape the upper row stays blank, as the caller has already filled the background.
    if (tape_present) {
        text_at(dc, "Tape:", l + 2, t + 2, l + 34, t + 18, 0);
        fill(dc, l + 36, t + 1, l + 50, t + 15, tape_motor ? yellow_brush : grey_brush);
        draw_mode_symbol(dc, l + 39, t + 4);
        char counter[16];
        // Pads to three digits, so 7 shows as 007; longer values are not cut.
        snprintf(counter, sizeof counter, "%03i", tape_counter);
        text_at(dc, counter, l + 65, t + 2, l + 100, t + 18, 0);
    }
    text_at(dc, "Joystick:", l + 2, t + 22, l + 48, t + 38, 0);
    for (int port = 0; port < 2; port++) {
        const int cx = l + (port == 0 ? 57 : 75);
        const int cy = t + 28;
        const unsigned char v = joystick_ports[port];
        struct square {
            int dx, dy;
            unsigned char bit;
        };
        // Offsets of each 3 by 3 square from the port's centre, with its bit. A value of 17 has
        // bits 1 and 16 set, so the upper square turns green, the middle one red, and the other
        // three stay grey.
        const square squares[] = {{0, -5, 1}, {0, 5, 2}, {-5, 0, 4}, {5, 0, 8}, {0, 0, 16}};
        for (const square &s : squares) {
            HBRUSH brush = grey_brush;
            if (v & s.bit) {
                brush = s.bit == 16 ? red_brush : green_brush;
            }
            fill(dc, cx + s.dx - 1, cy + s.dy - 1, cx + s.dx + 2, cy + s.dy + 2, brush);
        }
    }
}

void draw_drives(HDC dc, const RECT &r, const status_layout &layout, int part)
{
    const int l = int(r.left), t = int(r.top);
    for (int place = 0; place < 2; place++) {
        // Each part from 2 on shows two drives, one above the other. Part 3 with place 1 gives (3
        // - 2) * 2 + 1 = 3, the fourth entry of drive_order.
        const size_t index = size_t((part - 2) * 2 + place);
        // The end of the list or a negative entry ends the part, leaving its remaining rows blank.
        if (index >= layout.drive_order.size() || layout.drive_order[index] < 0) {
            return;
        }
        const int drive = layout.drive_order[index];
        const int y = t + place * 20;
        text_at(dc, status_drive_text(drive, drive_track[drive]), l + 2, y + 2, l + 45, y + 18, 0);
        HBRUSH led = black_brush;
        if (drive_led[drive]) {
            // A lit LED is green only if the colour array exists and has a nonzero entry for this
            // drive.
            led = drive_colors && drive_colors[drive] ? green_brush : red_brush;
        }
        fill(dc, l + 47, y + 4, l + 63, y + 16, led);
    }
}

}  // namespace

void statusbar_init()
{
    green_brush = CreateSolidBrush(RGB(0, 255, 0));
    red_brush = CreateSolidBrush(RGB(255, 0, 0));
    black_brush = CreateSolidBrush(RGB(0, 0, 0));
    yellow_brush = CreateSolidBrush(RGB(255, 255, 0));
    grey_brush = CreateSolidBrush(RGB(128, 128, 128));
}

void statusbar_create(HWND window)
{
    if (bar_count >= UI_WINDOW_SLOTS) {
        return;
    }
    HWND bar = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                               reinterpret_cast<HMENU>(INT_PTR(status_control_id)), host_instance(),
                               nullptr);
    if (bar == nullptr) {
        return;
    }
    SendMessageA(bar, SB_SETMINHEIGHT, min_height, 0);
    // The control applies the minimum height when it handles WM_SIZE, so this has to come before
    // the measuring below.
    SendMessageA(bar, WM_SIZE, 0, 0);
    RECT rect;
    GetWindowRect(bar, &rect);
    bar_height = int(rect.bottom - rect.top);
    bars[size_t(bar_count++)] = {window, bar};
    layout_bar(bar);
}

// Only the windows go; the stored values remain, and the height returns to 0 so that later window
// sizes reserve no room.
void statusbar_destroy_all()
{
    for (int i = 0; i < bar_count; i++) {
        DestroyWindow(bars[size_t(i)].bar);
    }
    bar_count = 0;
    bar_height = 0;
}

int statusbar_height() { return bar_height; }

void statusbar_on_size(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int)
{
    for (int i = 0; i < bar_count; i++) {
        if (bars[size_t(i)].parent == window) {
            // The control moves itself to the parent's new bottom edge on WM_SIZE; its parts are
            // divided again only after that, from the new width.
            SendMessageA(bars[size_t(i)].bar, message, wparam, lparam);
            layout_bar(bars[size_t(i)].bar);
        }
    }
}

void statusbar_draw_item(WPARAM wparam, LPARAM lparam)
{
    if (wparam != status_control_id) {
        return;
    }
    const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
    HDC dc = item->hDC;
    const RECT r = item->rcItem;
    // Must come first: parts are invalidated without erasing, and items that are no longer shown
    // would otherwise stay visible.
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
    const int part = int(item->itemID);
    const status_layout layout = layout_for(item->hwndItem);
    if (part == 0) {
        std::string text = status_message_text().substr(0, 1024);
        text_at(dc, text, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, DT_WORDBREAK);
    } else if (part == tape_part) {
        // Parts 0 and 1 are fixed, while the event part's number comes from the layout; whatever
        // is left is a drive part.
        draw_tape_and_joysticks(dc, r);
    } else if (part == layout.event_part) {
        text_at(dc, status_event_text(event_mode, event_current, event_total), r.left + 2,
                r.top + 2, r.right - 2, r.bottom - 2, DT_WORDBREAK);
    } else {
        draw_drives(dc, r, layout, part);
    }
}

void statusbar_set_text(const char *text)
{
    status_message_set(text);
    redraw_part(0);
}

// A new mask can add or remove parts, so every bar is divided again rather than just repainted.
void statusbar_set_drive_fields(unsigned int mask, const int *led_colors)
{
    drive_mask = mask;
    drive_colors = led_colors;
    layout_all();
}

void statusbar_set_drive_track(int drive_index, int, double track)
{
    if (drive_index < 0 || drive_index > 3) {
        return;
    }
    drive_track[drive_index] = track;
    redraw_drive(drive_index);
}

void statusbar_set_drive_led(int drive_index, int state)
{
    if (drive_index < 0 || drive_index > 3) {
        return;
    }
    drive_led[drive_index] = state;
    redraw_drive(drive_index);
}

void statusbar_set_tape_presence(int present)
{
    tape_present = present;
    redraw_part(tape_part);
}

void statusbar_set_tape_motor(int motor)
{
    tape_motor = motor;
    redraw_part(tape_part);
}

void statusbar_set_tape_mode(int mode)
{
    tape_mode = mode;
    redraw_part(tape_part);
}

void statusbar_set_tape_counter(int counter)
{
    // An unchanged counter causes no repaint.
    if (counter == tape_counter) {
        return;
    }
    tape_counter = counter;
    redraw_part(tape_part);
}

// Reads entries 1 and 2, so the array needs at least three; entry 0 is ignored.
void statusbar_set_joystick(const unsigned char *joystick)
{
    joystick_ports[0] = joystick[1];
    joystick_ports[1] = joystick[2];
    redraw_part(tape_part);
}

// The times start again at zero, and the bars are divided again because the mode is an input of
// the layout.
void statusbar_set_event_mode(int mode)
{
    event_mode = mode;
    event_current = 0;
    event_total = 0;
    layout_all();
}

void statusbar_set_event_time(int current_seconds, int total_seconds)
{
    event_current = current_seconds;
    event_total = total_seconds;
    redraw_event();
}

void ui_show_speed(float speed, float frame_rate, int warp)
{
    // Walks all top-level windows of the desktop; those without a slot are not ours and are
    // skipped.
    for (HWND window = GetTopWindow(nullptr); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
        const int slot = ui_window_slot(window);
        if (slot < 0) {
            continue;
        }
        titled_window &t = titles[size_t(slot)];
        // The title is read before the first speed text is written to this window. A new handle in
        // the slot makes it read again.
        if (t.window != window) {
            char title[256] = "";
            GetWindowTextA(window, title, sizeof title);
            t = {window, title};
        }
        SetWindowTextA(window, status_title_text(t.title.c_str(), speed, frame_rate, warp).c_str());
    }
    // Runs once per call, not once per window; a nonzero result means the message part needs
    // repainting.
    if (status_message_tick()) {
        redraw_part(0);
    }
}

void ui_show_status_text(const char *text)
{
    status_message_set_timed(text);
    redraw_part(0);
}

void ui_set_drive_fields(unsigned int mask, const int *led_colors)
{
    statusbar_set_drive_fields(mask, led_colors);
}
void ui_show_drive_led(int drive_index, int state) { statusbar_set_drive_led(drive_index, state); }
void ui_show_drive_track(int drive_index, int unit_base, int half_track)
{
    // Two half tracks make one track, so 35 is shown as track 17.5.
    statusbar_set_drive_track(drive_index, unit_base, half_track * 0.5);
}
void ui_show_tape_presence(int present) { statusbar_set_tape_presence(present); }
void ui_show_tape_motor(int motor) { statusbar_set_tape_motor(motor); }
void ui_show_tape_mode(int mode) { statusbar_set_tape_mode(mode); }
void ui_show_tape_counter(int counter) { statusbar_set_tape_counter(counter); }

void ui_show_disk_attach(int drive_index, const char *name)
{
    // The temporary string lives until the end of this statement, so its pointer is valid
    // throughout the call.
    ui_show_status_text(status_disk_attach_text(drive_index, name).c_str());
}

void ui_show_tape_attach(const char *name)
{
    ui_show_status_text(status_tape_attach_text(name).c_str());
}
