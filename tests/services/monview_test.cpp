/*
 * Drives the disassembly view against a simulated monitor whose instruction lengths, labels,
 * breakpoints and program counters sit in one global. The view reaches that state through the
 * callbacks in source, so a test arranges fake, fetches lines and then looks at the view's
 * addresses or the recorded calls. Tests of scrolling, PC following and line actions fetch lines
 * first, because their expected results refer to the lines in view. The last test needs no view
 * and compares register values with a stored set.
 */
#include "services/monview.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/lib.h"

namespace {

// A memory of instructions: the length of each instruction start, labels,
// breakpoints and a PC per memory space.
struct fake_monitor {
    std::map<uint16_t, unsigned int> lengths;  // missing: 1 byte
    std::set<uint16_t> labels;
    std::map<std::pair<int, uint16_t>, int> breaks;  // 1 disabled, 2 enabled
    // Indexed by memory space, so a space number has to stay below 6.
    uint16_t pcs[6] = {};
    // Breakpoint operations as text in the order they arrive, such as "set 1:1005".
    std::vector<std::string> calls;
};
// The callbacks in source are lambdas without captures, so they need a global to find this state.
// SetUp clears it for each MonView test.
fake_monitor fake;

unsigned int length_at(uint16_t address)
{
    // An address without an entry counts as a one-byte instruction, so disassembly can go on from
    // any address.
    const auto it = fake.lengths.find(address);
    return it != fake.lengths.end() ? it->second : 1;
}

const mon_view_source source = {
    [](int, uint16_t address, unsigned int *length, int *label_shown, void *) {
        // label_shown carries state between two calls for one address. The first call returns the
        // label with length 0 and sets the flag; the next one, at the unchanged address, sees the
        // flag, returns the instruction and clears it. Without the flag the label would come back
        // again and again.
        if (*label_shown == 0 && fake.labels.count(address) != 0) {
            *label_shown = 1;
            *length = 0;
            return str_format("L%04X:", address);
        }
        *label_shown = 0;
        *length = length_at(address);
        return str_format("%04X: op%u", address, *length);
    },
    [](int memspace, uint16_t address, void *) {
        const auto it = fake.breaks.find({memspace, address});
        return it != fake.breaks.end() ? it->second : 0;
    },
    [](int memspace, void *) { return fake.pcs[memspace]; },
    [](int m, uint16_t a, void *) { fake.calls.push_back(str_format("set %d:%04X", m, a)); },
    [](int m, uint16_t a, void *) { fake.calls.push_back(str_format("clear %d:%04X", m, a)); },
    [](int m, uint16_t a, void *) { fake.calls.push_back(str_format("enable %d:%04X", m, a)); },
    [](int m, uint16_t a, void *) { fake.calls.push_back(str_format("disable %d:%04X", m, a)); },
    nullptr,
};

struct MonView : ::testing::Test {
    mon_view *view = nullptr;
    void SetUp() override
    {
        // Drops what the preceding test left behind, the recorded calls included.
        fake = {};
        // From $1000: 3-, 2-, 1-, 3-byte instructions, then 1-byte ones.
        fake.lengths = {{0x1000, 3}, {0x1003, 2}, {0x1005, 1}, {0x1006, 3}};
        fake.pcs[MON_SPACE_COMPUTER] = 0x1003;
        fake.pcs[MON_SPACE_DISK8] = 0x0500;
        // Both PCs are in place before the view is created, since its first line is expected at
        // the computer's PC.
        view = mon_view_new(&source, MON_SPACE_COMPUTER);
    }
    void TearDown() override { mon_view_free(view); }

    std::vector<std::string> texts(int lines)
    {
        std::vector<std::string> out;
        for (const mon_disasm_line &line : mon_view_get_lines(view, lines)) {
            out.push_back(line.text);
        }
        return out;
    }
};

TEST_F(MonView, LinesStartAtThePcWithLabelsOnLinesOfTheirOwn)
{
    fake.labels = {0x1005};
    EXPECT_EQ(texts(4),
              (std::vector<std::string>{"1003: op2", "L1005:", "1005: op1", "1006: op3"}));
    // The end address is the start of the last line and not the byte after it, which would be
    // $1009.
    EXPECT_EQ(view->end_address, 0x1006);
}

TEST_F(MonView, FlagsComeFromTheCurrentLineAndBreakpointStates)
{
    // The five lines start at $1003, $1005, $1006, $1009 and $100A. The disk breakpoint thus
    // shares its address with the fourth line but not its memory space.
    fake.breaks = {{{MON_SPACE_COMPUTER, 0x1003}, 2},
                   {{MON_SPACE_COMPUTER, 0x1005}, 1},
                   {{MON_SPACE_COMPUTER, 0x1006}, 2},
                   {{MON_SPACE_DISK8, 0x1009}, 2}};
    const std::vector<mon_disasm_line> lines = mon_view_get_lines(view, 5);
    // A disabled breakpoint (state 1) sets the breakpoint bit alone; an enabled one (state 2) adds
    // the enabled bit.
    const int expected[] = {
        MON_LINE_CURRENT | MON_LINE_BREAKPOINT | MON_LINE_BREAK_ENABLED,
        MON_LINE_BREAKPOINT,
        MON_LINE_BREAKPOINT | MON_LINE_BREAK_ENABLED,
        0,
        0,  // a breakpoint of another memory space
    };
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].flags, expected[i]) << lines[i].text;
    }
}

TEST_F(MonView, ScrollsByLineAndPageBothWays)
{
    mon_view_scroll_to(view, 0x1000);
    mon_view_get_lines(view, 4);
    struct step {
        int code;
        uint16_t start;
    };
    // A page moves by one line less than the four fetched, so the last line becomes the first.
    // From $1000 the lines are $1000, $1003, $1005, $1006, which leads to $1006; from there $1009
    // and $100A follow and the page ends at $100B.
    const step steps[] = {
        {MON_SCROLL_DOWN, 0x1003},      {MON_SCROLL_DOWN, 0x1005},
        {MON_SCROLL_UP, 0x1003},        {MON_SCROLL_UP, 0x1000},
        {MON_SCROLL_PAGE_DOWN, 0x1006},  // three instructions
        {MON_SCROLL_PAGE_DOWN, 0x100b}, {MON_SCROLL_PAGE_UP, 0x1006},
        {MON_SCROLL_PAGE_UP, 0x1000},
    };
    for (const step &s : steps) {
        EXPECT_EQ(mon_view_scroll(view, s.code), s.start) << s.code;
        // The returned address and the stored start have to agree, because the next step goes on
        // from the stored one.
        EXPECT_EQ(view->start_address, s.start);
    }
}

TEST_F(MonView, FollowingThePcJumpsOnlyWhenItLeavesTheView)
{
    mon_view_scroll_to(view, 0x1000);
    mon_view_get_lines(view, 4);  // $1000 to $1006
    // $1005 is among the fetched lines, so the current address moves and the start stays.
    fake.pcs[MON_SPACE_COMPUTER] = 0x1005;
    mon_view_follow_pc(view);
    EXPECT_EQ(view->current_address, 0x1005);
    EXPECT_EQ(view->start_address, 0x1000);
    // $1009 lies past the last fetched line at $1006, so the view starts anew at the PC.
    fake.pcs[MON_SPACE_COMPUTER] = 0x1009;
    mon_view_follow_pc(view);
    EXPECT_EQ(view->start_address, 0x1009);
    mon_view_get_lines(view, 4);
    mon_view_set_cursor(view, 0x0fff);
    EXPECT_EQ(view->start_address, 0x0fff) << "before the view";

    // Changing the memory space takes up that space's own PC, $0500 from SetUp.
    mon_view_set_memspace(view, MON_SPACE_DISK8);
    EXPECT_EQ(mon_view_get_memspace(view), MON_SPACE_DISK8);
    EXPECT_EQ(view->current_address, 0x0500);
}

TEST_F(MonView, LineActionsFollowTheBreakpointState)
{
    struct row {
        // The breakpoint state at $1005: 0 for none, 1 disabled, 2 enabled.
        int state;
        bool true_drive;
        std::vector<mon_view_item> tail;
        int default_id;
    };
    // Expected after the breakpoint items when true_drive is set. The computer entry is disabled
    // because the view shows that space already.
    const std::vector<mon_view_item> drives = {
        {0, true}, {MON_ITEM_COMPUTER, false}, {MON_ITEM_DRIVE8, true}, {MON_ITEM_DRIVE9, true}};
    const row rows[] = {
        {0, false, {{MON_ITEM_SET_BREAK, true}}, MON_ITEM_SET_BREAK},
        {1,
         false,
         {{MON_ITEM_SET_BREAK, true}, {MON_ITEM_UNSET_BREAK, true}, {MON_ITEM_ENABLE_BREAK, true}},
         MON_ITEM_SET_BREAK},
        {2,
         false,
         {{MON_ITEM_UNSET_BREAK, true}, {MON_ITEM_DISABLE_BREAK, true}},
         MON_ITEM_UNSET_BREAK},
        {0, true, {{MON_ITEM_SET_BREAK, true}}, MON_ITEM_SET_BREAK},
    };
    for (const row &r : rows) {
        fake.breaks.clear();
        if (r.state != 0) {
            fake.breaks[{MON_SPACE_COMPUTER, 0x1005}] = r.state;
        }
        mon_view_follow_pc(view);
        mon_view_get_lines(view, 4);
        // Index 1 is the second line counted from the PC at $1003, so it is $1005, where the row
        // placed its breakpoint.
        const mon_view_actions actions = mon_view_line_actions(view, 1, r.true_drive);
        // The selection packs the memory space above the 16-bit address: space 1 and $1005 give
        // 0x11005.
        EXPECT_EQ(view->selected, uint32_t(MON_SPACE_COMPUTER) << 16 | 0x1005);
        std::vector<mon_view_item> expected = {
            {MON_ITEM_GOTO_PC, true}, {MON_ITEM_GOTO_ADDRESS, false}, {0, true}};
        expected.insert(expected.end(), r.tail.begin(), r.tail.end());
        if (r.true_drive) {
            expected.insert(expected.end(), drives.begin(), drives.end());
        }
        // Ends the test before the loop could index past a shorter list.
        ASSERT_EQ(actions.items.size(), expected.size()) << r.state;
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(actions.items[i].id, expected[i].id) << r.state << " item " << i;
            EXPECT_EQ(actions.items[i].enabled, expected[i].enabled) << r.state << " item " << i;
        }
        EXPECT_EQ(actions.default_id, r.default_id) << r.state;
    }
}

TEST_F(MonView, BreakpointOperationsUseTheSelectedAddress)
{
    fake.labels = {0x1005};
    mon_view_get_lines(view, 4);
    mon_view_line_actions(view, 2, false);  // the instruction after the label line
    // The four operations take no address. They act on the selection that mon_view_line_actions
    // stored in the view, which is space 1 and $1005.
    mon_view_set_break(view);
    mon_view_disable_break(view);
    mon_view_enable_break(view);
    mon_view_clear_break(view);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"set 1:1005", "disable 1:1005", "enable 1:1005",
                                                    "clear 1:1005"}));
}

TEST(MonRegisterColumns, ChangedValuesAndBitsAgainstTheStoredOnes)
{
    std::vector<mon_register_entry> regs = {
        {"A", 0x12, 8, 0}, {"PC", 0xe5cd, 16, 0}, {"NV-BDIZC", 0x31, 8, 1}};
    std::vector<unsigned int> stored;
    // With an empty stored list there is nothing to compare against, so each digit counts as
    // changed.
    std::vector<mon_register_column> columns = mon_register_columns(regs, stored);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].value, "12");
    EXPECT_EQ(columns[1].value, "E5CD");
    EXPECT_EQ(columns[2].value, "00110001");
    // One more than the four digits of E5CD.
    EXPECT_EQ(columns[1].width, 5);
    for (const mon_register_column &column : columns) {
        for (bool changed : column.changed) {
            EXPECT_TRUE(changed) << column.name << ": all changed before a remembered state";
        }
    }

    // A goes from 12 to 13 and has both digits flagged, though one differs. The bit entry is
    // compared bit by bit: 0x31 and 0x33 differ in bit 1, which is the seventh character.
    stored = {0x12, 0xe5cd, 0x31};
    regs[0].value = 0x13;
    regs[2].value = 0x33;  // Z set
    columns = mon_register_columns(regs, stored);
    EXPECT_EQ(columns[0].changed, std::vector<bool>(2, true));
    EXPECT_EQ(columns[1].changed, std::vector<bool>(4, false));
    EXPECT_EQ(columns[2].changed,
              (std::vector<bool>{false, false, false, false, false, false, true, false}));
}

}  // namespace
