/*
 * Turns the digit strings, values and label names of a command into 32-bit numbers and addresses.
 * Guessing the base looks only at the text and the default radix; the conversion is a separate
 * call that takes the base as an argument. Arithmetic goes through unsigned types, because signed
 * overflow is undefined in C++ while unsigned wraps. The operand functions return a parse code and
 * write the address only on success.
 */
#include "monitor/mon_operand.h"

#include <climits>
#include <cstring>

namespace {

int digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 0;
}

}  // namespace

uint32_t mon_digits_value(const char *digits, int base)
{
    uint32_t value = 0;
    for (const char *p = digits; *p != '\0'; ++p) {
        const int d = digit_value(*p);
        // A digit the base lacks still shifts the value: "19" in base 8 gives 1 * 8 + 0 = 8.
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d < base ? d : 0);
    }
    return value;
}

int mon_guess_base(const char *digits)
{
    const mon_radix radix = mon_default_radix();
    if (radix == MON_RADIX_HEX) {
        return 16;
    }
    // The digits are tested along with the radix and before octal, so "19" is read as decimal even
    // under an octal radix.
    if (std::strpbrk(digits, "89") != nullptr || radix == MON_RADIX_DECIMAL) {
        return 10;
    }
    if (std::strpbrk(digits, "234567") != nullptr || radix == MON_RADIX_OCTAL) {
        return 8;
    }
    return 2;
}

int32_t mon_convert_number(const char *digits, int base)
{
    return static_cast<int32_t>(mon_digits_value(digits, base));
}

int32_t mon_expr_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t mon_expr_sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t mon_expr_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t mon_expr_div(int32_t a, int32_t b)
{
    if (b == 0) {
        return 1;
    }
    // The quotient 2^31 does not fit in int32_t and the division would be undefined, so the
    // wrapped result is returned.
    if (a == INT32_MIN && b == -1) {
        return INT32_MIN;
    }
    return a / b;
}

int mon_address_operand(int memspace, uint32_t value, mon_address *out)
{
    if (value > 0xFFFF) {
        return MON_ERR_ADDR_TOO_BIG;
    }
    *out = mon_new_addr(memspace, value);
    return MON_PARSE_OK;
}

int mon_label_operand(const char *name, mon_address *out)
{
    const int address = mon_symbol_table_lookup_addr(MON_SPACE_DEFAULT, name);
    if (address < 0) {
        return MON_ERR_UNDEFINED_LABEL;
    }
    *out = mon_new_addr(MON_SPACE_DEFAULT, static_cast<unsigned int>(address));
    return MON_PARSE_OK;
}
