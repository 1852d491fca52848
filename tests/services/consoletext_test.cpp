/*
 * Drives a text console through its public functions and compares the cell grid, cursor, edit line
 * and mark with expected values. The fixture initialises one console_text before each test, and
 * the functions under test share their state through that object. Input runs from
 * console_input_begin through key events to Enter and console_input_end, while a mark goes through
 * begin, move and end before it is normally copied. Output, editing, history, marking and resizing
 * are covered in that order, with the screen read back cell by cell through console_text_at.
 */
#include "services/consoletext.h"

#include <gtest/gtest.h>

#include <string>

#include "core/lib.h"

namespace {

// Reads exactly width cells, trailing blanks included. After a resize the caller has to pass the
// new width, because the default of 80 would leave the added columns out of the comparison.
std::string row_of(const console_text &text, unsigned int y, unsigned int width = 80)
{
    std::string row;
    for (unsigned int x = 0; x < width; x++) {
        row += console_text_at(text, x, y);
    }
    return row;
}

// Strips spaces at the end only, so a blank row compares equal to "" while leading blanks still
// count.
std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

struct ConsoleText : ::testing::Test {
    console_text text;
    void SetUp() override { console_text_init(text); }

    // Sends each char as a character key, so a '\r' in the string arrives as a typed character and
    // does not end the line as console_key::enter does.
    void type(const std::string &keys)
    {
        for (char c : keys) {
            console_input_key(text, console_key::character, c);
        }
    }
    // Runs one complete input cycle. Finishing through Enter and console_input_end is also how the
    // history tests fill the history.
    std::string read_line(const std::string &typed)
    {
        console_input_begin(text);
        type(typed);
        console_input_key(text, console_key::enter);
        return console_input_end(text);
    }
};

TEST_F(ConsoleText, ThirtyLinesLeaveTheLastTwentyThreeAboveTheCursor)
{
    for (int i = 1; i <= 30; i++) {
        console_puts(text, str_format("line %d\n", i).c_str());
    }
    for (unsigned int y = 0; y <= 22; y++) {
        EXPECT_EQ(trimmed(row_of(text, y)), str_format("line %u", y + 8)) << y;
    }
    EXPECT_EQ(text.x_cursor, 0u);
    EXPECT_EQ(text.y_cursor, 23u);
    EXPECT_EQ(trimmed(row_of(text, 23)), "");
    EXPECT_EQ(trimmed(row_of(text, 24)), "");
}

TEST_F(ConsoleText, OutputWrapsAndBackspaceBlanks)
{
    // 82 characters fill the 80 columns of row 0 and put two on row 1. The backspace then blanks
    // column 1, 'q' takes its place and \x01 writes nothing, which leaves "wq " there.
    console_puts(text, std::string(82, 'w').c_str());
    EXPECT_EQ(text.y_cursor, 1u);
    EXPECT_EQ(text.x_cursor, 2u);
    console_puts(text, "\bq\x01");
    EXPECT_EQ(row_of(text, 1, 3), "wq ") << "a control character other than 8, 10, 13 is ignored";
}

TEST_F(ConsoleText, EditingKeys)
{
    // One editing scenario: the keys act on "abcde" with the position at its end, then typed_after
    // is typed. The position is an index into the line, not a screen column.
    struct row {
        const char *name;
        bool insert;
        std::vector<console_key> keys;
        const char *typed_after;
        const char *line;
        unsigned int position;
    };
    using k = console_key;
    // In "overwrite past the end grows", Left moves from 5 to 4, X replaces 'e', and Y and Z are
    // appended, giving "abcdXYZ" at 7. In the last row the Insert key switches the mode from off
    // to on, so X pushes 'a' to the right.
    const row rows[] = {
        {"overwrite at home", false, {k::home}, "XY", "XYcde", 2},
        {"insert at home", true, {k::home}, "XY", "XYabcde", 2},
        {"overwrite past the end grows", false, {k::left}, "XYZ", "abcdXYZ", 7},
        {"insert in the middle", true, {k::left, k::left}, "X", "abcXde", 4},
        {"delete at the position", false, {k::home, k::right, k::del}, "", "acde", 1},
        {"delete at the end does nothing", false, {k::del}, "", "abcde", 5},
        {"backspace before the position", false, {k::left, k::backspace}, "", "abce", 3},
        {"backspace at home does nothing", false, {k::home, k::backspace}, "", "abcde", 0},
        {"end after home", false, {k::home, k::end}, "", "abcde", 5},
        {"right stops at the length", false, {k::right, k::right}, "", "abcde", 5},
        {"insert key toggles", false, {k::home, k::insert}, "X", "Xabcde", 1},
    };
    for (const row &r : rows) {
        console_text_init(text);
        console_puts(text, "> ");
        console_input_begin(text);
        type("abcde");
        // Assigned for every row, so a mode toggled by the previous scenario cannot carry over.
        text.insert_mode = r.insert;
        for (console_key key : r.keys) {
            console_input_key(text, key);
        }
        type(r.typed_after);
        EXPECT_EQ(text.line, r.line) << r.name;
        EXPECT_EQ(text.position, r.position) << r.name;
        EXPECT_EQ(trimmed(row_of(text, 0)), std::string("> ") + r.line) << r.name << ": echoed";
        // The prompt "> " takes columns 0 and 1, so the screen cursor sits two columns to the
        // right of the line position.
        EXPECT_EQ(text.x_cursor, 2 + r.position) << r.name;
    }
}

TEST_F(ConsoleText, TheSixtyFirstCharacterIsIgnored)
{
    console_input_begin(text);
    type(std::string(61, 'a'));
    EXPECT_EQ(text.line.size(), 60u);
    text.insert_mode = true;
    // Inserting at the start of a full line must drop the new 'b' rather than push the last 'a'
    // out.
    console_input_key(text, console_key::home);
    type("b");
    EXPECT_EQ(text.line, std::string(60, 'a')) << "insert mode is bounded too";
}

TEST_F(ConsoleText, HistoryBrowsesBackAndForth)
{
    // This first input is left without Enter, and "typed" does not turn up in the history steps
    // below.
    console_input_begin(text);
    type("typed");
    console_input_key(text, console_key::up);
    EXPECT_EQ(text.line, "typed") << "an empty history keeps the line";

    EXPECT_EQ(read_line("a"), "a");
    EXPECT_EQ(read_line("b"), "b");
    EXPECT_EQ(read_line(""), "");
    console_input_begin(text);
    // The first Up gives "b", so the empty line read last was not recorded. Up stops at the oldest
    // entry "a", and Down past the newest entry gives an empty line.
    const std::pair<console_key, const char *> steps[] = {
        {console_key::up, "b"},   {console_key::up, "a"},  {console_key::up, "a"},
        {console_key::down, "b"}, {console_key::down, ""}, {console_key::down, ""},
    };
    for (const auto &[key, line] : steps) {
        console_input_key(text, key);
        EXPECT_EQ(text.line, line);
        EXPECT_EQ(text.position, text.line.size());
    }
}

TEST_F(ConsoleText, HistoryKeepsTheLastTwentyLines)
{
    for (int i = 0; i < 25; i++) {
        read_line(str_format("c%d", i));
    }
    console_input_begin(text);
    // Lines c5 to c24 remain of the 25. Twenty Ups reach c5, and the twenty-first shows that
    // browsing stops there.
    for (int i = 0; i < 21; i++) {
        console_input_key(text, console_key::up);
    }
    EXPECT_EQ(text.line, "c5");
}

TEST_F(ConsoleText, EnterEndsTheLineOnANewRow)
{
    console_puts(text, "> ");
    console_input_begin(text);
    type("m 0200\r");
    // Home puts the position at 0 before Enter, which shows that Enter takes the whole line and
    // does not cut it at the position.
    console_input_key(text, console_key::home);
    console_input_key(text, console_key::enter);
    EXPECT_TRUE(text.done);
    EXPECT_EQ(text.y_cursor, 1u);
    EXPECT_EQ(text.x_cursor, 0u);
    EXPECT_EQ(console_input_end(text), "m 0200") << "a typed CR is not part of the line";
}

// Cell (x, y) holds the letter 'A' + (x + y) % 26, so expected mark texts can be worked out from
// coordinates. Rows are 79 long, so the newline comes before a wrap and column 79 stays blank.
void fill_rows(console_text &text)
{
    for (int y = 0; y < 6; y++) {
        std::string row;
        for (int x = 0; x < 79; x++) {
            row += char('A' + (x + y) % 26);
        }
        console_puts(text, (row + "\n").c_str());
    }
}

TEST_F(ConsoleText, RectangularMarkCopiesEachRowWithCrLf)
{
    fill_rows(text);
    // The drag goes up and to the left, so the corners have to be sorted. Both are inclusive:
    // columns 5 to 10 of row 2 give offsets 7 to 12, "HIJKLM".
    console_mark_begin(text, 10, 4, true);
    console_mark_move(text, 5, 2);
    console_mark_end(text);
    EXPECT_EQ(console_copy_mark(text), "HIJKLM\r\nIJKLMN\r\nJKLMNO\r\n");
    EXPECT_TRUE(console_mark_covers(text, 5, 2));
    EXPECT_FALSE(console_mark_covers(text, 11, 3));
}

TEST_F(ConsoleText, StreamMarkRunsInReadingOrder)
{
    fill_rows(text);
    // Row 1 is taken from column 77 to its end, "AB" plus the blank column 79; row 2 is taken
    // whole; row 3 runs up to column 2, "DEF". CR LF stands between rows but not after the last,
    // unlike in a rectangular mark.
    console_mark_begin(text, 77, 1, false);
    console_mark_move(text, 2, 3);
    console_mark_end(text);
    const std::string middle = trimmed(row_of(text, 2)) + " ";
    EXPECT_EQ(console_copy_mark(text), std::string("AB ") + "\r\n" + middle + "\r\n" + "DEF");
    EXPECT_TRUE(console_mark_covers(text, 0, 2));
    EXPECT_FALSE(console_mark_covers(text, 76, 1));
    EXPECT_FALSE(console_mark_covers(text, 3, 3));

    console_mark_begin(text, 9, 0, false);
    console_mark_move(text, 4, 0);
    EXPECT_EQ(console_copy_mark(text), "EFGHIJ") << "backwards on one row";
}

TEST_F(ConsoleText, MarksAreClampedAndDroppedByOutput)
{
    fill_rows(text);
    // Coordinates outside the 80 by 25 screen are clamped: the anchor becomes (0, 24). The far
    // edge x_mark_end becomes 80, one past the last column.
    console_mark_begin(text, -5, 200, true);
    EXPECT_EQ(text.x_anchor, 0u);
    EXPECT_EQ(text.y_anchor, 24u);
    console_mark_move(text, 500, -3);
    EXPECT_EQ(text.x_mark_end, 80u);
    EXPECT_EQ(text.y_mark_start, 0u);
    console_putc(text, 'x');
    EXPECT_TRUE(text.mark_present) << "output while marking keeps the mark";
    console_mark_end(text);
    console_putc(text, 'x');
    EXPECT_FALSE(text.mark_present);
    EXPECT_EQ(console_copy_mark(text), "");
}

TEST_F(ConsoleText, GrowthKeepsTheContents)
{
    console_puts(text, "first\nsecond");
    // x_max and y_max can exceed the requested size: 100 by 30 yields 120 by 45. The second
    // request has fewer rows than are held, yet y_max rises to 65 instead of falling to 10.
    // Reading at the new widths would reveal text displaced by the growth.
    console_text_resize(text, 100, 30);
    EXPECT_EQ(text.x_max, 120u);
    EXPECT_EQ(text.y_max, 45u);
    EXPECT_EQ(trimmed(row_of(text, 0, 120)), "first");
    EXPECT_EQ(trimmed(row_of(text, 1, 120)), "second");
    console_text_resize(text, 200, 10);
    EXPECT_EQ(text.x_max, 200u);
    EXPECT_EQ(text.y_max, 65u);
    EXPECT_EQ(trimmed(row_of(text, 1, 200)), "second");
}

TEST_F(ConsoleText, ShrinkingScrollsTheCursorIntoView)
{
    // The cursor ends on row 20, outside a screen of ten rows. The contents scroll up by 12, which
    // puts the cursor on row 8 with l19 just above it.
    for (int i = 0; i < 20; i++) {
        console_puts(text, str_format("l%d\n", i).c_str());
    }
    console_text_resize(text, 80, 10);
    EXPECT_EQ(text.y_cursor, 8u);
    EXPECT_EQ(trimmed(row_of(text, 7)), "l19");
}

}  // namespace
