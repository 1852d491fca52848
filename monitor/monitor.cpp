// The monitor core: memory spaces, the process-wide state, a stay in the
// monitor, line handling and playback, memory access and address ranges.
#include "monitor/monitor.h"

#include <csignal>
#include <cstdlib>
#include <deque>
#include <vector>

#include "c64/c64.h"
#include "c64/c64io.h"
#include "c64/keybuf.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/sysfile.h"
#include "core/vsync.h"
#include "core/util.h"
#include "monitor/mon_assemble.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_command.h"
#include "monitor/mon_disassemble.h"
#include "monitor/mon_labels.h"
#include "monitor/mon_lex.h"
#include "monitor/mon_memory.h"
#include "monitor/mon_record.h"
#include "monitor/mon_register.h"
#include "monitor/mon_step.h"
#include "services/monwin.h"
#include "services/platform.h"
#include "services/storage.h"

// Kept outside monitor_state, so assigning st = {} leaves them alone; mon_init and mon_shutdown
// call clear_cpu_views as well.
mon_cpu_view mon_cpu_views[MON_SPACE_LAST_CPU + 1];
int mon_watch_notes_waiting = 0;

namespace {

constexpr int SPACES = MON_SPACE_LAST_CPU + 1;

// The name is an owned copy, because a queued request outlives the command line it came from.
struct snapshot_request {
    std::string name;
    bool write;
};

struct monitor_state {
    mon_interface *interfaces[SPACES] = {};
    std::vector<mon_cpu_type> cpu_types;
    // A copy of the selected entry of cpu_types. Changes made through mon_current_cpu touch this
    // copy only and are lost at the next selection.
    mon_cpu_type cpu = {};
    int default_readspace = MON_SPACE_COMPUTER;
    mon_radix radix = MON_RADIX_HEX;
    int sidefx = 0;
    // The memory space the stay shows as its caller, and the CPU in whose
    // service it runs (which reloads its registers right after the stay).
    int caller_space = MON_SPACE_COMPUTER;
    int serving_space = MON_SPACE_COMPUTER;
    mon_address dot[SPACES] = {};
    bool assembly_mode = false;
    mon_address assembly_address = mon_no_address;
    // 0 keeps the prompt loop running, 1 ends the stay and 2 ends the whole process.
    int exit_request = 0;
    // Cleared while the console stays open over a single step.
    int close_on_exit = 1;
    // Set during a stay: watch notes ignore the monitor's own accesses.
    bool inside = false;
    // Empty until a first line was processed, so that an empty line has nothing to repeat.
    std::optional<std::string> last_command;
    bool disassemble_on_entry = false;
    // The clock of each CPU when the last stay ended.
    CLOCK stay_end_clk[SPACES] = {};
    bool stay_end_valid[SPACES] = {};
    // Set while a line is being parsed and served by mon_process_line after the parser has
    // returned.
    std::optional<std::string> playback_name;
    std::optional<std::string> posted;
    console_record *console = nullptr;
    // Snapshot commands waiting for the main CPU's next instruction boundary.
    std::deque<snapshot_request> snapshot_requests;
};
monitor_state st;

// Written by the SIGINT handler, so kept outside the record.
volatile std::sig_atomic_t stop_output = 0;

// Indexed by memory space; the last entry doubles as the answer for ids out of range.
const char *const display_names[] = {"Default", "Computer", "Disk8",      "Disk9",
                                     "Disk10",  "Disk11",   "<<Invalid>>"};
const char *const prompt_names[] = {"default", "C", "8", "9", "10", "11"};

// Files are read only when they are regular files (no device or pipe
// blocks a playback); written ones are created.
FILE *open_working_file(const char *name, const char *mode)
{
    return mode[0] == 'r' ? host_open_regular_file(name, mode) : std::fopen(name, mode);
}
FILE *open_system_file(const char *name, const char *mode)
{
    return sysfile_open(name, nullptr, mode);
}
// The text is already formatted by mon_out and goes through "%s", so a percent sign in it is
// printed as it is.
int console_print(const char *text) { return monwin_print("%s", text); }
void print_to(FILE *stream, const char *text)
{
    std::fputs(text, stream);
    std::fflush(stream);
}

// A host without an atomic replace (Windows) gets the old file removed
// first; the new one is whole by then.
int replace_file(const char *written, const char *target)
{
    if (fs_rename(written, target) == 0) {
        return 0;
    }
    // Mode 0 asks only whether the target exists. If it does not, the old file was not the
    // obstacle and the failure is reported.
    if (fs_access(target, 0) == 0 && fs_unlink(target) == 0) {
        return fs_rename(written, target);
    }
    return -1;
}

// The entries are positional and must follow the field order of mon_outside. mon_set_outside can
// put another table in their place.
const mon_outside real_outside = {
    console_print,
    monwin_read_line,
    open_working_file,
    open_system_file,
    c64_snapshot_write,
    c64_snapshot_read,
    keybuf_feed_with_escapes,
    [](const char *text) { print_to(stdout, text); },
    [](const char *text) { print_to(stderr, text); },
    replace_file,
    fs_unlink,
    mem_get_screen_parameter,
    mem_get_basic_text,
    mem_set_basic_text,
    attach_get_vdrive,
    fs_chdir,
};
const mon_outside *outside = &real_outside;

// MON_SPACE_DEFAULT is not valid here; callers that accept it resolve it with mon_concrete_space
// first.
bool valid_space(int memspace) { return memspace >= MON_SPACE_COMPUTER && memspace < SPACES; }

void open_console()
{
    // The last stay left its window open for a single step, so it is taken over. The flag returns
    // to 1, which makes keeping the window a choice for one stay at a time.
    if (st.close_on_exit == 0) {
        st.console = monwin_reuse();
        st.close_on_exit = 1;
    } else {
        st.console = monwin_open();
    }
    host_signals_trap_break();
    st.inside = true;
    vsync_restart_speed_measure();
    monwin_refresh();
}

void close_console()
{
    host_signals_restore_break();
    // A console that cannot stay open overrides mon_keep_window. Setting the flag back also makes
    // the next open_console open a new window instead of reusing a closed one.
    if (st.console == nullptr || st.console->can_stay_open == 0) {
        st.close_on_exit = 1;
    }
    if (st.close_on_exit) {
        monwin_close();
    } else {
        monwin_remember_state();
    }
    st.console = nullptr;
}

// The dot of every CPU follows its PC; units without a CPU keep theirs.
void refresh_dot_addresses()
{
    for (int memspace = MON_SPACE_COMPUTER; memspace < SPACES; ++memspace) {
        if (st.interfaces[memspace] != nullptr && st.cpu.get_register != nullptr) {
            st.dot[memspace] = mon_new_addr(memspace, st.cpu.get_register(memspace, 3));
        }
    }
}

void print_banner()
{
    mon_out("\n** Monitor");
    const mon_interface *computer = st.interfaces[MON_SPACE_COMPUTER];
    // The raster position belongs to the computer, so a stay shown for a drive gets the plain
    // banner.
    if (st.caller_space == MON_SPACE_COMPUTER && computer != nullptr &&
        computer->get_line_cycle != nullptr) {
        unsigned int line;
        int cycle;
        computer->get_line_cycle(&line, &cycle);
        mon_out(" %03i %03i\n", static_cast<int>(line), cycle);
    } else {
        mon_out("\n");
    }
}

std::string prompt_text()
{
    // In assembly mode the prompt is the address being assembled, such as ".c000  "; otherwise it
    // names the readspace and its dot, such as "(C:$c000) ".
    if (st.assembly_mode) {
        return str_format(".%04x  ", mon_addr_location(st.assembly_address));
    }
    return str_format("(%s:$%04x) ", mon_memspace_prompt(st.default_readspace),
                      mon_addr_location(st.dot[st.default_readspace]));
}

void run_snapshot_request(const snapshot_request &request)
{
    const mon_outside &o = *outside;
    if (request.write) {
        if (o.snapshot_write(request.name.c_str(), 0, 0, 0) < 0) {
            mon_out("Unable to write snapshot `%s'.\n", request.name.c_str());
        }
    } else if (o.snapshot_read(request.name.c_str(), 0) < 0) {
        mon_out("Unable to read snapshot `%s'.\n", request.name.c_str());
    }
}

void snapshot_trap(uint16_t, void *)
{
    // Each trap serves one request, the oldest. The queue can be empty when mon_init or
    // mon_shutdown cleared the state after the trap was queued.
    if (st.snapshot_requests.empty()) {
        return;
    }
    // Copied before the pop, which destroys the front element.
    const snapshot_request request = st.snapshot_requests.front();
    st.snapshot_requests.pop_front();
    run_snapshot_request(request);
}

void enter_trap(uint16_t, void *)
{
    // Must precede mon_enter, which uses the caller space for the banner and the serving space for
    // the register change.
    mon_set_current_space(MON_SPACE_COMPUTER);
    mon_enter();
}

// A line of a command file without its newline; false at the end.
bool read_file_line(FILE *f, std::string *line)
{
    line->clear();
    // An int, because EOF has to stay distinct from a byte of $FF.
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            return true;
        }
        line->push_back(static_cast<char>(c));
    }
    // A last line without a newline still counts: "a\nb" gives "a", then "b", then false.
    return !line->empty();
}

void clear_cpu_views()
{
    for (mon_cpu_view &view : mon_cpu_views) {
        view = {};
    }
    mon_watch_notes_waiting = 0;
}

}  // namespace

const char *mon_memspace_name(int memspace)
{
    return memspace >= MON_SPACE_DEFAULT && memspace < MON_SPACE_NONE
               ? display_names[memspace]
               : display_names[MON_SPACE_NONE];
}

const char *mon_memspace_prompt(int memspace)
{
    return memspace >= MON_SPACE_DEFAULT && memspace < MON_SPACE_NONE ? prompt_names[memspace] : "";
}

// Only the pointer is kept, so the table must outlive its use; NULL brings back the real one.
void mon_set_outside(const mon_outside *o) { outside = o != nullptr ? o : &real_outside; }
const mon_outside &mon_outside_get() { return *outside; }

// Value-initialised, so a slot nobody fills is null, which the monitor tests before using the
// optional ones.
mon_interface *mon_interface_new() { return new mon_interface{}; }
void mon_interface_free(mon_interface *iface) { delete iface; }

void mon_add_io_area(std::vector<mon_io_area> &list, const char *name, uint16_t start, uint16_t end)
{
    // The "more" mark tells that another area follows. The former last entry gets it when one is
    // added, so three areas end up with 1, 1 and 0.
    if (!list.empty()) {
        list.back().more = 1;
    }
    list.push_back({name, start, end, 0});
}

// Starts from a cleared state, then takes the interfaces and CPU types. The interfaces are
// borrowed and not copied, so they must live until mon_shutdown. NULL for drives means no drive
// CPUs. The type list ends with a NULL pointer; its records are copied and the first becomes the
// current type.
void mon_init(mon_interface *computer, mon_interface *const drives[4],
              mon_cpu_type *const *cpu_types)
{
    st = {};
    stop_output = 0;
    st.interfaces[MON_SPACE_COMPUTER] = computer;
    for (int drive = 0; drive < 4; ++drive) {
        st.interfaces[mon_memspace_of_drive(drive)] = drives != nullptr ? drives[drive] : nullptr;
    }
    for (int memspace = 0; memspace < SPACES; ++memspace) {
        st.dot[memspace] = mon_new_addr(memspace, 0);
    }
    for (mon_cpu_type *const *type = cpu_types; type != nullptr && *type != nullptr; ++type) {
        st.cpu_types.push_back(**type);
    }
    if (!st.cpu_types.empty()) {
        st.cpu = st.cpu_types.front();
    }
    mon_labels_reset();
    mon_clear_buffer();
    mon_breakpoint_reset();
    mon_step_reset();
    mon_record_reset();
    clear_cpu_views();
}

void mon_shutdown()
{
    mon_breakpoint_reset();
    mon_step_reset();
    mon_record_reset();
    mon_lex_shutdown();
    mon_labels_reset();
    mon_clear_buffer();
    clear_cpu_views();
    // Drops the pointers to the interfaces without deleting them; they belong to whoever passed
    // them to mon_init.
    st = {};
}

mon_interface *mon_interface_of(int memspace)
{
    return valid_space(memspace) ? st.interfaces[memspace] : nullptr;
}

bool mon_memspace_usable(int memspace)
{
    if (!valid_space(memspace)) {
        return false;
    }
    if (st.interfaces[memspace] != nullptr) {
        return true;
    }
    // A missing drive CPU is reported here, so the callers need no message of their own. Other
    // unusable spaces fail silently.
    if (mon_drive_of_memspace(memspace) >= 0) {
        mon_out("True drive emulation not supported for this machine.\n");
    }
    return false;
}

int mon_concrete_space(int memspace)
{
    // Only the default space is replaced. Other ids pass through unchecked, so the result still
    // needs mon_memspace_usable.
    return memspace == MON_SPACE_DEFAULT ? st.default_readspace : memspace;
}

const console_record *mon_console() { return st.console; }
void mon_set_console(console_record *console) { st.console = console; }

mon_cpu_type &mon_current_cpu() { return st.cpu; }

int mon_select_cpu_type(int type)
{
    // An unknown type leaves the current selection as it is.
    for (const mon_cpu_type &t : st.cpu_types) {
        if (t.cpu_type == type) {
            st.cpu = t;
            return 0;
        }
    }
    return -1;
}

int mon_default_readspace() { return st.default_readspace; }
void mon_set_default_readspace(int memspace)
{
    // Bad ids are ignored, so default_readspace stays a valid index into the interface and dot
    // arrays.
    if (valid_space(memspace)) {
        st.default_readspace = memspace;
    }
}
mon_radix mon_default_radix() { return st.radix; }
void mon_set_default_radix(mon_radix radix) { st.radix = radix; }
int mon_sidefx() { return st.sidefx; }
void mon_set_sidefx(int on) { st.sidefx = on ? 1 : 0; }
int mon_caller_space() { return st.caller_space; }
void mon_set_caller_space(int memspace)
{
    if (valid_space(memspace)) {
        st.caller_space = memspace;
    }
}
bool mon_is_inside() { return st.inside; }
void mon_keep_window() { st.close_on_exit = 0; }
void mon_set_disassemble_on_entry() { st.disassemble_on_entry = true; }

bool mon_stay_ended_this_pass(int memspace)
{
    if (!valid_space(memspace) || !st.stay_end_valid[memspace]) {
        return false;
    }
    // The answer is given once per stay: the mark is dropped here, whatever the comparison says.
    st.stay_end_valid[memspace] = false;
    const mon_interface *iface = st.interfaces[memspace];
    // An unmoved clock means the CPU has executed nothing since the stay. If it ended at clock
    // 5000, a check at 5000 is still the same pass and one at 5002 is not. The mark is set only
    // when interface and clock exist, so both can be dereferenced.
    return *iface->clk == st.stay_end_clk[memspace];
}

void mon_change_check_mask(int memspace, int bit, bool on)
{
    if (!valid_space(memspace)) {
        return;
    }
    const int before = mon_cpu_views[memspace].check_mask;
    mon_cpu_views[memspace].check_mask = on ? before | bit : before & ~bit;
    const mon_interface *iface = st.interfaces[memspace];
    if (iface == nullptr || iface->int_status == nullptr) {
        return;
    }
    // The MONITOR interrupt stays requested while a check bit is left: clearing bit 1 of mask 3
    // leaves 2 and keeps it. At zero it is withdrawn only if no register change waits, because
    // that change is delivered through the same interrupt.
    if (mon_cpu_views[memspace].check_mask != 0) {
        interrupt_set_monitor(iface->int_status);
    } else if (before != 0 && mon_cpu_views[memspace].register_changed == 0) {
        interrupt_clear_monitor(iface->int_status);
    }
}

mon_address mon_dot_address(int memspace)
{
    // An invalid space, MON_SPACE_DEFAULT included, gives the dot of the default readspace.
    return st.dot[valid_space(memspace) ? memspace : st.default_readspace];
}

void mon_set_dot_address(int memspace, mon_address address)
{
    if (valid_space(memspace)) {
        st.dot[memspace] = mon_new_addr(memspace, address);
    }
}

bool mon_assembly_mode() { return st.assembly_mode; }
mon_address mon_assembly_address() { return st.assembly_address; }
void mon_set_assembly_mode(bool on, mon_address address)
{
    st.assembly_mode = on;
    // The address is ignored when the mode is switched off.
    st.assembly_address = on ? address : mon_no_address;
}

int mon_exit_request() { return st.exit_request; }
void mon_set_exit_request(int request) { st.exit_request = request; }
bool mon_output_stopped() { return stop_output != 0; }
// Shared by the SIGINT handler and a failing console; the flag holds until mon_process_line starts
// the next line.
void mon_stop_output() { stop_output = 1; }
// Only notes the name. Playback feeds lines to the parser itself, so it has to wait until the
// current parse is over.
void mon_request_playback(const char *name) { st.playback_name = name; }
std::optional<std::string> &mon_posted_line() { return st.posted; }

void mon_note_register_change(int memspace)
{
    if (!valid_space(memspace)) {
        return;
    }
    mon_cpu_views[memspace].register_changed = 1;
    // A CPU looks for the change only in its MONITOR service.
    if (st.interfaces[memspace] != nullptr && st.interfaces[memspace]->int_status != nullptr) {
        interrupt_set_monitor(st.interfaces[memspace]->int_status);
    }
}

// Sets both spaces for a stay about to begin. mon_set_caller_space moves only the displayed one,
// so the CPU really being served is still known when the stay ends.
void mon_set_current_space(int memspace)
{
    st.caller_space = memspace;
    st.serving_space = memspace;
}

int mon_take_register_change(int memspace)
{
    if (!valid_space(memspace)) {
        return 0;
    }
    // Reading clears the mark, so one change causes one reload.
    const int changed = mon_cpu_views[memspace].register_changed;
    mon_cpu_views[memspace].register_changed = 0;
    // The MONITOR bit set for the change is not needed once it is taken,
    // unless checks are active.
    mon_interface *iface = st.interfaces[memspace];
    if (changed && mon_cpu_views[memspace].check_mask == 0 && iface != nullptr &&
        iface->int_status != nullptr) {
        interrupt_clear_monitor(iface->int_status);
    }
    return changed;
}

int mon_check_mask(int memspace)
{
    return valid_space(memspace) ? mon_cpu_views[memspace].check_mask : 0;
}

void mon_out(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = str_vformat(format, args);
    va_end(args);
    // A negative result sets the same flag as a break by the user, so output loops can test a
    // single condition.
    if (outside->console_print(text.c_str()) < 0) {
        mon_stop_output();
    }
}

uint8_t mon_get_mem_val_bank(int memspace, int bank, uint16_t address)
{
    memspace = mon_concrete_space(memspace);
    if (!mon_memspace_usable(memspace)) {
        return 0;
    }
    mon_interface *iface = st.interfaces[memspace];
    // With side effects off the peek is preferred, as a read can alter I/O registers. An interface
    // without a peek is read normally even then.
    auto access = st.sidefx ? iface->read : iface->peek;
    if (access == nullptr) {
        access = iface->read;
    }
    return access != nullptr ? access(bank, address, iface->context) : 0;
}

uint8_t mon_get_mem_val(int memspace, uint16_t address)
{
    const mon_interface *iface = mon_interface_of(mon_concrete_space(memspace));
    // Without an interface bank 0 is only a filler: the callee finds the space unusable, reports
    // it if it is a drive, and returns 0.
    return mon_get_mem_val_bank(memspace, iface != nullptr ? iface->current_bank : 0, address);
}

void mon_set_mem_val(int memspace, uint16_t address, uint8_t value)
{
    memspace = mon_concrete_space(memspace);
    if (!mon_memspace_usable(memspace)) {
        return;
    }
    mon_interface *iface = st.interfaces[memspace];
    // An interface without a store drops the write. The side-effect switch governs reads only.
    if (iface->store != nullptr) {
        iface->store(iface->current_bank, address, value, iface->context);
    }
}

// Completes the two addresses in place and returns the length of the range, or -1 if a full range
// is required and missing. A range is complete when a start is given and both ends lie in the same
// space. Otherwise a missing start becomes the dot of the default readspace, and the end is fitted
// to the start.
int mon_evaluate_address_range(mon_address *start, mon_address *end, bool must_be_range,
                               uint16_t default_length)
{
    const bool consistent =
        *start != mon_no_address && mon_addr_memspace(*start) == mon_addr_memspace(*end);
    if (!consistent) {
        if (must_be_range) {
            return -1;
        }
        if (*start == mon_no_address) {
            *start = mon_dot_address(st.default_readspace);
        }
        mon_evaluate_default_space(start);
        const int memspace = mon_addr_memspace(*start);
        if (*end == mon_no_address) {
            *end = mon_new_addr(memspace, mon_addr_location(*start) + default_length);
            return default_length;
        }
        // An end written without a space, or with another one, takes the space of the start.
        if (mon_addr_memspace(*end) != memspace) {
            *end = mon_new_addr(memspace, mon_addr_location(*end));
        }
    }
    // Still possible for a range in which neither end named a space, since that counts as
    // consistent above.
    if (mon_addr_memspace(*start) == MON_SPACE_DEFAULT &&
        mon_addr_memspace(*end) == MON_SPACE_DEFAULT) {
        mon_evaluate_default_space(start);
        mon_evaluate_default_space(end);
    }
    // Both ends count, also for a range that wraps through $FFFF to $0000.
    const int s = mon_addr_location(*start);
    const int e = mon_addr_location(*end);
    // $1000 to $1000 gives 1. $FFF0 to $000F wraps: 15 - 65520 + 65537 = 32. The full 64K gives
    // 65536, which needs more than 16 bits.
    return e >= s ? e - s + 1 : e - s + 65537;
}

void mon_evaluate_default_space(mon_address *address)
{
    if (mon_addr_memspace(*address) == MON_SPACE_DEFAULT) {
        *address = mon_new_addr(st.default_readspace, *address);
    }
}

void mon_inc_addr_location(mon_address *address, unsigned int count)
{
    *address = mon_new_addr(mon_addr_memspace(*address), mon_addr_location(*address) + count);
}

// Runs one stay: opens the console, moves the dots to the PCs, then reads and processes lines
// until one sets an exit request. The emulation stands still meanwhile, since this returns to the
// CPU only at the end.
void mon_enter()
{
    open_console();
    refresh_dot_addresses();
    print_banner();
    if (st.disassemble_on_entry) {
        // Asked for by the step check for one entry, so it is cleared when served.
        st.disassemble_on_entry = false;
        mon_disassemble_instr(mon_dot_address(st.caller_space));
    }
    while (st.exit_request == 0) {
        const std::string prompt = prompt_text();
        const std::string line = mon_get_input(prompt.c_str());
        mon_process_line(line.c_str());
    }
    st.inside = false;
    vsync_restart_speed_measure();
    // The CPU that called in reloads its registers from the record right
    // after the stay; at its next service the record is older than that.
    mon_take_register_change(st.serving_space);
    for (int memspace = MON_SPACE_COMPUTER; memspace < SPACES; ++memspace) {
        const mon_interface *iface = st.interfaces[memspace];
        // Recorded for every CPU that has a clock, because mon_stay_ended_this_pass may be asked
        // about any of them.
        st.stay_end_valid[memspace] = iface != nullptr && iface->clk != nullptr;
        if (st.stay_end_valid[memspace]) {
            st.stay_end_clk[memspace] = *iface->clk;
        }
    }
    const int request = st.exit_request--;
    if (request == 1) {
        st.exit_request = 0;
        close_console();
    } else if (request == 2) {
        // std::exit does not return, so nothing after the stay runs in this case.
        std::exit(0);
    }
}

// The stay begins when the main CPU serves the trap, not in this call, so its registers are at an
// instruction boundary.
void mon_request_entry() { interrupt_queue_trap(enter_trap, nullptr); }

std::string mon_get_input(const char *prompt)
{
    for (;;) {
        if (st.posted) {
            std::string line = std::move(*st.posted);
            // Moving the string out leaves the optional engaged; without the reset the same line
            // would be delivered again.
            st.posted.reset();
            return line;
        }
        // The console gets the address of the posted line so that it can notice one arriving while
        // it waits. A posted line then takes precedence over whatever was typed, and with neither
        // the prompt is shown again.
        std::optional<std::string> typed = outside->console_read_line(prompt, &st.posted);
        if (st.posted) {
            continue;
        }
        if (typed) {
            return std::move(*typed);
        }
    }
}

int mon_process_line(const char *line)
{
    stop_output = 0;
    if (line == nullptr) {
        mon_out("\n");
        return st.exit_request;
    }
    std::string text = line;
    // An empty line repeats the last command. In assembly mode it goes to the parser as it is, so
    // there it can carry a meaning of its own.
    if (text.empty() && !st.assembly_mode && st.last_command) {
        text = *st.last_command;
    }
    // What is recorded is the text after the repeat was filled in, so a repeated command appears
    // in full and plays back the same.
    mon_record_line(text.c_str());
    mon_parse_line(text.c_str());
    if (st.playback_name) {
        // A copy, because a played line may assign playback_name and free the text in use. Such a
        // request is dropped by the reset after the playback, so it starts no second one.
        const std::string name = *st.playback_name;
        mon_playback_commands(name.c_str());
        st.playback_name.reset();
    }
    // Stored last, so played lines do not become the command an empty line repeats.
    st.last_command = std::move(text);
    monwin_refresh();
    return st.exit_request;
}

void mon_playback_commands(const char *name)
{
    FILE *f = outside->open_file(name, "r");
    // A file of the working folder takes precedence over a system file of the same name.
    if (f == nullptr) {
        f = outside->open_system_file(name, "r");
    }
    if (f == nullptr) {
        mon_out("Playback for `%s' failed.\n", name);
        return;
    }
    std::string line;
    // Only a line that is exactly "stop" ends the playback early; it is not parsed, and what
    // follows it is not read.
    while (read_file_line(f, &line) && line != "stop") {
        mon_parse_line(line.c_str());
    }
    std::fclose(f);
}

void mon_snapshot_command(const char *name, bool write)
{
    snapshot_request request{name, write};
    // The main CPU is already at an instruction boundary when it is the one served, so the
    // snapshot can run at once. During a drive's stay it may be in the middle of an instruction
    // and has to be waited for.
    if (st.serving_space == MON_SPACE_COMPUTER) {
        run_snapshot_request(request);
        return;
    }
    st.snapshot_requests.push_back(std::move(request));
    if (interrupt_queue_trap(snapshot_trap, nullptr) < 0) {
        // Removes the request just added, which keeps one trap per request; left behind, it would
        // be run by a later request's trap.
        st.snapshot_requests.pop_back();
    }
}

void mon_define_cpu_6502(mon_cpu_type *type)
{
    *type = {};
    type->cpu_type = MON_CPU_6502;
    // The three fill separate groups of slots in the cleared record; a slot none of them sets
    // stays null.
    mon_disassemble6502_init(type);
    mon_assemble6502_init(type);
    mon_register6502_init(type);
}
