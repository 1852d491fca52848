// Checkpoints: breakpoints, tracepoints, until-points and watchpoints with
// their conditions and commands, the lists of each memory space, the check
// the CPUs make before an instruction and the notes of watched accesses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "monitor/monitor.h"

// Operators of a condition node.
enum mon_cond_operator : int {
    MON_COND_LEAF = 0,
    MON_COND_EQ = 1,
    MON_COND_NE = 2,
    MON_COND_GT = 3,
    MON_COND_LT = 4,
    MON_COND_GE = 5,
    MON_COND_LE = 6,
    MON_COND_AND = 7,
    MON_COND_OR = 8,
};

struct mon_cond_node {
    int operation;
    int value;    // a number leaf's value; else the last result
    int reg_num;  // memspace << 16 | register id
    bool is_reg;
    bool is_parenthesized;
    mon_cond_node *child1;
    mon_cond_node *child2;
};
// Nodes as the parser builds them.
mon_cond_node *mon_cond_number(int value);
mon_cond_node *mon_cond_register(int memspace, int id);
mon_cond_node *mon_cond_operation(int operation, mon_cond_node *left, mon_cond_node *right);
int mon_evaluate_conditional(mon_cond_node *node);
void mon_print_conditional(const mon_cond_node *node);
void mon_delete_conditional(mon_cond_node *node);

enum mon_checkpoint_kind : int {
    MON_CHECK_BREAK_LIST = 0,
    MON_CHECK_LOAD_LIST = 1,
    MON_CHECK_STORE_LIST = 2,
};

struct mon_checkpoint {
    int checknum;
    mon_address start_addr;
    mon_address end_addr;
    int hit_count;
    int ignore_count;
    mon_cond_node *condition;
    std::optional<std::string> command;
    bool trace;
    int enabled;
    bool watch_load;
    bool watch_store;
    bool temporary;
};

// The number of the new checkpoint, or -1 when its memory space has no CPU.
int mon_breakpoint_add_checkpoint(mon_address start, mon_address end, bool trace, bool watch_load,
                                  bool watch_store, bool temporary, bool print);
int mon_add_checkpoint(mon_address start, mon_address end, bool trace, bool watch_load,
                       bool watch_store, bool temporary);
mon_checkpoint *mon_find_checkpoint(int checknum);
void mon_print_checkpoint(const mon_checkpoint *cp);
void mon_print_checkpoints();
// 1 enables, 0 disables.
void mon_switch_checkpoint(int enabled, int checknum);
void mon_set_ignore_count(int checknum, int count);
// Takes the tree (freed when the number is unknown).
void mon_set_checkpoint_condition(int checknum, mon_cond_node *condition);
void mon_set_checkpoint_command(int checknum, const char *command);
// A negative number deletes every checkpoint.
void mon_delete_checkpoint(int checknum);
// 1 when a covering entry of the list wants the CPU to stop.
int mon_check_checkpoints_list(int memspace, uint16_t address, mon_checkpoint_kind list);

// For the window's disassembly: 0 no breakpoint, 1 disabled, 2 enabled.
int mon_breakpoint_state_at(mon_address address);
void mon_breakpoint_set_at(mon_address address);
void mon_breakpoint_unset_at(mon_address address);
void mon_breakpoint_enable_at(mon_address address);
void mon_breakpoint_disable_at(mon_address address);

// Frees every checkpoint (the monitor's start and shutdown).
void mon_breakpoint_reset();
