/*
 * Generates a byte pattern for RAM from three settings: a start value, the length of a run of
 * equal bytes and the length after which the pattern flips. next_value advances the pattern by one
 * byte. Both raminit_fill, which writes to the caller's memory, and raminit_pattern_preview, which
 * makes a hex dump, step through it from offset 0, so they agree byte for byte. Changed settings
 * count from the next call of either.
 */
#include "c64/raminit.h"

#include <algorithm>
#include <string>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"

namespace {

int start_value;
int value_invert;
int pattern_invert;

int set_start_value(int value, int)
{
    // Kept within a byte, so the casts to uint8_t lose nothing.
    start_value = std::clamp(value, 0, 255);
    return 0;
}

int set_value_invert(int value, int)
{
    value_invert = value;
    return 0;
}

int set_pattern_invert(int value, int)
{
    pattern_invert = value;
    return 0;
}

constexpr resource_declaration resources[] = {
    resource_int("RAMInitStartValue", 0, &start_value, set_start_value),
    resource_int("RAMInitValueInvert", 64, &value_invert, set_value_invert),
    resource_int("RAMInitPatternInvert", 0, &pattern_invert, set_pattern_invert),
    RESOURCE_END,
};

constexpr cmdline_option options[] = {
    cmdline_set_arg("-raminitstartvalue", "RAMInitStartValue", "<value>",
                    "Set the value for the very first RAM address after powerup"),
    cmdline_set_arg("-raminitvalueinvert", "RAMInitValueInvert", "<num of bytes>",
                    "Length of memory block initialized with the same value"),
    cmdline_set_arg("-raminitpatterninvert", "RAMInitPatternInvert", "<num of bytes>",
                    "Length of memory block initialized with the same pattern"),
    CMDLINE_END,
};

// The value that follows position n - 1: a block of equal bytes ends every
// value-invert bytes, and the whole pattern flips every pattern-invert bytes.
uint8_t next_value(uint8_t v, size_t n)
{
    // Each test flips all bits, so where both hold they cancel out. From $00 with lengths 64 and
    // 128, the 64-byte blocks run 00, FF, FF, 00. A length of zero or less turns its flip off
    // before the division is reached.
    if (value_invert > 0 && n % static_cast<size_t>(value_invert) == 0) {
        v = static_cast<uint8_t>(~v);
    }
    if (pattern_invert > 0 && n % static_cast<size_t>(pattern_invert) == 0) {
        v = static_cast<uint8_t>(~v);
    }
    return v;
}

std::string preview_text;

}  // namespace

int raminit_resources_init() { return resource_register_table(resources); }

int raminit_cmdline_options_init() { return cmdline_register_table(options); }

int raminit_fill(uint8_t *memory, size_t length)
{
    uint8_t v = static_cast<uint8_t>(start_value);
    for (size_t i = 0; i < length; ++i) {
        memory[i] = v;
        v = next_value(v, i + 1);
    }
    return static_cast<int>(length);
}

const char *raminit_pattern_preview()
{
    preview_text.clear();
    const long value_span = 2L * value_invert;
    const long pattern_span = 2L * pattern_invert;
    uint8_t v = static_cast<uint8_t>(start_value);
    bool last_shown = false;
    // Twice the longer length shows both states of its flip. Hidden rows are stepped through too,
    // as each value comes from the one before. With both lengths 0 the text stays empty.
    for (long offset = 0; offset < value_span || offset < pattern_span; offset += 8) {
        const bool shown = offset == 0 || offset == value_invert || offset == pattern_invert ||
                           offset == static_cast<long>(value_invert) + pattern_invert;
        if (shown) {
            preview_text += str_format("%04lx ", offset);
        } else if (last_shown) {
            preview_text += "...\n";
        }
        for (long i = offset; i < offset + 8; ++i) {
            if (shown) {
                preview_text += str_format(" %02x", v);
            }
            v = next_value(v, static_cast<size_t>(i + 1));
        }
        if (shown) {
            preview_text += "\n";
        }
        last_shown = shown;
    }
    // A dump that ends on a shown row still gets its dots, since the pattern goes on.
    if (last_shown) {
        preview_text += "...\n";
    }
    // Points into the shared preview_text, so it holds only until the next call.
    return preview_text.c_str();
}
