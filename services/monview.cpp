/*
 * Keeps a movable window over a 16-bit address space and turns it into disassembled lines, popup
 * items and breakpoint calls, all read through the function table in view->source. Scrolling and
 * jumping move the start address or the cursor; mon_view_get_lines then walks forward from there
 * and sets the line count and end address, which later jumps and page scrolls rely on, so it has
 * to run after a move. mon_view_line_actions records the clicked address in `selected`, and the
 * four breakpoint commands act on that. mon_register_columns uses no view and compares register
 * values with a list its caller keeps.
 */
#include "services/monview.h"

#include <algorithm>

#include "core/lib.h"

namespace {

// An enabled breakpoint sets both breakpoint bits, a disabled one just the first, so the current
// line with an enabled breakpoint gives 0x01 | 0x02 | 0x04 = 0x07.
int line_flags(const mon_view *view, uint16_t address)
{
    int flags = address == view->current_address ? MON_LINE_CURRENT : 0;
    switch (view->source->breakpoint_state(view->memspace, address, view->source->context)) {
    case 1:
        flags |= MON_LINE_BREAKPOINT;
        break;
    case 2:
        flags |= MON_LINE_BREAKPOINT | MON_LINE_BREAK_ENABLED;
        break;
    default:
        break;
    }
    return flags;
}

unsigned int instruction_length(const mon_view *view, uint16_t address)
{
    unsigned int length = 0;
    // Marking the label as already shown asks for the instruction itself; a label line would
    // report length 0.
    int label_shown = 1;
    view->source->disassemble(view->memspace, address, &length, &label_shown,
                              view->source->context);
    // At least 1, so the loops that step by this length advance even when no length is reported.
    return length > 0 ? length : 1;
}

// The instruction starts found disassembling forward from `from` that lie
// before the start address, in order.
std::vector<uint16_t> boundaries_before_start(const mon_view *view, int distance)
{
    std::vector<uint16_t> found;
    const uint16_t from = uint16_t(view->start_address - distance);
    for (int offset = 0; offset < distance;) {
        found.push_back(uint16_t(from + offset));
        // With start 0x1000, distance 6 and lengths 2, 3 and 1, the offsets are 0, 2 and 5, giving
        // 0x0FFA, 0x0FFC and 0x0FFF. The last instruction found may run past the start address, as
        // `from` can fall inside an instruction.
        offset += int(instruction_length(view, uint16_t(from + offset)));
    }
    return found;
}

bool outside_view(const mon_view *view, uint16_t address)
{
    // Distances from the start are compared modulo 0x10000, so a view may wrap: from 0xFFF0 to
    // 0x0010, address 0x0005 lies 0x15 in, within the 0x20 span.
    const uint16_t from_start = uint16_t(address - view->start_address);
    return from_start > uint16_t(view->end_address - view->start_address);
}

void jump_to(mon_view *view, uint16_t address)
{
    view->current_address = address;
    // A target already in view moves just the cursor, so the pane doesn't jump. Otherwise the view
    // shrinks to that one address until the next mon_view_get_lines extends it.
    if (outside_view(view, address)) {
        view->start_address = address;
        view->end_address = address;
        view->label_line = 0;
    }
}

}  // namespace

int mon_view_item_memspace(int id)
{
    switch (id) {
    case MON_ITEM_COMPUTER:
        return MON_SPACE_COMPUTER;
    case MON_ITEM_DRIVE8:
        return MON_SPACE_DISK8;
    case MON_ITEM_DRIVE9:
        return MON_SPACE_DISK9;
    default:
        return -1;
    }
}

mon_view *mon_view_new(const mon_view_source *source, int memspace)
{
    mon_view *view = new mon_view{};
    // The pointer is kept, not a copy, so the source must outlive the view.
    view->source = source;
    view->memspace = memspace;
    const uint16_t pc = source->pc(memspace, source->context);
    view->start_address = pc;
    view->end_address = pc;
    view->current_address = pc;
    view->lines = 1;
    view->selected = uint32_t(memspace) << 16 | pc;
    return view;
}

void mon_view_free(mon_view *view) { delete view; }

void mon_view_follow_pc(mon_view *view)
{
    jump_to(view, view->source->pc(view->memspace, view->source->context));
}

void mon_view_set_cursor(mon_view *view, uint16_t address) { jump_to(view, address); }
void mon_view_cursor_to_pc(mon_view *view) { mon_view_follow_pc(view); }

std::vector<mon_disasm_line> mon_view_get_lines(mon_view *view, int lines)
{
    std::vector<mon_disasm_line> out;
    view->lines = std::max(lines, 1);
    uint16_t address = view->start_address;
    int label_shown = view->label_line;
    for (int i = 0; i < view->lines; i++) {
        unsigned int length = 0;
        std::string text = view->source->disassemble(view->memspace, address, &length, &label_shown,
                                                     view->source->context);
        out.push_back({line_flags(view, address), address, std::move(text)});
        // The end is the address of the last line, not the byte after it. A label line has length
        // 0, so the next pass stays at the same address and gives its instruction.
        view->end_address = address;
        address = uint16_t(address + length);
    }
    return out;
}

uint16_t mon_view_scroll(mon_view *view, int code)
{
    // One less than the lines shown: without label lines, paging down makes the old last line the
    // new first one.
    const int page = std::max(view->lines - 1, 1);
    switch (code) {
    case MON_SCROLL_DOWN:
        view->start_address =
            uint16_t(view->start_address + instruction_length(view, view->start_address));
        break;
    case MON_SCROLL_PAGE_DOWN:
        for (int i = 0; i < page; i++) {
            view->start_address =
                uint16_t(view->start_address + instruction_length(view, view->start_address));
        }
        break;
    case MON_SCROLL_UP: {
        const std::vector<uint16_t> found = boundaries_before_start(view, 6);
        // A positive distance yields at least one boundary, so back() has an element; it is the
        // nearest one before the start.
        view->start_address = found.back();
        break;
    }
    case MON_SCROLL_PAGE_UP: {
        const std::vector<uint16_t> found = boundaries_before_start(view, 3 * page + 3);
        // Counts back from the nearest boundary, limited to those found. With page 4 the distance
        // is 15; if 7 starts are found, index 3 is taken, four instructions up.
        const size_t back = std::min(found.size(), size_t(page));
        view->start_address = found[found.size() - back];
        break;
    }
    default:
        break;
    }
    view->label_line = 0;
    return view->start_address;
}

void mon_view_scroll_to(mon_view *view, uint16_t address)
{
    view->start_address = address;
    view->label_line = 0;
}

void mon_view_set_memspace(mon_view *view, int memspace)
{
    // Set before following the PC, because the jump reads the PC of view->memspace.
    view->memspace = memspace;
    mon_view_follow_pc(view);
}

int mon_view_get_memspace(const mon_view *view) { return view->memspace; }

mon_view_actions mon_view_line_actions(mon_view *view, int row, bool true_drive)
{
    // Asking for at least row + 1 lines keeps the index below in range, but a row past the current
    // count also raises view->lines and moves the end address.
    const std::vector<mon_disasm_line> lines =
        mon_view_get_lines(view, std::max(row + 1, view->lines));
    const uint16_t address = lines[size_t(std::max(row, 0))].address;
    view->selected = uint32_t(view->memspace) << 16 | address;

    mon_view_actions actions = {
        {{MON_ITEM_GOTO_PC, true}, {MON_ITEM_GOTO_ADDRESS, false}, {0, true}}, MON_ITEM_SET_BREAK};
    switch (view->source->breakpoint_state(view->memspace, address, view->source->context)) {
    case 1:
        actions.items.push_back({MON_ITEM_SET_BREAK, true});
        actions.items.push_back({MON_ITEM_UNSET_BREAK, true});
        actions.items.push_back({MON_ITEM_ENABLE_BREAK, true});
        break;
    case 2:
        actions.items.push_back({MON_ITEM_UNSET_BREAK, true});
        actions.items.push_back({MON_ITEM_DISABLE_BREAK, true});
        // For an enabled breakpoint the default turns into removal; in the other states it stays
        // at setting one.
        actions.default_id = MON_ITEM_UNSET_BREAK;
        break;
    default:
        actions.items.push_back({MON_ITEM_SET_BREAK, true});
        break;
    }
    if (true_drive) {
        actions.items.push_back({0, true});
        for (int id : {MON_ITEM_COMPUTER, MON_ITEM_DRIVE8, MON_ITEM_DRIVE9}) {
            actions.items.push_back({id, mon_view_item_memspace(id) != view->memspace});
        }
    }
    return actions;
}

namespace {
void with_selected(mon_view *view, void (*operation)(int, uint16_t, void *))
{
    // Undoes the packing: 0x1C000 is space 1, address 0xC000. The selection stays at the last
    // clicked line even after scrolling or switching spaces.
    operation(int(view->selected >> 16), uint16_t(view->selected & 0xffff), view->source->context);
}
}  // namespace

void mon_view_set_break(mon_view *view) { with_selected(view, view->source->set_break); }
void mon_view_clear_break(mon_view *view) { with_selected(view, view->source->clear_break); }
void mon_view_enable_break(mon_view *view) { with_selected(view, view->source->enable_break); }
void mon_view_disable_break(mon_view *view) { with_selected(view, view->source->disable_break); }

std::vector<mon_register_column> mon_register_columns(const std::vector<mon_register_entry> &regs,
                                                      std::vector<unsigned int> &stored)
{
    // Any difference in count starts the list afresh, not just an empty one. Otherwise `stored` is
    // left alone; remembering new values is up to the caller.
    if (stored.size() != regs.size()) {
        stored.clear();
        for (const mon_register_entry &reg : regs) {
            stored.push_back(~reg.value);
        }
    }
    std::vector<mon_register_column> columns;
    for (size_t i = 0; i < regs.size(); i++) {
        const mon_register_entry &reg = regs[i];
        mon_register_column column = {reg.name, {}, {}, 0};
        if ((reg.flags & 1) != 0) {
            for (int bit = reg.bits - 1; bit >= 0; bit--) {
                column.value += ((reg.value >> bit) & 1) != 0 ? '1' : '0';
                // Bit registers are marked digit by digit: 0xA5 against a stored 0xA4 in 8 bits
                // gives 10100101 with just the last digit changed.
                column.changed.push_back((((reg.value ^ stored[i]) >> bit) & 1) != 0);
            }
        } else {
            const unsigned int mask = reg.bits > 8 ? 0xffff : 0xff;
            column.value = str_format(reg.bits > 8 ? "%04X" : "%02X", reg.value & mask);
            // Hex values are marked as a whole: 0x1234 against 0x1235 flags all four digits. The
            // mask keeps bits that aren't displayed from counting as a change.
            column.changed.assign(column.value.size(), ((reg.value ^ stored[i]) & mask) != 0);
        }
        column.width = int(column.value.size()) + 1;
        columns.push_back(std::move(column));
    }
    return columns;
}
