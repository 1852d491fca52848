/*
 * Moves 6502 code to a new text address by patching the object's own bytes, with no second buffer.
 * o65_relocate checks the header, then one cursor walks the rest in file order: options, text,
 * data, undefined names, the text's table, the data's table and the exported names. Each part is
 * found only by consuming the one before it, so a miscounted byte would spoil all that follows.
 * The array of differences ties the steps together: o65_relocate fills it, and apply_table and
 * relocate_globals add its entries to the addresses they meet.
 */
#include "c64/o65.h"

namespace {

constexpr size_t HEADER_SIZE = 26;
constexpr unsigned MODE_32BIT_SIZES = 0x2000;
constexpr unsigned MODE_PAGE_RELOCATION = 0x4000;

enum : uint8_t { RELOC_WORD = 0x80, RELOC_HIGH = 0x40, RELOC_LOW = 0x20 };

// Reads the object front to back; every read past the end fails, so the
// position never passes the size.
struct cursor {
    uint8_t *bytes;
    size_t size;
    size_t pos;

    bool byte(uint8_t *out)
    {
        if (pos >= size) {
            return false;
        }
        *out = bytes[pos++];
        return true;
    }
    bool word(uint16_t *out)
    {
        // The position never exceeds the size, so this subtraction cannot wrap; comparing pos + n
        // with the size in skip could, for a large n.
        if (size - pos < 2) {
            return false;
        }
        *out = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
        pos += 2;
        return true;
    }
    bool skip(size_t n)
    {
        if (size - pos < n) {
            return false;
        }
        pos += n;
        return true;
    }
    // A zero-terminated name.
    bool skip_name()
    {
        uint8_t c;
        do {
            if (!byte(&c)) {
                return false;
            }
        } while (c != 0);
        return true;
    }
};

struct segment {
    uint8_t *bytes;
    size_t length;
};

// One relocation table over its segment; the differences are indexed by
// segment number (2 text, 3 data, 4 bss, 5 zero page, others 0).
bool apply_table(cursor &c, segment seg, const uint16_t (&difference)[8])
{
    // The position starts one before the segment.
    size_t pos = static_cast<size_t>(-1);
    // An offset byte moves on from the last position; 255 moves by 254 and patches nothing. The
    // first addition wraps round to the segment's start: offset 1 gives 0, and the bytes 255, 3
    // give -1 + 254 + 3 = 256.
    for (;;) {
        uint8_t offset;
        if (!c.byte(&offset)) {
            return false;
        }
        if (offset == 0) {
            return true;
        }
        if (offset == 255) {
            pos += 254;
            continue;
        }
        pos += offset;
        uint8_t type_segment;
        if (!c.byte(&type_segment)) {
            return false;
        }
        const uint8_t type = type_segment & 0xE0;
        const uint8_t number = type_segment & 0x07;
        const uint16_t diff = difference[number];
        switch (type) {
        case RELOC_WORD: {
            // The first test keeps the subtraction from wrapping; the second refuses a word whose
            // high byte would lie past the segment.
            if (pos >= seg.length || seg.length - pos < 2) {
                return false;
            }
            uint8_t *at = seg.bytes + pos;
            const auto value = static_cast<uint16_t>((at[0] | at[1] << 8) + diff);
            at[0] = static_cast<uint8_t>(value);
            at[1] = static_cast<uint8_t>(value >> 8);
            break;
        }
        case RELOC_HIGH: {
            // The low byte of the address travels in the table.
            uint8_t *low = c.bytes + c.pos;
            if (pos >= seg.length || !c.skip(1)) {
                return false;
            }
            // The carry needs the low byte: high $10 with low $80, moved by $0090, gives $1110, so
            // the high byte becomes $11. The new low byte goes back into the table, which keeps
            // the entry true for another relocation of the same object.
            const auto value = static_cast<uint16_t>((seg.bytes[pos] << 8 | *low) + diff);
            seg.bytes[pos] = static_cast<uint8_t>(value >> 8);
            *low = static_cast<uint8_t>(value);
            break;
        }
        case RELOC_LOW:
            if (pos >= seg.length) {
                return false;
            }
            // A carry out of the low byte is dropped here; a high byte has its own entry, with its
            // own copy of the low byte.
            seg.bytes[pos] = static_cast<uint8_t>(seg.bytes[pos] + diff);
            break;
        default:
            break;
        }
        // A reference to an undefined name carries the name's index.
        if (number == 0 && !c.skip(2)) {
            return false;
        }
    }
}

bool relocate_globals(cursor &c, const uint16_t (&difference)[8])
{
    uint16_t count;
    if (!c.word(&count)) {
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        uint8_t number;
        // The address is patched where it stands, so the room for it is checked here instead of
        // through word, which would only give a copy.
        if (!c.skip_name() || !c.byte(&number) || c.size - c.pos < 2) {
            return false;
        }
        uint8_t *at = c.bytes + c.pos;
        const auto value = static_cast<uint16_t>((at[0] | at[1] << 8) + difference[number & 7]);
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
        c.pos += 2;
    }
    return true;
}

}  // namespace

int o65_relocate(uint8_t *object, size_t size, uint16_t address, uint8_t **text,
                 size_t *text_length)
{
    static constexpr uint8_t magic[5] = {0x01, 0x00, 'o', '6', '5'};
    if (object == nullptr || size < HEADER_SIZE) {
        return -1;
    }
    for (size_t i = 0; i < sizeof magic; ++i) {
        if (object[i] != magic[i]) {
            return -1;
        }
    }
    const unsigned mode = object[6] | object[7] << 8;
    // The readers below take 16-bit sizes and a low byte after each high-byte entry, so other
    // kinds are refused before any byte has changed.
    if (mode & (MODE_32BIT_SIZES | MODE_PAGE_RELOCATION)) {
        return -1;
    }

    auto header_word = [object](size_t at) {
        return static_cast<uint16_t>(object[at] | object[at + 1] << 8);
    };
    const uint16_t text_base = header_word(8);
    const uint16_t text_size = header_word(10);
    const uint16_t data_size = header_word(14);

    cursor c{object, size, HEADER_SIZE};
    // Header options: each starts with its length, which counts that byte.
    for (;;) {
        uint8_t length;
        if (!c.byte(&length)) {
            return -1;
        }
        if (length == 0) {
            break;
        }
        // The length byte itself has been read already: a length of 4 leaves 3 bytes to pass.
        if (!c.skip(length - 1u)) {
            return -1;
        }
    }
    // The pointer is taken before the length is checked, but nothing goes through it until both
    // segments have passed.
    const segment text_segment{object + c.pos, text_size};
    if (!c.skip(text_size)) {
        return -1;
    }
    const segment data_segment{object + c.pos, data_size};
    if (!c.skip(data_size)) {
        return -1;
    }

    uint16_t undefined;
    if (!c.word(&undefined)) {
        return -1;
    }
    for (unsigned i = 0; i < undefined; ++i) {
        if (!c.skip_name()) {
            return -1;
        }
    }

    uint16_t difference[8] = {};
    // The difference is modulo 65536, so moves down work too: from $1000 to $0800 it is $F800, and
    // $1234 + $F800 wraps to $0A34. The other entries stay 0, so references to other segments keep
    // their values.
    difference[2] = static_cast<uint16_t>(address - text_base);
    // The order of the calls is the order in the file: each starts where the one before left the
    // cursor.
    if (!apply_table(c, text_segment, difference) || !apply_table(c, data_segment, difference) ||
        !relocate_globals(c, difference)) {
        return -1;
    }

    // With the new base in the header, a second call computes its difference from where the text
    // now stands.
    object[8] = static_cast<uint8_t>(address);
    object[9] = static_cast<uint8_t>(address >> 8);
    *text = text_segment.bytes;
    *text_length = text_segment.length;
    return 0;
}
