// The monitor window's views, platform-free so the native build tests
// them: a disassembly view that follows the PC, scrolls and sets
// breakpoints by line, and the columns of a register pane with the values
// that changed since the last remembered state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/monitor.h"

// What a view reads of the monitor; the context is handed back.
struct mon_view_source {
    // A view line at the address: its label line while *label_shown is
    // clear and the address has a label (length 0), else the instruction.
    std::string (*disassemble)(int memspace, uint16_t address, unsigned int *length,
                               int *label_shown, void *context);
    // 0 no breakpoint, 1 disabled, 2 enabled.
    int (*breakpoint_state)(int memspace, uint16_t address, void *context);
    uint16_t (*pc)(int memspace, void *context);
    void (*set_break)(int memspace, uint16_t address, void *context);
    void (*clear_break)(int memspace, uint16_t address, void *context);
    void (*enable_break)(int memspace, uint16_t address, void *context);
    void (*disable_break)(int memspace, uint16_t address, void *context);
    void *context;
};
// The monitor's own source, kept by the monitor.
const mon_view_source *mon_view_monitor_source();

struct mon_view {
    int memspace;
    uint16_t start_address;
    uint16_t end_address;
    uint16_t current_address;
    int label_line;  // the first line shows the label of its address
    int lines;
    uint32_t selected;  // memspace << 16 | address of the line last clicked
    const mon_view_source *source;
};

constexpr int MON_LINE_CURRENT = 0x01;
constexpr int MON_LINE_BREAKPOINT = 0x02;
constexpr int MON_LINE_BREAK_ENABLED = 0x04;

struct mon_disasm_line {
    int flags;
    uint16_t address;
    std::string text;
};

// Scroll codes of the pane's scroll bar.
constexpr int MON_SCROLL_UP = 1;
constexpr int MON_SCROLL_DOWN = 2;
constexpr int MON_SCROLL_PAGE_UP = 3;
constexpr int MON_SCROLL_PAGE_DOWN = 4;

// Command ids of the pane's popup and the memory-space items.
constexpr int MON_ITEM_GOTO_PC = 42024;
constexpr int MON_ITEM_GOTO_ADDRESS = 42025;
constexpr int MON_ITEM_SET_BREAK = 42026;
constexpr int MON_ITEM_UNSET_BREAK = 42027;
constexpr int MON_ITEM_ENABLE_BREAK = 42028;
constexpr int MON_ITEM_DISABLE_BREAK = 42029;
constexpr int MON_ITEM_COMPUTER = 42016;
constexpr int MON_ITEM_DRIVE8 = 42017;
constexpr int MON_ITEM_DRIVE9 = 42018;
// The memory space of a memory-space item, or -1.
int mon_view_item_memspace(int id);

// A view on the memory space starting at its PC.
mon_view *mon_view_new(const mon_view_source *source, int memspace);
void mon_view_free(mon_view *view);
void mon_view_follow_pc(mon_view *view);
void mon_view_set_cursor(mon_view *view, uint16_t address);
void mon_view_cursor_to_pc(mon_view *view);
// The lines from the start address; the end address becomes the last one's.
std::vector<mon_disasm_line> mon_view_get_lines(mon_view *view, int lines);
// The new start address.
uint16_t mon_view_scroll(mon_view *view, int code);
void mon_view_scroll_to(mon_view *view, uint16_t address);
void mon_view_set_memspace(mon_view *view, int memspace);
int mon_view_get_memspace(const mon_view *view);

struct mon_view_item {
    int id;  // 0: separator
    bool enabled;
};
struct mon_view_actions {
    std::vector<mon_view_item> items;
    int default_id;
};
// Selects the address of the clicked row and gives the popup's items by
// its breakpoint state; with true drive emulation the memory-space items
// follow, the view's own greyed.
mon_view_actions mon_view_line_actions(mon_view *view, int row, bool true_drive);
// For the selected address.
void mon_view_set_break(mon_view *view);
void mon_view_clear_break(mon_view *view);
void mon_view_enable_break(mon_view *view);
void mon_view_disable_break(mon_view *view);

// A register pane's column: the name over the value, and per value
// character whether it differs from the remembered value.
struct mon_register_column {
    std::string name;
    std::string value;
    std::vector<bool> changed;
    int width;  // the value's characters plus one blank
};
// Columns of the registers against the stored values. Without stored
// values (an empty list) every value is stored inverted first, so all
// show as changed until the next remembered state.
std::vector<mon_register_column> mon_register_columns(const std::vector<mon_register_entry> &regs,
                                                      std::vector<unsigned int> &stored);
