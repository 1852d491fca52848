// Operands of the monitor's commands: numbers, 32-bit expressions,
// addresses and labels.
#pragma once

#include <cstdint>

#include "monitor/monitor.h"

// The digits in the base, modulo 2^32 (digits the base lacks count as 0).
uint32_t mon_digits_value(const char *digits, int base);
// The base a number written without prefix is read in under the default
// radix: 16 for hex, else 10 when it holds an 8 or a 9 or the radix is
// decimal, else 8 when it holds a digit 2-7 or the radix is octal, else 2.
int mon_guess_base(const char *digits);
int32_t mon_convert_number(const char *digits, int base);

// Expressions wrap modulo 2^32; a division by zero gives 1.
int32_t mon_expr_add(int32_t a, int32_t b);
int32_t mon_expr_sub(int32_t a, int32_t b);
int32_t mon_expr_mul(int32_t a, int32_t b);
int32_t mon_expr_div(int32_t a, int32_t b);

// Error codes of a parse.
enum mon_parse_code : int {
    MON_PARSE_OK = 0,
    MON_ERR_SYNTAX = 1,
    MON_ERR_STACK = 2,
    MON_ERR_BAD_CMD = 4,
    MON_ERR_EXPECT_CHECKNUM = 5,
    MON_ERR_EXPECT_END_CMD = 6,
    MON_ERR_MISSING_CLOSE_PAREN = 7,
    MON_ERR_INCOMPLETE_COMPARE_OP = 8,
    MON_ERR_EXPECT_FILENAME = 9,
    MON_ERR_ADDR_TOO_BIG = 10,
    MON_ERR_EXPECT_STRING = 12,
    MON_ERR_UNDEFINED_LABEL = 13,
};

// An address operand of the memory space (0: none written); 0, or error 10
// when the value lies above $FFFF.
int mon_address_operand(int memspace, uint32_t value, mon_address *out);
// A label operand, looked up in the default readspace; 0, or error 13.
int mon_label_operand(const char *name, mon_address *out);
// The address of a label in the memory space (0: the default readspace),
// or -1. ".PC" is the PC of that space.
int mon_symbol_table_lookup_addr(int memspace, const char *name);
