/*
 * Keeps a console's characters in a grid and edits an input line in place on it. Output goes
 * through console_putc, which moves the cursor and scrolls as soon as it reaches the last visible
 * row. A read starts with console_input_begin, takes keys until done is set and finishes with
 * console_input_end, which files the line in a ring of past lines. Marks are kept as grid
 * coordinates with exclusive ends, which both the drawing test and the copy use. All of it works
 * on one console_text, which console_text_init has to set up first.
 */
#include "services/consoletext.h"

#include <algorithm>

namespace {

constexpr unsigned int initial_columns = 80;
constexpr unsigned int initial_rows = 25;

// No range check: x and y have to lie inside the grid. The row stride is x_max, not the visible
// width.
char &cell(console_text &text, unsigned int x, unsigned int y)
{
    return text.buffer[size_t(y) * text.x_max + x];
}

void scroll_up(console_text &text)
{
    // Source and target overlap, which a forward copy allows because the target starts first.
    std::copy(text.buffer.begin() + text.x_max, text.buffer.end(), text.buffer.begin());
    std::fill(text.buffer.end() - text.x_max, text.buffer.end(), ' ');
    // The cursor and the input line's start move up with the text, so a line being edited still
    // echoes over its own cells.
    if (text.y_cursor > 0) {
        text.y_cursor--;
    }
    if (text.y_input > 0) {
        text.y_input--;
    }
}

void scroll_while_on_last_row(console_text &text)
{
    // Each scroll lowers y_cursor by one, so the loop ends. With 25 rows a cursor on row 24
    // scrolls once and rests on 23; with a single row it stays on 0.
    while (text.rows > 0 && text.y_cursor > 0 && text.y_cursor >= text.rows - 1) {
        scroll_up(text);
    }
}

// Writes the input line from its start, blanking the cells a shorter line
// no longer covers, and puts the cursor at the editing position.
void echo_line(console_text &text, size_t old_length)
{
    const size_t shown = std::max(old_length, text.line.size());
    for (size_t i = 0; i < shown; i++) {
        const size_t x = text.x_input + i;
        // A line does not wrap: what passes the grid's right edge stays in the line but is not
        // drawn.
        if (x >= text.x_max) {
            break;
        }
        cell(text, unsigned(x), text.y_input) = i < text.line.size() ? text.line[i] : ' ';
    }
    text.x_cursor = std::min(text.x_input + text.position, text.x_max - 1);
    text.y_cursor = text.y_input;
}

void set_line(console_text &text, const std::string &line)
{
    // Taken before the replacement, so the echo blanks the tail of a longer previous line.
    const size_t old_length = text.line.size();
    text.line = line;
    text.position = unsigned(line.size());
    echo_line(text, old_length);
}

unsigned int clamp(int value, unsigned int limit)
{
    if (value < 0) {
        return 0;
    }
    // With a limit of 80, 95 becomes 79. A limit of 0 gives 0 instead of wrapping around.
    return std::min(unsigned(value), limit > 0 ? limit - 1 : 0);
}

void update_mark(console_text &text, unsigned int x, unsigned int y)
{
    if (text.mark_rectangular) {
        // Anchor (5,2) and mouse (3,4) give columns 3 to 6 and rows 2 to 5, ends exclusive,
        // whichever way the mouse was dragged.
        text.x_mark_start = std::min(x, text.x_anchor);
        text.x_mark_end = std::max(x, text.x_anchor) + 1;
        text.y_mark_start = std::min(y, text.y_anchor);
        text.y_mark_end = std::max(y, text.y_anchor) + 1;
        return;
    }
    // Puts the two points in reading order. Anchor (10,3) and mouse (4,5) give start (10,3) and
    // end (5,6); x_mark_end may be below x_mark_start, because each belongs to a different row.
    const bool anchor_first = text.y_anchor < y || (text.y_anchor == y && text.x_anchor <= x);
    const unsigned int x0 = anchor_first ? text.x_anchor : x;
    const unsigned int y0 = anchor_first ? text.y_anchor : y;
    const unsigned int x1 = anchor_first ? x : text.x_anchor;
    const unsigned int y1 = anchor_first ? y : text.y_anchor;
    text.x_mark_start = x0;
    text.y_mark_start = y0;
    text.x_mark_end = x1 + 1;
    text.y_mark_end = y1 + 1;
}

std::string row_text(const console_text &text, unsigned int y, unsigned int x0, unsigned int x1)
{
    // Clips to the grid's width. A start at or past the end gives an empty string.
    x1 = std::min(x1, text.x_max);
    if (x0 >= x1) {
        return {};
    }
    const char *row = text.buffer.data() + size_t(y) * text.x_max;
    return std::string(row + x0, row + x1);
}

}  // namespace

void console_text_init(console_text &text)
{
    text = {};
    text.x_max = initial_columns;
    text.y_max = initial_rows;
    text.columns = initial_columns;
    text.rows = initial_rows;
    text.buffer.assign(size_t(text.x_max) * text.y_max, ' ');
}

char console_text_at(const console_text &text, unsigned int x, unsigned int y)
{
    if (x >= text.x_max || y >= text.y_max) {
        return ' ';
    }
    return text.buffer[size_t(y) * text.x_max + x];
}

void console_putc(console_text &text, int c)
{
    // New output removes a finished mark, whose cells may change or scroll; a mark still being
    // dragged stays.
    if (!text.marking && text.mark_present) {
        text.mark_present = false;
    }
    c &= 0xff;
    if (c > 31) {
        cell(text, text.x_cursor, text.y_cursor) = char(c);
        // Wraps at the visible width, or at the grid's if that is smaller.
        if (++text.x_cursor >= text.columns || text.x_cursor >= text.x_max) {
            text.x_cursor = 0;
            text.y_cursor++;
        }
    } else if (c == 8) {
        // Erases within the row only; at column 0 it does nothing.
        if (text.x_cursor > 0) {
            text.x_cursor--;
            cell(text, text.x_cursor, text.y_cursor) = ' ';
        }
    } else if (c == 10 || c == 13) {
        text.x_cursor = 0;
        text.y_cursor++;
    }
    // Keeps the row inside the grid before the scroll and the next store use it.
    if (text.y_cursor >= text.y_max) {
        text.y_cursor = text.y_max - 1;
    }
    scroll_while_on_last_row(text);
}

void console_puts(console_text &text, const char *s)
{
    for (; *s != '\0'; s++) {
        console_putc(text, static_cast<unsigned char>(*s));
    }
}

void console_text_resize(console_text &text, unsigned int columns, unsigned int rows)
{
    text.columns = std::max(columns, 1u);
    text.rows = std::max(rows, 1u);
    // Either dimension being too small grows both: 80 x 25 asked to show 100 x 30 becomes 120 x
    // 45. A smaller request only changes the visible part.
    if (text.columns > text.x_max || text.rows > text.y_max) {
        const unsigned int x_max = std::max(text.x_max + 40, text.columns);
        const unsigned int y_max = std::max(text.y_max + 20, text.rows);
        std::vector<char> grown(size_t(x_max) * y_max, ' ');
        for (unsigned int y = 0; y < text.y_max; y++) {
            // Copied row by row because the stride changes. x_max still has to hold the old width
            // here.
            std::copy_n(text.buffer.begin() + size_t(y) * text.x_max, text.x_max,
                        grown.begin() + size_t(y) * x_max);
        }
        text.buffer = std::move(grown);
        text.x_max = x_max;
        text.y_max = y_max;
    }
    scroll_while_on_last_row(text);
}

void console_input_begin(console_text &text)
{
    text.line.clear();
    text.position = 0;
    text.x_input = text.x_cursor;
    text.y_input = text.y_cursor;
    text.insert_mode = false;
    text.done = false;
    // Depth 0 is the new line itself; depth 1 is the latest line in the history.
    text.history_depth = 0;
}

void console_input_key(console_text &text, console_key key, int c)
{
    const size_t old_length = text.line.size();
    switch (key) {
    case console_key::character:
        // At the maximum length even overwriting is refused.
        if (c < 32 || c > 127 || text.line.size() >= CONSOLE_LINE_MAX) {
            return;
        }
        // Overwrite mode also inserts at the end of the line, where there is no character to
        // replace.
        if (text.insert_mode || text.position >= text.line.size()) {
            text.line.insert(text.position, 1, char(c));
        } else {
            text.line[text.position] = char(c);
        }
        text.position++;
        break;
    case console_key::backspace:
        if (text.position == 0) {
            return;
        }
        text.line.erase(--text.position, 1);
        break;
    case console_key::del:
        if (text.position < text.line.size()) {
            text.line.erase(text.position, 1);
        }
        break;
    case console_key::left:
        if (text.position > 0) {
            text.position--;
        }
        break;
    case console_key::right:
        if (text.position < text.line.size()) {
            text.position++;
        }
        break;
    case console_key::home:
        text.position = 0;
        break;
    case console_key::end:
        text.position = unsigned(text.line.size());
        break;
    case console_key::insert:
        text.insert_mode = !text.insert_mode;
        break;
    case console_key::up: {
        if (text.history_depth >= CONSOLE_HISTORY_SIZE) {
            return;
        }
        const int depth = text.history_depth + 1;
        // Counts back from the next free slot. With history_next at 0, depth 1 gives (0 - 1 + 20)
        // % 20 = 19; adding the size keeps the index from going negative.
        const std::string &entry =
            text.history[(text.history_next - depth + CONSOLE_HISTORY_SIZE) % CONSOLE_HISTORY_SIZE];
        // Only non-empty lines are stored, so an empty slot means there is nothing older.
        if (entry.empty()) {
            return;
        }
        text.history_depth = depth;
        set_line(text, entry);
        return;
    }
    case console_key::down:
        if (text.history_depth == 0) {
            return;
        }
        // Going down from depth 1 reaches 0 and gives an empty line; what was typed before
        // browsing is not brought back.
        text.history_depth--;
        set_line(
            text,
            text.history_depth == 0
                ? std::string()
                : text.history[(text.history_next - text.history_depth + CONSOLE_HISTORY_SIZE) %
                               CONSOLE_HISTORY_SIZE]);
        return;
    case console_key::enter:
        text.position = unsigned(text.line.size());
        echo_line(text, old_length);
        console_putc(text, '\n');
        text.done = true;
        // Returns without the common echo below, which would pull the cursor back to the input
        // row.
        return;
    case console_key::escape:
        text.stop_output = true;
        return;
    }
    echo_line(text, old_length);
}

std::string console_input_end(console_text &text)
{
    std::string line = text.line;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    if (!line.empty()) {
        text.history[text.history_next] = line;
        // The ring wraps from slot 19 to 0, so once it is full the oldest line is replaced.
        text.history_next = (text.history_next + 1) % CONSOLE_HISTORY_SIZE;
    }
    text.done = true;
    return line;
}

void console_mark_begin(console_text &text, int x, int y, bool rectangular)
{
    text.marking = true;
    text.mark_present = true;
    text.mark_rectangular = rectangular;
    text.x_anchor = clamp(x, text.columns);
    text.y_anchor = clamp(y, text.rows);
    // The mark starts out covering the one cell under the mouse.
    update_mark(text, text.x_anchor, text.y_anchor);
}

void console_mark_move(console_text &text, int x, int y)
{
    if (text.marking) {
        update_mark(text, clamp(x, text.columns), clamp(y, text.rows));
    }
}

// Only stops the dragging. mark_present stays set, so the text can still be drawn as marked and
// copied.
void console_mark_end(console_text &text) { text.marking = false; }

bool console_mark_covers(const console_text &text, unsigned int x, unsigned int y)
{
    if (!text.mark_present || y < text.y_mark_start || y >= text.y_mark_end) {
        return false;
    }
    if (text.mark_rectangular) {
        return x >= text.x_mark_start && x < text.x_mark_end;
    }
    // For a stream mark the column matters only on the first and last rows. Start (10,3) with end
    // (5,6) covers row 3 from column 10, all of row 4, and columns 0 to 4 of row 5.
    if (y == text.y_mark_start && x < text.x_mark_start) {
        return false;
    }
    return y + 1 != text.y_mark_end || x < text.x_mark_end;
}

std::string console_copy_mark(const console_text &text)
{
    if (!text.mark_present) {
        return {};
    }
    std::string out;
    // Rows past the grid are left out, so row_text stays inside the buffer.
    const unsigned int y_end = std::min(text.y_mark_end, text.y_max);
    if (text.mark_rectangular) {
        for (unsigned int y = text.y_mark_start; y < y_end; y++) {
            out += row_text(text, y, text.x_mark_start, text.x_mark_end);
            out += "\r\n";
        }
        return out;
    }
    // A mark on one row needs both column limits at once and gets no line break.
    if (y_end <= text.y_mark_start + 1) {
        return row_text(text, text.y_mark_start, text.x_mark_start, text.x_mark_end);
    }
    out = row_text(text, text.y_mark_start, text.x_mark_start, text.x_max);
    // Stops before the last row, which is added below with its own end column.
    for (unsigned int y = text.y_mark_start + 1; y + 1 < y_end; y++) {
        out += "\r\n";
        out += row_text(text, y, 0, text.x_max);
    }
    out += "\r\n";
    out += row_text(text, y_end - 1, 0, text.x_mark_end);
    return out;
}
