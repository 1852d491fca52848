/*
 * Shows, compares, moves, fills and searches memory, and holds the data list that fill and hunt
 * work with. The list is built up by the add functions before the command runs; fill and hunt then
 * consume it and clear it on every path, so nothing leaks into the next command. The commands that
 * take a range resolve it first and only then read the memory space from the start address.
 * Offsets are added in wider integers and cut to 16 bits, so an access past $ffff continues at
 * $0000.
 */
#include "monitor/mon_memory.h"

#include <string>
#include <vector>

#include "services/monitor.h"
#include "services/monwin.h"
#include "storage/petscii.h"

namespace {

constexpr unsigned int BUFFER_SIZE = 256;

struct memory_state {
    uint8_t data[BUFFER_SIZE] = {};
    unsigned int length = 0;
    // Set once a byte did not fit. The first 256 bytes stay in data, but buffer_usable() then
    // rejects the whole list rather than let a shortened one be used.
    bool overflow = false;
};
memory_state st;

void add_byte(uint8_t value)
{
    if (st.length < BUFFER_SIZE) {
        st.data[st.length++] = value;
    } else {
        st.overflow = true;
    }
}

// The list the command takes; false (after saying so) when it was too long.
bool buffer_usable()
{
    if (st.overflow) {
        mon_out("Data list too long: at most %u bytes.\n", BUFFER_SIZE);
        return false;
    }
    return true;
}

void console_size(unsigned int *columns, unsigned int *rows)
{
    const console_record *console = mon_console();
    *columns = console != nullptr ? console->columns : 80;
    *rows = console != nullptr ? console->rows : 5;
}

// Rounds down to a multiple of four, with four as the minimum: 13 gives 12, while 3 or a negative
// count from a very narrow console gives 4.
unsigned int round_to_four(int count)
{
    return count > 4 ? static_cast<unsigned int>(count) & ~3u : 4;
}

void print_cell(int radix_type, uint8_t byte, unsigned int index)
{
    switch (radix_type) {
    case MON_DISPLAY_TEXT:
        mon_out("%c", petscii_to_ascii_char(byte, 1));
        break;
    case MON_RADIX_HEX:
        mon_out("%s%02x ", index % 4 == 0 ? " " : "", byte);
        break;
    case MON_RADIX_DECIMAL:
        mon_out("%3d ", byte);
        break;
    case MON_RADIX_OCTAL:
        mon_out("%03o ", byte);
        break;
    // Binary, highest bit first: $05 prints as 00000101 and a space. The caller has already
    // replaced radix types out of range, so no other value gets here.
    default: {
        char bits[10];
        for (int i = 0; i < 8; ++i) {
            bits[i] = byte & (0x80 >> i) ? '1' : '0';
        }
        bits[8] = ' ';
        bits[9] = '\0';
        mon_out("%s", bits);
        break;
    }
    }
}

// Pads the last row to full width so that its character column lines up with the rows above. Each
// width must match what print_cell prints for that radix; text rows have no such column and need
// no padding.
void print_blank_cell(int radix_type, unsigned int index)
{
    switch (radix_type) {
    case MON_RADIX_HEX:
        mon_out("%s   ", index % 4 == 0 ? " " : "");
        break;
    case MON_RADIX_DECIMAL:
    case MON_RADIX_OCTAL:
        mon_out("    ");
        break;
    case MON_RADIX_BINARY:
        mon_out("         ");
        break;
    default:
        break;
    }
}

// Expects start to have been through mon_evaluate_address_range already, with length as its
// result.
bool range_usable(int length, mon_address start)
{
    if (length < 0) {
        mon_out("Invalid range.\n");
        return false;
    }
    return mon_memspace_usable(mon_addr_memspace(start));
}

}  // namespace

void mon_memory_display(int radix_type, mon_address start, mon_address end)
{
    // An unknown radix falls back to hex here, before the type selects a row width and a cell
    // format.
    if (radix_type < MON_DISPLAY_TEXT || radix_type > MON_RADIX_BINARY) {
        radix_type = MON_RADIX_HEX;
    }
    unsigned int columns;
    unsigned int rows;
    console_size(&columns, &rows);
    // Signed, because the subtractions below go negative on a narrow console; round_to_four then
    // still gives four.
    const int c = static_cast<int>(columns);
    unsigned int per_row;
    switch (radix_type) {
    case MON_DISPLAY_TEXT:
        per_row = 40;
        break;
    case MON_RADIX_HEX:
        // A byte takes three columns as hex, one as a character and a quarter of its group's extra
        // space, 17/4 in all. With 80 columns this is (320 - 48) / 17 = 16 bytes per row.
        per_row = round_to_four((c * 4 - 48) / 17);
        break;
    case MON_RADIX_DECIMAL:
    case MON_RADIX_OCTAL:
        // Four columns for the number and one for the character: 80 columns give 68 / 5 = 13,
        // rounded down to 12.
        per_row = round_to_four((c - 12) / 5);
        break;
    default:
        // Nine columns for the bits and one for the character: 80 columns give 68 / 10 = 6,
        // rounded down to 4.
        per_row = round_to_four((c - 12) / 10);
        break;
    }
    // A console too small for a row of lines still shows one row.
    const int row_count = (static_cast<int>(rows) - 6) / 2;
    // Used when no end is given. A hex display on 80 columns and 25 rows gets (25 - 6) / 2 = 9
    // rows of 16, or 144 bytes.
    const unsigned int default_length =
        radix_type == MON_DISPLAY_TEXT
            ? 128
            : per_row * static_cast<unsigned int>(row_count > 1 ? row_count : 1);

    const int length =
        mon_evaluate_address_range(&start, &end, false, static_cast<uint16_t>(default_length));
    const int memspace = mon_addr_memspace(start);
    if (!mon_memspace_usable(memspace)) {
        return;
    }
    mon_address address = start;
    for (unsigned int shown = 0; shown < static_cast<unsigned int>(length) && !mon_output_stopped();
         shown += per_row) {
        mon_out(">%s:%04x ", mon_memspace_prompt(memspace), mon_addr_location(address));
        std::string characters;
        for (unsigned int i = 0; i < per_row; ++i) {
            if (shown + i < static_cast<unsigned int>(length)) {
                const uint8_t byte = mon_get_mem_val(
                    memspace, static_cast<uint16_t>(mon_addr_location(address) + i));
                print_cell(radix_type, byte, shown + i);
                // The side column takes the byte as plain ASCII, with a dot for anything outside
                // 32-126; only the text display converts from PETSCII.
                characters.push_back(byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.');
            } else {
                print_blank_cell(radix_type, shown + i);
            }
        }
        if (radix_type != MON_DISPLAY_TEXT) {
            mon_out("  %s", characters.c_str());
        }
        mon_out("\n");
        mon_inc_addr_location(&address, per_row);
    }
    // If the user stopped the output, this is the address of the first row that was not printed.
    mon_set_dot_address(memspace, address);
}

void mon_memory_display_data(mon_address start, mon_address end, unsigned int width,
                             unsigned int height)
{
    // One bit per pixel, so the default is one whole picture: 8 x 8 takes 8 bytes and 24 x 21
    // takes 63.
    const int length =
        mon_evaluate_address_range(&start, &end, false, static_cast<uint16_t>(width * height / 8));
    const int memspace = mon_addr_memspace(start);
    if (!mon_memspace_usable(memspace)) {
        return;
    }
    mon_address address = start;
    for (unsigned int shown = 0;
         shown < static_cast<unsigned int>(length) && !mon_output_stopped();) {
        // Both loops test for a stop, so a long listing can end in the middle of a picture. The
        // inner loop advances shown, which is why the outer one has no step of its own.
        for (unsigned int row = 0; row < height && !mon_output_stopped(); ++row) {
            mon_out(">%s:%04x ", mon_memspace_prompt(memspace), mon_addr_location(address));
            std::string bits;
            for (unsigned int i = 0; i < width / 8; ++i) {
                const uint8_t byte = mon_get_mem_val(
                    memspace, static_cast<uint16_t>(mon_addr_location(address) + i));
                // The highest bit is the leftmost pixel: $81 prints as *......*
                for (int bit = 7; bit >= 0; --bit) {
                    bits.push_back(byte & 1 << bit ? '*' : '.');
                }
            }
            mon_out("%s\n", bits.c_str());
            mon_inc_addr_location(&address, width / 8);
            shown += width / 8;
        }
        mon_out("\n");
    }
    mon_set_dot_address(memspace, address);
}

void mon_display_screen()
{
    uint16_t base;
    uint8_t rows;
    uint8_t columns;
    mon_outside_get().screen_parameter(&base, &rows, &columns);
    for (unsigned int row = 0; row < rows; ++row) {
        std::string line;
        for (unsigned int column = 0; column < columns; ++column) {
            // Screen memory is read row after row: with 40 columns and a base of $0400, row 2,
            // column 3 is at $0400 + 83 = $0453. The bytes are screen codes, so they pass through
            // PETSCII on the way to ASCII.
            const uint8_t code = mon_get_mem_val(
                MON_SPACE_COMPUTER, static_cast<uint16_t>(base + row * columns + column));
            line.push_back(
                static_cast<char>(petscii_to_ascii_char(petscii_from_screencode(code), 1)));
        }
        mon_out("%s\n", line.c_str());
    }
}

void mon_print_io_areas()
{
    const int memspace = mon_default_readspace();
    if (!mon_memspace_usable(memspace)) {
        return;
    }
    mon_interface *iface = mon_interface_of(memspace);
    // This callback is optional; without it there is nothing to list.
    if (iface->get_io_areas == nullptr) {
        return;
    }
    const std::vector<mon_io_area> areas = iface->get_io_areas(iface->context);
    for (const mon_io_area &area : areas) {
        if (mon_output_stopped()) {
            break;
        }
        mon_out("%s:\n", area.name.c_str());
        // Each area goes through the ordinary hex display, which also moves the dot address, so
        // afterwards the dot follows the last area shown.
        mon_memory_display(MON_RADIX_HEX, mon_new_addr(memspace, area.start),
                           mon_new_addr(memspace, area.end));
    }
}

void mon_bank(int memspace, const char *name)
{
    memspace = mon_concrete_space(memspace);
    if (!mon_memspace_usable(memspace)) {
        return;
    }
    mon_interface *iface = mon_interface_of(memspace);
    if (iface->get_bank_list == nullptr) {
        mon_out("Banks not available in this memspace\n");
        return;
    }
    if (name != nullptr) {
        // An interface that cannot look up names is treated like an unknown name, and the current
        // bank then stays as it was.
        const int bank =
            iface->get_bank_from_name != nullptr ? iface->get_bank_from_name(name) : -1;
        if (bank < 0) {
            mon_out("Unknown bank name `%s'\n", name);
            return;
        }
        iface->current_bank = bank;
        return;
    }
    mon_out("Available banks (some may be equivalent to others):\n");
    // The list ends with a null pointer; the list itself may be null too.
    for (const char **bank = iface->get_bank_list(); bank != nullptr && *bank != nullptr; ++bank) {
        mon_out("%s\t", *bank);
    }
    mon_out("\n");
}

void mon_memory_compare(mon_address start, mon_address end, mon_address destination)
{
    const int length = mon_evaluate_address_range(&start, &end, true, 0);
    if (!range_usable(length, start)) {
        return;
    }
    mon_evaluate_default_space(&destination);
    const int source_space = mon_addr_memspace(start);
    const int destination_space = mon_addr_memspace(destination);
    if (!mon_memspace_usable(destination_space)) {
        return;
    }
    // Only differing pairs are printed, so equal ranges produce no output.
    for (int i = 0; i < length && !mon_output_stopped(); ++i) {
        const uint16_t s = static_cast<uint16_t>(mon_addr_location(start) + i);
        const uint16_t d = static_cast<uint16_t>(mon_addr_location(destination) + i);
        const uint8_t a = mon_get_mem_val(source_space, s);
        const uint8_t b = mon_get_mem_val(destination_space, d);
        if (a != b) {
            mon_out("$%04x $%04x: %02x %02x\n", s, d, a, b);
        }
    }
}

void mon_memory_move(mon_address start, mon_address end, mon_address destination)
{
    const int length = mon_evaluate_address_range(&start, &end, true, 0);
    if (length <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    if (!mon_memspace_usable(mon_addr_memspace(start))) {
        return;
    }
    mon_evaluate_default_space(&destination);
    if (!mon_memspace_usable(mon_addr_memspace(destination))) {
        return;
    }
    // A copy first, so overlapping ranges move whole in either direction.
    std::vector<uint8_t> copy(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        copy[static_cast<size_t>(i)] = mon_get_mem_val(
            mon_addr_memspace(start), static_cast<uint16_t>(mon_addr_location(start) + i));
    }
    for (int i = 0; i < length; ++i) {
        mon_set_mem_val(mon_addr_memspace(destination),
                        static_cast<uint16_t>(mon_addr_location(destination) + i),
                        copy[static_cast<size_t>(i)]);
    }
}

void mon_memory_fill(mon_address start, mon_address end)
{
    // With no end given, the length of the data list is the default, so the list is written
    // exactly once.
    const int length =
        mon_evaluate_address_range(&start, &end, false, static_cast<uint16_t>(st.length));
    if (length < 0) {
        mon_out("Invalid range.\n");
    } else if (!mon_memspace_usable(mon_addr_memspace(start))) {
        mon_out("Invalid start address\n");
    } else if (buffer_usable() && st.length > 0) {
        // The list repeats and may be cut off at the end: 01 02 over five bytes gives 01 02 01 02
        // 01. The check for an empty list above also keeps this modulo from dividing by zero.
        for (int i = 0; i < length; ++i) {
            mon_set_mem_val(mon_addr_memspace(start),
                            static_cast<uint16_t>(mon_addr_location(start) + i),
                            st.data[static_cast<unsigned int>(i) % st.length]);
        }
    }
    mon_clear_buffer();
}

void mon_memory_hunt(mon_address start, mon_address end)
{
    const int length = mon_evaluate_address_range(&start, &end, true, 0);
    // A list longer than the range cannot match anywhere. The sign is tested first, since a
    // negative length would turn into a huge unsigned one.
    if (length < 0 || static_cast<unsigned int>(length) < st.length) {
        mon_out("Invalid range.\n");
    } else if (mon_memspace_usable(mon_addr_memspace(start)) && buffer_usable() && st.length > 0) {
        const int memspace = mon_addr_memspace(start);
        // The whole match must lie inside the range: 16 bytes and a list of three give starts 0 to
        // 13. The start advances by one each time, so overlapping matches are reported as well.
        for (unsigned int p = 0;
             p + st.length <= static_cast<unsigned int>(length) && !mon_output_stopped(); ++p) {
            const uint16_t at = static_cast<uint16_t>(mon_addr_location(start) + p);
            unsigned int i = 0;
            while (i < st.length &&
                   mon_get_mem_val(memspace, static_cast<uint16_t>(at + i)) == st.data[i]) {
                ++i;
            }
            if (i == st.length) {
                mon_out("%04x\n", at);
            }
        }
    }
    mon_clear_buffer();
}

void mon_add_number_to_buffer(int32_t value)
{
    // Working unsigned gives negative numbers a defined byte pattern: -1 adds ff ff. $12 adds one
    // byte, $1234 adds 34 12, and bits above the lower 16 are dropped.
    const uint32_t v = static_cast<uint32_t>(value);
    add_byte(static_cast<uint8_t>(v));
    if (v > 255) {
        add_byte(static_cast<uint8_t>(v >> 8));
    }
}

void mon_add_string_to_buffer(const char *text)
{
    // The characters go in unconverted, and the closing NUL is not added.
    for (const char *p = text; *p != '\0'; ++p) {
        add_byte(static_cast<uint8_t>(*p));
    }
}

// Resets the overflow mark along with the length, so a list that was too long does not block the
// next one.
void mon_clear_buffer() { st = {}; }
