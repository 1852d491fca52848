// The monitor core as the monitor's own modules use it: memory spaces and
// addresses, the process-wide state, output, memory access, address
// ranges, the line loop, and the seam through which every effect outside
// the monitor goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/lib.h"
#include "services/monitor.h"

struct console_record;
struct vdrive;

// Memory space in bits 16 and up, CPU address in bits 0-15. A value below
// 65536 carries no memory space: the default readspace completes it.
using mon_address = uint32_t;
// An optional address that was not given.
constexpr mon_address mon_no_address = static_cast<mon_address>(MON_SPACE_NONE) << 16;

constexpr int mon_addr_memspace(mon_address a) { return static_cast<int>(a >> 16); }
constexpr uint16_t mon_addr_location(mon_address a) { return static_cast<uint16_t>(a); }
constexpr mon_address mon_new_addr(int memspace, unsigned int location)
{
    return static_cast<mon_address>(memspace) << 16 | (location & 0xFFFF);
}
// Drive index 0-3 (units 8-11) and memory space; -1 for a space of no drive.
constexpr int mon_memspace_of_drive(int drive) { return drive + MON_SPACE_DISK8; }
constexpr int mon_drive_of_memspace(int memspace)
{
    return memspace >= MON_SPACE_DISK8 && memspace <= MON_SPACE_DISK11 ? memspace - MON_SPACE_DISK8
                                                                       : -1;
}
// "Computer", "Disk8", ...; "<<Invalid>>" for any other value.
const char *mon_memspace_name(int memspace);
// "C", "8", ... as in prompts and line prefixes.
const char *mon_memspace_prompt(int memspace);

enum mon_radix : int {
    MON_RADIX_UNKNOWN = 0,
    MON_RADIX_HEX = 1,
    MON_RADIX_DECIMAL = 2,
    MON_RADIX_OCTAL = 3,
    MON_RADIX_BINARY = 4,
};

// Everything the monitor does outside itself: its console, files, the
// machine's snapshots and keyboard buffer, the process's own streams.
// Tests and the fuzz target put doubles in.
struct mon_outside {
    int (*console_print)(const char *text);  // negative when the console failed
    std::optional<std::string> (*console_read_line)(const char *prompt,
                                                    std::optional<std::string> *posted);
    FILE *(*open_file)(const char *name, const char *mode);  // the working directory
    FILE *(*open_system_file)(const char *name, const char *mode);
    int (*snapshot_write)(const char *name, int save_roms, int save_disks, int event_mode);
    int (*snapshot_read)(const char *name, int event_mode);
    int (*keybuf_feed)(const char *text);
    void (*print_stdout)(const char *text);
    void (*print_stderr)(const char *text);
    // Puts a written file in place of the target; 0 or -1.
    int (*replace_file)(const char *written, const char *target);
    int (*remove_file)(const char *name);
    // The computer's text screen, its BASIC program's bounds and the
    // virtual drives (units 8-11; NULL for none).
    void (*screen_parameter)(uint16_t *base, uint8_t *rows, uint8_t *columns);
    void (*get_basic_text)(uint16_t *start, uint16_t *end);
    void (*set_basic_text)(uint16_t start, uint16_t end);
    vdrive *(*get_vdrive)(unsigned int unit);
    int (*change_dir)(const char *path);  // 0, or -1
};
// NULL puts the real ones back.
void mon_set_outside(const mon_outside *outside);
const mon_outside &mon_outside_get();

// The interface of a memory space 1-5 (NULL for a unit without one).
mon_interface *mon_interface_of(int memspace);
// A drive space whose unit has no interface prints so and answers false;
// the computer and drives with an interface answer true, others false.
bool mon_memspace_usable(int memspace);
// 0 becomes the default readspace.
int mon_concrete_space(int memspace);

// The console of the stay (NULL without a console pane); tests set one.
const console_record *mon_console();
void mon_set_console(console_record *console);

mon_cpu_type &mon_current_cpu();
// 0, or -1 when the type is not in the list.
int mon_select_cpu_type(int type);

int mon_default_readspace();
void mon_set_default_readspace(int memspace);
mon_radix mon_default_radix();
void mon_set_default_radix(mon_radix radix);
int mon_sidefx();
void mon_set_sidefx(int on);
int mon_caller_space();
// A watch hit of another CPU's memory space shows that space as the caller.
void mon_set_caller_space(int memspace);
// True during a stay: the monitor's own accesses are no watch hits.
bool mon_is_inside();
// Sets or clears a bit of the memory space's mask of active checks; its
// CPU serves the monitor while the mask is not zero.
void mon_change_check_mask(int memspace, int bit, bool on);
// The console stays open over the resume (a single step).
void mon_keep_window();
// The next stay begins with the instruction at the caller's PC.
void mon_set_disassemble_on_entry();
// True once, in the CPU's first service after a stay when its clock has not
// moved since: its instruction at PC has not run yet.
bool mon_stay_ended_this_pass(int memspace);
mon_address mon_dot_address(int memspace);
void mon_set_dot_address(int memspace, mon_address address);
bool mon_assembly_mode();
mon_address mon_assembly_address();
void mon_set_assembly_mode(bool on, mon_address address = mon_no_address);
int mon_exit_request();
// 1 resumes the machine after the line, 2 ends the program.
void mon_set_exit_request(int request);
bool mon_output_stopped();
// A playback of the file runs once the current line is done.
void mon_request_playback(const char *name);
// A register of the memory space was written: its CPU reloads them.
void mon_note_register_change(int memspace);

// Formats and prints on the console; a failing console stops the output.
void mon_out(const char *format, ...) TAVO_PRINTF(1, 2);

uint8_t mon_get_mem_val(int memspace, uint16_t address);
uint8_t mon_get_mem_val_bank(int memspace, int bank, uint16_t address);
void mon_set_mem_val(int memspace, uint16_t address, uint8_t value);

// Completes start and end of a range (see the monitor core); the length,
// or -1 when a range was required and the pair is none.
int mon_evaluate_address_range(mon_address *start, mon_address *end, bool must_be_range,
                               uint16_t default_length);
void mon_evaluate_default_space(mon_address *address);
// Adds to the CPU address only, wrapping within the memory space.
void mon_inc_addr_location(mon_address *address, unsigned int count);

// Runs one line as typed (NULL: nothing came); the exit request.
int mon_process_line(const char *line);
void mon_playback_commands(const char *name);
// The next command line: a posted one, else one typed into the console.
std::string mon_get_input(const char *prompt);

// Runs the snapshot command now, or as a main CPU trap when the stay was
// entered from a drive CPU (the computer is then inside an instruction).
void mon_snapshot_command(const char *name, bool write);
