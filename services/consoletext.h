// The text side of a console window: the character grid with its cursor
// and scrolling, the line editor with its history, and the marks copied to
// the clipboard. Platform-free, so the native build tests it; the window
// draws what it holds.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr unsigned int CONSOLE_LINE_MAX = 60;
constexpr int CONSOLE_HISTORY_SIZE = 20;

struct console_text {
    // The grid, x_max x y_max characters, row-major; it only grows.
    std::vector<char> buffer;
    unsigned int x_max;
    unsigned int y_max;
    // The visible part, from the top-left corner.
    unsigned int columns;
    unsigned int rows;
    unsigned int x_cursor;
    unsigned int y_cursor;

    // The line being read and where it starts on the grid.
    std::string line;
    unsigned int position;
    unsigned int x_input;
    unsigned int y_input;
    bool insert_mode;
    bool done;
    bool stop_output;

    std::array<std::string, CONSOLE_HISTORY_SIZE> history;
    int history_next;
    int history_depth;

    bool marking;
    bool mark_rectangular;
    bool mark_present;
    unsigned int x_anchor;
    unsigned int y_anchor;
    // Ends exclusive.
    unsigned int x_mark_start;
    unsigned int y_mark_start;
    unsigned int x_mark_end;
    unsigned int y_mark_end;
};

// An empty 80 x 25 grid.
void console_text_init(console_text &text);
char console_text_at(const console_text &text, unsigned int x, unsigned int y);

// Puts one character at the cursor. The cursor never stays on the last
// visible row: reaching it scrolls the whole grid up one row.
void console_putc(console_text &text, int c);
void console_puts(console_text &text, const char *s);

// A new visible size in cells. The grid grows by at least 40 columns or 20
// rows when it is too small, keeping its contents, and scrolls while the
// cursor is on or below the last visible row.
void console_text_resize(console_text &text, unsigned int columns, unsigned int rows);

enum class console_key {
    character,
    backspace,
    del,
    left,
    right,
    home,
    end,
    insert,
    up,
    down,
    enter,
    escape,
};
// A new input line at the cursor: empty, overwrite mode, history not browsed.
void console_input_begin(console_text &text);
// One key of the line editor; the line is echoed in place on the grid.
void console_input_key(console_text &text, console_key key, int c = 0);
// Ends the read and keeps a non-empty line in the history; the line read.
std::string console_input_end(console_text &text);

// Marking with the mouse: a stream mark runs in reading order, a
// rectangular one covers the rows and columns between anchor and mouse.
// Cells are clamped to the visible area.
void console_mark_begin(console_text &text, int x, int y, bool rectangular);
void console_mark_move(console_text &text, int x, int y);
void console_mark_end(console_text &text);
bool console_mark_covers(const console_text &text, unsigned int x, unsigned int y);
// The marked text: rectangular rows each end in CR LF; a stream mark over
// several rows runs to the grid's width on its first row and from column 0
// on its last, with CR LF between the rows.
std::string console_copy_mark(const console_text &text);
