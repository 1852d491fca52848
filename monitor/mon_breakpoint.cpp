// Checkpoints and conditions. Each memory space keeps its breakpoint list
// (breakpoints, tracepoints, until-points) and its load and store watch
// lists, ordered by address; a checkpoint watching both is in both.
#include "monitor/mon_breakpoint.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "monitor/mon_command.h"
#include "monitor/mon_disassemble.h"

namespace {

// Arrays are indexed by the memory space number itself, so the last CPU's number needs one slot
// more.
constexpr int SPACES = MON_SPACE_LAST_CPU + 1;
// Accesses kept for each memory space between two checks, loads and stores counted apart.
constexpr int NOTES = 9;
// These two are bits of mon_watch_notes_waiting, so they must stay distinct.
constexpr int LOAD_NOTED = 1;
constexpr int STORE_NOTED = 2;

struct watch_notes {
    uint16_t addresses[NOTES];
    int count;
};

// The lists own their checkpoints through raw pointers. One that watches loads and stores is a
// single object in two lists, so it must leave both before it is freed, and be freed once.
struct breakpoint_state {
    int last_number = 0;
    std::vector<mon_checkpoint *> lists[SPACES][3];
    watch_notes loads[SPACES] = {};
    watch_notes stores[SPACES] = {};
};
breakpoint_state st;

// `quit` ends the program from inside a stay: the records go with it.
struct release_at_exit {
    // This object is defined after st and is therefore destroyed before it, so the lists still
    // exist when the destructor walks them.
    ~release_at_exit() { mon_breakpoint_reset(); }
} release;

bool valid_space(int memspace)
{
    return memspace >= MON_SPACE_COMPUTER && memspace <= MON_SPACE_LAST_CPU;
}

// Does no range check; a memory space that comes from outside has to pass valid_space first.
std::vector<mon_checkpoint *> &list_of(int memspace, mon_checkpoint_kind kind)
{
    return st.lists[memspace][kind];
}

bool watch_lists_empty(int memspace)
{
    return list_of(memspace, MON_CHECK_LOAD_LIST).empty() &&
           list_of(memspace, MON_CHECK_STORE_LIST).empty();
}

// Before the first entry starting above the new one's end, else at the end.
void insert_sorted(std::vector<mon_checkpoint *> &list, mon_checkpoint *cp)
{
    // The new end is compared with the existing starts: $1000-$10FF goes ahead of an entry
    // starting at $1100 but behind one starting at $1080.
    const uint16_t end = mon_addr_location(cp->end_addr);
    auto at = std::find_if(list.begin(), list.end(), [end](const mon_checkpoint *other) {
        return mon_addr_location(other->start_addr) > end;
    });
    list.insert(at, cp);
}

// Drops the pointer without freeing the checkpoint. A pointer that is not in the list changes
// nothing, which lets remove_checkpoint call this for both watch lists.
void unlink(std::vector<mon_checkpoint *> &list, const mon_checkpoint *cp)
{
    list.erase(std::remove(list.begin(), list.end(), cp), list.end());
}

void toggle_watch(int memspace, int on)
{
    mon_interface *iface = mon_interface_of(memspace);
    if (iface != nullptr && iface->toggle_watchpoints != nullptr) {
        iface->toggle_watchpoints(on, iface->context);
    }
}

// An end without a memory space means a single address. An end below the start wraps: $FFF0-$000F
// contains $FFF8 and $0008 but not $8000.
bool is_in_range(mon_address start, mon_address end, uint16_t address)
{
    const uint16_t s = mon_addr_location(start);
    const uint16_t e = mon_addr_location(end);
    if (mon_addr_memspace(end) == MON_SPACE_NONE) {
        return address == s;
    }
    return e >= s ? address >= s && address <= e : address >= s || address <= e;
}

bool covers(const mon_checkpoint *cp, uint16_t address)
{
    return is_in_range(cp->start_addr, cp->end_addr, address);
}

// Sets the bits of the addresses the checkpoint covers, as `covers` finds
// them (a range may wrap past $FFFF).
void mark(uint8_t *map, const mon_checkpoint *cp)
{
    const uint16_t start = mon_addr_location(cp->start_addr);
    const uint16_t end =
        mon_addr_memspace(cp->end_addr) == MON_SPACE_NONE ? start : mon_addr_location(cp->end_addr);
    // The end is tested after its bit is set and by equality, so a range ending at $FFFF stops and
    // a wrapping one runs on through $0000. Address $1003 sets bit 3 of byte $200.
    for (uint16_t a = start;; ++a) {
        map[a >> 3] |= static_cast<uint8_t>(1 << (a & 7));
        if (a == end) {
            break;
        }
    }
}

// The CPUs' view of the memory space's lists, after every change of them.
void update_view(int memspace)
{
    // The maps are rebuilt from nothing because checkpoints may overlap: clearing just the bits of
    // a removed one could also clear an address that another still covers. Disabled checkpoints
    // stay marked.
    mon_cpu_view &view = mon_cpu_views[memspace];
    std::fill(std::begin(view.breaks), std::end(view.breaks), 0);
    std::fill(std::begin(view.loads), std::end(view.loads), 0);
    std::fill(std::begin(view.stores), std::end(view.stores), 0);
    for (const mon_checkpoint *cp : list_of(memspace, MON_CHECK_BREAK_LIST)) {
        mark(view.breaks, cp);
    }
    for (const mon_checkpoint *cp : list_of(memspace, MON_CHECK_LOAD_LIST)) {
        mark(view.loads, cp);
    }
    for (const mon_checkpoint *cp : list_of(memspace, MON_CHECK_STORE_LIST)) {
        mark(view.stores, cp);
    }
}

const char *hit_name(const mon_checkpoint *cp, mon_checkpoint_kind list)
{
    // Tracing takes precedence over the list, so a tracing watchpoint is reported as "Trace".
    if (cp->trace) {
        return "Trace";
    }
    if (list == MON_CHECK_LOAD_LIST) {
        return "Watch-load";
    }
    if (list == MON_CHECK_STORE_LIST) {
        return "Watch-store";
    }
    return "Break";
}

// The checkpoint's hit: its line, its command, an until-point's end. The
// command may delete any checkpoint, this one included.
int hit(int checknum, int memspace, mon_checkpoint_kind list)
{
    // Returns -1 when the checkpoint does not count as hit, 0 for a tracepoint that only reports,
    // and 1 when the CPU should stop.
    mon_checkpoint *cp = mon_find_checkpoint(checknum);
    if (cp == nullptr || !cp->enabled) {
        return -1;
    }
    if (cp->condition != nullptr && mon_evaluate_conditional(cp->condition) == 0) {
        return -1;
    }
    // Comes after the condition, so only crossings that meet the condition use up the count. With
    // a count of 2, two such crossings pass silently and the third is reported. Ignored crossings
    // do not raise hit_count either.
    if (cp->ignore_count > 0) {
        cp->ignore_count--;
        return -1;
    }
    cp->hit_count++;
    const mon_cpu_type &cpu = mon_current_cpu();
    // Register 3 is the PC, as in register_names. The line printed below thus shows the
    // instruction at the PC, not the watched address.
    const unsigned int pc = cpu.get_register != nullptr ? cpu.get_register(memspace, 3) : 0;
    const int stop = cp->trace ? 0 : 1;
    mon_out("#%d (%s) ", cp->checknum, hit_name(cp, list));
    mon_disassemble_instr(mon_new_addr(memspace, pc));
    // Read before the command runs, since cp may be gone afterwards.
    const bool temporary = cp->temporary;
    if (cp->command) {
        // A copy is parsed, because the command can delete this checkpoint or replace its command,
        // and the original string would go with it.
        const std::string command = *cp->command;
        mon_out("Executing: %s\n", command.c_str());
        mon_parse_line(command.c_str());
    }
    // The number is looked up again: if the command has already deleted the checkpoint, a second
    // delete would only print an error.
    if (temporary && mon_find_checkpoint(checknum) != nullptr) {
        mon_delete_checkpoint(checknum);
    }
    return stop;
}

// Unlinks, updates the CPU side and then frees the checkpoint with its condition. The caller's
// pointer is dead afterwards.
void remove_checkpoint(mon_checkpoint *cp)
{
    const int memspace = mon_addr_memspace(cp->start_addr);
    if (!cp->watch_load && !cp->watch_store) {
        std::vector<mon_checkpoint *> &list = list_of(memspace, MON_CHECK_BREAK_LIST);
        unlink(list, cp);
        // The CPU check was switched on with the first entry and goes off with the last one.
        // Watchpoints follow the same rule below, with their two lists taken together.
        if (list.empty()) {
            mon_change_check_mask(memspace, MON_CHECK_BREAKPOINTS, false);
        }
    } else {
        unlink(list_of(memspace, MON_CHECK_LOAD_LIST), cp);
        unlink(list_of(memspace, MON_CHECK_STORE_LIST), cp);
        if (watch_lists_empty(memspace)) {
            mon_change_check_mask(memspace, MON_CHECK_WATCHPOINTS, false);
            toggle_watch(memspace, 0);
        }
    }
    // Must follow the unlinking, or the maps would still show the removed checkpoint.
    update_view(memspace);
    mon_delete_conditional(cp->condition);
    delete cp;
}

// Finds the first entry of the break list that covers the address, whether enabled or not;
// tracepoints and until-points are in that list too. The address is a copy, so filling in the
// default space does not reach the caller.
mon_checkpoint *covering_breakpoint(mon_address address)
{
    mon_evaluate_default_space(&address);
    const int memspace = mon_addr_memspace(address);
    if (!valid_space(memspace)) {
        return nullptr;
    }
    for (mon_checkpoint *cp : list_of(memspace, MON_CHECK_BREAK_LIST)) {
        if (covers(cp, mon_addr_location(address))) {
            return cp;
        }
    }
    return nullptr;
}

void note(watch_notes *notes, int flag, uint16_t address, int memspace)
{
    // Accesses made while the monitor is active are not recorded.
    if (mon_is_inside() || !valid_space(memspace)) {
        return;
    }
    watch_notes &n = notes[memspace];
    // Once the slots are full, further accesses are dropped until check_notes empties them.
    if (n.count >= NOTES) {
        return;
    }
    n.addresses[n.count++] = address;
    mon_watch_notes_waiting |= flag;
}

// Checks the noted addresses of every memory space against its list.
void check_notes(watch_notes *notes, mon_checkpoint_kind list)
{
    for (int memspace = MON_SPACE_COMPUTER; memspace < SPACES; ++memspace) {
        watch_notes &n = notes[memspace];
        const int count = n.count;
        n.count = 0;
        bool stop = false;
        // Goes from the newest note to the oldest and does not end at the first stop, so the
        // remaining notes still get their reports and commands.
        for (int i = count - 1; i >= 0; --i) {
            if (mon_check_checkpoints_list(memspace, n.addresses[i], list) == 1) {
                stop = true;
            }
        }
        // However many notes asked to stop, the monitor is entered once for this memory space,
        // after all of them were checked.
        if (stop) {
            mon_set_caller_space(memspace);
            mon_enter();
        }
    }
}

// Indexed by mon_cond_operator, so the order must follow the enum; the empty first entry stands
// for a leaf.
const char *const operator_names[] = {"", "==", "!=", ">", "<", ">=", "<=", "&&", "||"};
// Indexed by register id. The limit of 4 in mon_print_conditional has to grow with this table.
const char *const register_names[] = {"A", "X", "Y", "PC", "SP"};

}  // namespace

mon_cond_node *mon_cond_number(int value)
{
    return new mon_cond_node{MON_COND_LEAF, value, 0, false, false, nullptr, nullptr};
}

// Stores which register to read, not its value, which is fetched at each evaluation. Memory space
// 2 and id 3 pack to $20003.
mon_cond_node *mon_cond_register(int memspace, int id)
{
    return new mon_cond_node{MON_COND_LEAF, 0, memspace << 16 | id, true, false, nullptr, nullptr};
}

// The node takes over both children, since deleting the root frees the whole tree. A child must
// therefore not be shared with another tree.
mon_cond_node *mon_cond_operation(int operation, mon_cond_node *left, mon_cond_node *right)
{
    return new mon_cond_node{operation, 0, 0, false, false, left, right};
}

// Works from the leaves up and leaves each result in its node's value. For .A == 5 && .X > 2 with
// A = 5 and X = 1, the comparisons give 1 and 0 and the root gives 0. A null node counts as 0.
int mon_evaluate_conditional(mon_cond_node *node)
{
    if (node == nullptr) {
        return 0;
    }
    if (node->operation == MON_COND_LEAF) {
        if (node->is_reg) {
            const mon_cpu_type &cpu = mon_current_cpu();
            // Without a register reader the register counts as 0.
            node->value = cpu.get_register != nullptr
                              ? static_cast<int>(
                                    cpu.get_register(node->reg_num >> 16, node->reg_num & 0xFFFF))
                              : 0;
        }
        return node->value;
    }
    // An operator that lacks a side is false, whatever the other side holds.
    if (node->child1 == nullptr || node->child2 == nullptr) {
        node->value = 0;
        return 0;
    }
    // Both sides are evaluated before the operator is looked at, so && and || do not
    // short-circuit.
    const int a = mon_evaluate_conditional(node->child1);
    const int b = mon_evaluate_conditional(node->child2);
    int result = 0;
    switch (node->operation) {
    case MON_COND_EQ:
        result = a == b;
        break;
    case MON_COND_NE:
        result = a != b;
        break;
    case MON_COND_GT:
        result = a > b;
        break;
    case MON_COND_LT:
        result = a < b;
        break;
    case MON_COND_GE:
        result = a >= b;
        break;
    case MON_COND_LE:
        result = a <= b;
        break;
    case MON_COND_AND:
        result = a != 0 && b != 0;
        break;
    case MON_COND_OR:
        result = a != 0 || b != 0;
        break;
    default:
        result = 0;
        break;
    }
    node->value = result;
    return result;
}

// Prints left side, operator and right side recursively, as in "( .A == 5 )". Parentheses come
// only from the node's flag, which the constructors above leave off; they are not derived from
// precedence. The memory space of a register is not shown.
void mon_print_conditional(const mon_cond_node *node)
{
    if (node == nullptr) {
        return;
    }
    if (node->is_parenthesized) {
        mon_out("( ");
    }
    if (node->operation != MON_COND_LEAF) {
        mon_print_conditional(node->child1);
        const int op = node->operation;
        mon_out(" %s ", op > 0 && op <= MON_COND_OR ? operator_names[op] : "");
        mon_print_conditional(node->child2);
    } else if (node->is_reg) {
        const int id = node->reg_num & 0xFFFF;
        mon_out(".%s", id >= 0 && id <= 4 ? register_names[id] : "");
    } else {
        mon_out("%d", node->value);
    }
    if (node->is_parenthesized) {
        mon_out(" )");
    }
}

void mon_delete_conditional(mon_cond_node *node)
{
    if (node == nullptr) {
        return;
    }
    // The children go first, because their pointers are read from the node. The null test above
    // ends the recursion at the leaves.
    mon_delete_conditional(node->child1);
    mon_delete_conditional(node->child2);
    delete node;
}

int mon_breakpoint_add_checkpoint(mon_address start, mon_address end, bool trace, bool watch_load,
                                  bool watch_store, bool temporary, bool print)
{
    // Has to come first, since the memory space is taken from the resolved start address.
    mon_evaluate_address_range(&start, &end, false, 0);
    const int memspace = mon_addr_memspace(start);
    // A unit without a CPU has nothing to stop: no number is used up.
    if (!mon_memspace_usable(memspace)) {
        return -1;
    }
    // Numbers begin at 1 and are shared by all memory spaces and kinds. A deleted number is not
    // given out again until mon_breakpoint_reset.
    mon_checkpoint *cp =
        new mon_checkpoint{++st.last_number, start, end, 0,          0,           nullptr,
                           std::nullopt,     trace, 1,   watch_load, watch_store, temporary};
    if (watch_load || watch_store) {
        // Tested before the insertion: afterwards a list would no longer be empty, and the watch
        // checks would never be switched on.
        if (watch_lists_empty(memspace)) {
            mon_change_check_mask(memspace, MON_CHECK_WATCHPOINTS, true);
            toggle_watch(memspace, 1);
        }
        if (watch_load) {
            insert_sorted(list_of(memspace, MON_CHECK_LOAD_LIST), cp);
        }
        if (watch_store) {
            insert_sorted(list_of(memspace, MON_CHECK_STORE_LIST), cp);
        }
    } else {
        std::vector<mon_checkpoint *> &list = list_of(memspace, MON_CHECK_BREAK_LIST);
        if (list.empty()) {
            mon_change_check_mask(memspace, MON_CHECK_BREAKPOINTS, true);
        }
        insert_sorted(list, cp);
    }
    update_view(memspace);
    // An until-point also sets the monitor's exit request.
    if (temporary) {
        mon_set_exit_request(1);
    }
    if (print) {
        mon_print_checkpoint(cp);
    }
    return cp->checknum;
}

int mon_add_checkpoint(mon_address start, mon_address end, bool trace, bool watch_load,
                       bool watch_store, bool temporary)
{
    return mon_breakpoint_add_checkpoint(start, end, trace, watch_load, watch_store, temporary,
                                         true);
}

// Searches every list of every memory space. A checkpoint in both watch lists is found through the
// load list; the pointer is the same. Null means the number was never issued or its checkpoint is
// gone.
mon_checkpoint *mon_find_checkpoint(int checknum)
{
    for (int memspace = MON_SPACE_COMPUTER; memspace < SPACES; ++memspace) {
        for (const std::vector<mon_checkpoint *> &list : st.lists[memspace]) {
            for (mon_checkpoint *cp : list) {
                if (cp->checknum == checknum) {
                    return cp;
                }
            }
        }
    }
    return nullptr;
}

void mon_print_checkpoint(const mon_checkpoint *cp)
{
    // The first match wins, so a temporary watchpoint prints as "WATCH: ". A breakpoint over a
    // range gives a line such as "BREAK: 1 A:$1000-$10ff   enabled".
    const char *kind = cp->trace                           ? "TRACE: "
                       : cp->watch_load || cp->watch_store ? "WATCH: "
                       : cp->temporary                     ? "UNTIL: "
                                                           : "BREAK: ";
    mon_out("%s", kind);
    mon_out("%d A:$%04x", cp->checknum, mon_addr_location(cp->start_addr));
    if (mon_addr_location(cp->end_addr) != mon_addr_location(cp->start_addr)) {
        mon_out("-$%04x", mon_addr_location(cp->end_addr));
    }
    if (cp->watch_load) {
        mon_out(" load");
    }
    if (cp->watch_store) {
        mon_out(" store");
    }
    mon_out("   %s\n", cp->enabled ? "enabled" : "disabled");
    if (cp->condition != nullptr) {
        mon_out("\tCondition: ");
        mon_print_conditional(cp->condition);
        mon_out("\n");
    }
    if (cp->command) {
        mon_out("\tCommand: %s\n", cp->command->c_str());
    }
}

void mon_print_checkpoints()
{
    bool any = false;
    // Going by number lists the checkpoints in the order they were made and shows one that is in
    // two lists only once. Numbers that are no longer in use are skipped.
    for (int number = 1; number <= st.last_number; ++number) {
        const mon_checkpoint *cp = mon_find_checkpoint(number);
        if (cp != nullptr) {
            mon_print_checkpoint(cp);
            any = true;
        }
    }
    if (!any) {
        mon_out("No breakpoints are set\n");
    }
}

void mon_switch_checkpoint(int enabled, int checknum)
{
    mon_checkpoint *cp = mon_find_checkpoint(checknum);
    if (cp == nullptr) {
        mon_out("#%d not a valid breakpoint\n", checknum);
        return;
    }
    // The CPU view needs no update, because hit tests this flag itself.
    cp->enabled = enabled ? 1 : 0;
    mon_out("Set breakpoint #%d to state: %s\n", checknum, enabled ? "enabled" : "disabled");
}

void mon_set_ignore_count(int checknum, int count)
{
    mon_checkpoint *cp = mon_find_checkpoint(checknum);
    if (cp == nullptr) {
        mon_out("#%d not a valid breakpoint\n", checknum);
        return;
    }
    // Replaces whatever was left of an earlier count. Zero or a negative count ignores nothing, as
    // hit tests for more than 0.
    cp->ignore_count = count;
    mon_out("Ignoring the next %d crossings of breakpoint #%d\n", count, checknum);
}

void mon_set_checkpoint_condition(int checknum, mon_cond_node *condition)
{
    mon_checkpoint *cp = mon_find_checkpoint(checknum);
    if (cp == nullptr) {
        mon_out("#%d not a valid breakpoint\n", checknum);
        mon_delete_conditional(condition);
        return;
    }
    // The old tree is freed first, so the new one must not be the same tree or share nodes with
    // it. A null condition makes the checkpoint unconditional again.
    mon_delete_conditional(cp->condition);
    cp->condition = condition;
    mon_out("Setting breakpoint %d condition to: ", checknum);
    mon_print_conditional(condition);
    mon_out("\n");
}

void mon_set_checkpoint_command(int checknum, const char *command)
{
    mon_checkpoint *cp = mon_find_checkpoint(checknum);
    if (cp == nullptr) {
        mon_out("#%d not a valid breakpoint\n", checknum);
        return;
    }
    // The text is copied, so the caller keeps its buffer; command must not be null.
    cp->command = command;
    mon_out("Setting breakpoint %d command to: %s\n", checknum, command);
}

void mon_delete_checkpoint(int checknum)
{
    if (checknum < 0) {
        mon_out("Deleting all breakpoints\n");
        // Each number is looked up afresh because removal changes the lists, which rules out
        // iterating over them here. last_number stays, so later checkpoints continue the
        // numbering.
        for (int number = 1; number <= st.last_number; ++number) {
            mon_checkpoint *cp = mon_find_checkpoint(number);
            if (cp != nullptr) {
                remove_checkpoint(cp);
            }
        }
        return;
    }
    mon_checkpoint *cp = mon_find_checkpoint(checknum);
    if (cp == nullptr) {
        mon_out("#%d not a valid breakpoint\n", checknum);
        return;
    }
    remove_checkpoint(cp);
}

int mon_check_checkpoints_list(int memspace, uint16_t address, mon_checkpoint_kind list)
{
    // list_of would index outside the array for such a space, so it counts as having no
    // checkpoint.
    if (!valid_space(memspace)) {
        return 0;
    }
    const std::vector<mon_checkpoint *> &entries = list_of(memspace, list);
    size_t first = 0;
    while (first < entries.size() && !covers(entries[first], address)) {
        ++first;
    }
    if (first == entries.size()) {
        return 0;
    }
    // A hit runs commands that may change the list: its numbers are taken
    // first and each is looked up again when its turn comes.
    std::vector<int> numbers;
    for (size_t i = first; i < entries.size() && covers(entries[i], address); ++i) {
        numbers.push_back(entries[i]->checknum);
    }
    int result = 0;
    for (int number : numbers) {
        const int stop = hit(number, memspace, list);
        if (stop >= 0) {
            result = stop;
        }
    }
    return result;
}

int mon_check_checkpoints(int memspace, uint16_t address)
{
    return mon_check_checkpoints_list(memspace, address, MON_CHECK_BREAK_LIST);
}

// Disabled watchpoints count as well, since they stay in their lists.
int mon_has_watch_lists(int memspace)
{
    return valid_space(memspace) && !watch_lists_empty(memspace) ? 1 : 0;
}

// Only records the access. The comparison with the watch list waits for mon_watch_check, which the
// waiting bit tells that there is something to do.
void mon_watch_note_load(uint16_t address, int memspace)
{
    note(st.loads, LOAD_NOTED, address, memspace);
}

void mon_watch_note_store(uint16_t address, int memspace)
{
    note(st.stores, STORE_NOTED, address, memspace);
}

// The address argument is unused, as the notes carry their own. Each bit stands for all memory
// spaces together, so check_notes goes through every one of them. Loads are handled before stores.
void mon_watch_check(uint16_t)
{
    if (mon_watch_notes_waiting & LOAD_NOTED) {
        check_notes(st.loads, MON_CHECK_LOAD_LIST);
        mon_watch_notes_waiting &= ~LOAD_NOTED;
    }
    if (mon_watch_notes_waiting & STORE_NOTED) {
        check_notes(st.stores, MON_CHECK_STORE_LIST);
        mon_watch_notes_waiting &= ~STORE_NOTED;
    }
}

int mon_breakpoint_state_at(mon_address address)
{
    const mon_checkpoint *cp = covering_breakpoint(address);
    return cp == nullptr ? 0 : cp->enabled ? 2 : 1;
}

// An existing entry that covers the address is enabled instead of adding a second one, even if it
// is a range or a tracepoint. A new breakpoint is added without printing a line.
void mon_breakpoint_set_at(mon_address address)
{
    mon_checkpoint *cp = covering_breakpoint(address);
    if (cp != nullptr) {
        cp->enabled = 1;
        return;
    }
    mon_breakpoint_add_checkpoint(address, address, false, false, false, false, false);
}

// Removes the whole checkpoint: at $1010 inside $1000-$10FF the entire range goes, not just that
// address.
void mon_breakpoint_unset_at(mon_address address)
{
    mon_checkpoint *cp = covering_breakpoint(address);
    if (cp != nullptr) {
        remove_checkpoint(cp);
    }
}

void mon_breakpoint_enable_at(mon_address address)
{
    mon_checkpoint *cp = covering_breakpoint(address);
    if (cp != nullptr) {
        cp->enabled = 1;
    }
}

void mon_breakpoint_disable_at(mon_address address)
{
    mon_checkpoint *cp = covering_breakpoint(address);
    if (cp != nullptr) {
        cp->enabled = 0;
    }
}

void mon_breakpoint_reset()
{
    for (int memspace = MON_SPACE_COMPUTER; memspace < SPACES; ++memspace) {
        std::vector<mon_checkpoint *> all;
        for (const std::vector<mon_checkpoint *> &list : st.lists[memspace]) {
            all.insert(all.end(), list.begin(), list.end());
        }
        // A checkpoint that watches loads and stores was collected twice. Sorting puts equal
        // pointers side by side so that unique can drop the copy, which would otherwise be freed
        // twice.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (mon_checkpoint *cp : all) {
            mon_delete_conditional(cp->condition);
            delete cp;
        }
    }
    // Also clears the notes and sets last_number back to 0, so numbering starts again at 1.
    st = {};
    for (int memspace = MON_SPACE_COMPUTER; memspace < SPACES; ++memspace) {
        // With the lists now empty, this clears the CPUs' maps.
        update_view(memspace);
    }
    // The notes are gone, so their waiting bits must go too.
    mon_watch_notes_waiting = 0;
}
