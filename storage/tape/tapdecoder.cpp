/*
 * Turns the pulses of a TAP image into bytes, blocks and files, for the standard encoding and for
 * a turbo encoding. tap_find_header looks for a long pilot, tries the block behind it as a header
 * and leaves the stream at the start of that block, from where tap_read_file_data decodes the file
 * or tap_skip_file_data passes over it. The functions communicate through the stream position, so
 * each one relies on where the one before it stopped. A standard block is on the tape twice, and
 * the second copy can repair the first; a turbo block is there once.
 */
#include "storage/tape/tapdecoder.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "storage/tape/tap.h"

namespace {

// Pulse bytes (8 cycles a unit) of the three standard classes; the C64's
// limits are also the starting values.
struct pulse_limits {
    int short_min = 36, short_max = 54;
    int medium_min = 55, medium_max = 73;
    int long_min = 74, long_max = 100;
};
// One set for the whole program: changing it affects how all open images decode.
pulse_limits limits;

// These ranges overlap the standard ones: with the starting limits, each short pulse (36 to 54) is
// also a turbo one. The two encodings are told apart by their pilots, not by single pulses.
constexpr int TURBO_ZERO_MIN = 10, TURBO_ZERO_MAX = 34;
constexpr int TURBO_ONE_MIN = 35, TURBO_ONE_MAX = 54;

constexpr int STANDARD_PILOT_HEADER = 1000;  // short pulses before a header
constexpr int STANDARD_PILOT_BLOCK = 32;     // before any other block
constexpr int TURBO_PILOT = 1600;            // pulses in the pilot byte's pattern
constexpr int TURBO_PILOT_BYTE = 2;
constexpr size_t PILOT_READ = 256;
constexpr int SYNC_SKIP_LIMIT = 100000;
constexpr int SYNC_ATTEMPTS = 50;
constexpr int COUNTDOWN = 9;

constexpr uint8_t HEADER_RELOCATABLE = 1;
constexpr uint8_t HEADER_PROGRAM = 3;
constexpr uint8_t HEADER_SEQ = 4;
constexpr uint8_t BLOCK_SEQ_DATA = 2;
constexpr int HEADER_NAME = 5;

int next_pulse(tap_image *image)
{
    const int c = std::getc(image->stream);
    // A byte of 0 comes back as an ordinary pulse; only the end of the file gives the negative
    // code.
    return c == EOF ? TAP_END_OF_DATA : c;
}

bool is_short(int value) { return tap_pulse_class(value) == tap_pulse::short_pulse; }
bool is_long(int value) { return tap_pulse_class(value) == tap_pulse::long_pulse; }
// Bits accept a long pulse in place of a medium one, so a stretched medium pulse still decodes.
bool is_medium_or_long(int value)
{
    const tap_pulse c = tap_pulse_class(value);
    return c == tap_pulse::medium_pulse || c == tap_pulse::long_pulse;
}

uint16_t word_at(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void set_header(tap_image *image, uint8_t type, uint8_t encoding, const uint8_t *addresses,
                const uint8_t *name)
{
    tape_file_record &h = image->current_header;
    h = {};
    h.type = type;
    h.encoding = encoding;
    h.start = word_at(addresses);
    h.end = word_at(addresses + 2);
    std::memcpy(h.name, name, 16);
}

bool listed(const tap_copy_errors &errors, int position)
{
    for (int i = 0; i < errors.count; ++i) {
        if (errors.positions[i] == position) {
            return true;
        }
    }
    return false;
}

// Past the pulse pairs of a standard pilot, at least one pulse on.
void skip_short_pairs(tap_image *image, long from)
{
    // The stream must already stand at `from`. Pulses are read in twos but counted only as whole
    // pairs, so the pair that ends the loop is left for the next search. Moving on by at least one
    // keeps tap_find_header from finding the same start forever.
    long position = from;
    for (;;) {
        const int first = next_pulse(image);
        const int second = next_pulse(image);
        if (first < 0 || second < 0 || first < limits.short_min || second > limits.short_max) {
            break;
        }
        position += 2;
    }
    tap_set_position(image, position > from ? position : from + 1);
}

// Past the turbo pilot bytes, at least one pulse on.
void skip_turbo_pilot(tap_image *image, long from)
{
    long position = from;
    // One pilot byte is eight pulses, so position stays on a byte boundary until the first byte
    // that differs.
    while (tap_turbo_read_byte(image) == TURBO_PILOT_BYTE) {
        position += 8;
    }
    tap_set_position(image, position > from ? position : from + 1);
}

bool is_turbo_block(tap_image *image)
{
    const long start = tap_position(image);
    // A peek that puts the stream back. A standard pilot cannot match: eight short pulses of 48
    // read as eight ones, 0xFF, not 2.
    const bool turbo = tap_turbo_read_byte(image) == TURBO_PILOT_BYTE;
    tap_set_position(image, start);
    return turbo;
}

bool read_turbo_file(tap_image *image)
{
    uint8_t header[TAP_HEADER_BLOCK_SIZE];
    // The header comes first because its addresses give the length of the data block behind it.
    // The turbo reader has already taken the type byte, so the start address is at offset 0 here,
    // not at 1 as in a standard header.
    if (tap_turbo_read_block(image, 1, header, TAP_HEADER_BLOCK_SIZE) != 0) {
        return false;
    }
    const int start = word_at(header);
    const int end = word_at(header + 2);
    // An end below the start is no file: no block of a negative size.
    if (end < start) {
        return false;
    }
    image->data.resize(static_cast<size_t>(end - start + 1));
    return tap_turbo_read_block(image, 0, image->data.data(),
                                static_cast<int>(image->data.size())) == 0;
}

bool read_standard_file(tap_image *image)
{
    uint8_t header[TAP_HEADER_BLOCK_SIZE];
    if (tap_cbm_read_block(image, header, TAP_HEADER_BLOCK_SIZE) != 0) {
        return false;
    }
    if (header[0] == HEADER_RELOCATABLE || header[0] == HEADER_PROGRAM) {
        const int start = word_at(header + 1);
        const int end = word_at(header + 3);
        if (end < start) {
            return false;
        }
        // The block holds the bytes and the checksum.
        image->data.resize(static_cast<size_t>(end - start + 1));
        // The header read stops inside or behind its second copy, so the next pilot found belongs
        // to the data.
        if (tap_find_pilot(image, 0) != 0 ||
            tap_cbm_read_block(image, image->data.data(), end - start + 1) != 0) {
            return false;
        }
        // The checksum has done its work and is dropped: start 0x0801 and end 0x0810 read 16 bytes
        // and keep 15.
        image->data.resize(static_cast<size_t>(end - start));
        return true;
    }
    if (header[0] == HEADER_SEQ) {
        uint8_t block[TAP_HEADER_BLOCK_SIZE];
        // The number of blocks is not stored, so the file ends at the first block that is missing,
        // unreadable or of another type. A header with no data block behind it gives an empty
        // file, not a failure.
        while (tap_find_pilot(image, 0) == 0 &&
               tap_cbm_read_block(image, block, TAP_HEADER_BLOCK_SIZE) == 0 &&
               block[0] == BLOCK_SEQ_DATA) {
            image->data.insert(image->data.end(), block + 1, block + 1 + TAP_SEQ_BLOCK_DATA);
        }
        return true;
    }
    return false;
}

}  // namespace

void tap_set_pulse_limits(const int *cycles)
{
    // The division rounds down, so 439 cycles become 54, the unit the image's pulse bytes use.
    limits.short_min = cycles[0] / 8;
    limits.short_max = cycles[1] / 8;
    limits.medium_min = cycles[2] / 8;
    limits.medium_max = cycles[3] / 8;
    limits.long_min = cycles[4] / 8;
    limits.long_max = cycles[5] / 8;
}

tap_pulse tap_pulse_class(int value)
{
    // Both ends of a range belong to it, and the order decides where ranges overlap. With the
    // starting limits 48 is short, 64 medium, 86 long, and 20 falls in no class.
    if (value >= limits.short_min && value <= limits.short_max) {
        return tap_pulse::short_pulse;
    }
    if (value >= limits.medium_min && value <= limits.medium_max) {
        return tap_pulse::medium_pulse;
    }
    if (value >= limits.long_min && value <= limits.long_max) {
        return tap_pulse::long_pulse;
    }
    return tap_pulse::none;
}

int tap_turbo_bit(int value)
{
    // A pulse of 26 is a zero, 40 a one and 60 neither.
    if (value >= TURBO_ZERO_MIN && value <= TURBO_ZERO_MAX) {
        return 0;
    }
    if (value >= TURBO_ONE_MIN && value <= TURBO_ONE_MAX) {
        return 1;
    }
    return -1;
}

// Positions count from the first pulse byte, not from the start of the file.
long tap_position(tap_image *image) { return std::ftell(image->stream) - image->data_offset; }

void tap_set_position(tap_image *image, long position)
{
    // A negative position is taken as 0, so a seek cannot land inside the image's header.
    std::fseek(image->stream, image->data_offset + (position > 0 ? position : 0), SEEK_SET);
}

int tap_cbm_read_byte(tap_image *image)
{
    int pulse;
    // Whatever is not a long pulse is passed over. This is also how reading recovers after a bad
    // byte: the next call drops the remaining pulses and starts at the next marker.
    do {
        pulse = next_pulse(image);
        if (pulse < 0) {
            return TAP_END_OF_DATA;
        }
    } while (!is_long(pulse));
    pulse = next_pulse(image);
    if (pulse < 0) {
        return TAP_END_OF_DATA;
    }
    // The pulse after the long one decides: short ends the block, a second long is an error, and
    // anything else opens a byte.
    if (is_short(pulse)) {
        return TAP_END_OF_BLOCK;
    }
    if (is_long(pulse)) {
        return TAP_BYTE_ERROR;
    }
    int byte = 0;
    // The nine pairs are eight data bits, lowest first, and a parity bit that makes the number of
    // ones odd. For 0x05, with two ones, parity ends at 1 and the ninth pair must be a one.
    int parity = 1;
    for (int bit = 0; bit < 9; ++bit) {
        const int first = next_pulse(image);
        const int second = next_pulse(image);
        if (first < 0 || second < 0) {
            return TAP_END_OF_DATA;
        }
        int value;
        // The order within the pair carries the bit: short then longer is 0, longer then short is
        // 1. Two pulses of the same kind are an error.
        if (is_short(first) && is_medium_or_long(second)) {
            value = 0;
        } else if (is_medium_or_long(first) && is_short(second)) {
            value = 1;
        } else {
            return TAP_BYTE_ERROR;
        }
        if (bit < 8) {
            byte |= value << bit;
            parity ^= value;
        } else if (value != parity) {
            return TAP_BYTE_ERROR;
        }
    }
    return byte;
}

int tap_cbm_find_sync(tap_image *image)
{
    // Counted by hand because a trial read moves the stream on; each attempt needs the place of
    // its long pulse to return to.
    long position = tap_position(image);
    for (int attempt = 0; attempt < SYNC_ATTEMPTS; ++attempt) {
        for (int skipped = 0;; ++skipped, ++position) {
            const int pulse = next_pulse(image);
            if (pulse < 0) {
                return TAP_END_OF_DATA;
            }
            if (is_long(pulse)) {
                break;
            }
            if (skipped == SYNC_SKIP_LIMIT) {
                return 0;
            }
        }
        tap_set_position(image, position);
        const int byte = tap_cbm_read_byte(image);
        if (byte >= 0) {
            // Back to the marker, so the caller reads this same byte again as its first.
            tap_set_position(image, position);
            return 0;
        }
        if (byte == TAP_END_OF_DATA) {
            return TAP_END_OF_DATA;
        }
        // A long pulse that opens no byte is stepped over, or the next attempt would stop at it
        // again.
        tap_set_position(image, ++position);
    }
    // Giving up also returns 0; only the end of the data is an error. The caller learns from the
    // bytes themselves whether a block starts here, as tap_cbm_read_copy does with its countdown.
    return 0;
}

int tap_find_pilot(tap_image *image, int mode)
{
    // Mode -1 looks for a header of either encoding and wants 1000 short pulses or a turbo pilot.
    // Other modes look only for the standard pilot and are content with 32.
    const bool turbo = mode == -1;
    const int standard_wanted = turbo ? STANDARD_PILOT_HEADER : STANDARD_PILOT_BLOCK;
    long position = tap_position(image);
    long standard_start = position, turbo_start = position;
    int standard_count = 0, turbo_count = 0;
    uint8_t chunk[PILOT_READ];
    for (;;) {
        // The stream runs ahead by up to 256 pulses, so position follows the pulse under test and
        // the stream is set back once a pilot is found.
        const size_t got = std::fread(chunk, 1, sizeof chunk, image->stream);
        if (got == 0) {
            return TAP_END_OF_DATA;
        }
        for (size_t i = 0; i < got; ++i, ++position) {
            const int pulse = chunk[i];
            if (!is_short(pulse)) {
                standard_count = 0;
            } else if (standard_count++ == 0) {
                standard_start = position;
            }
            if (turbo) {
                // A run of pilot bytes: a one every eighth pulse, zeros between.
                const int bit = tap_turbo_bit(pulse);
                if (bit == (turbo_count % 8 == 0 ? 1 : 0)) {
                    if (turbo_count++ == 0) {
                        turbo_start = position;
                    }
                } else if (bit == 1) {
                    turbo_count = 1;
                    turbo_start = position;
                } else {
                    turbo_count = 0;
                }
                if (turbo_count >= TURBO_PILOT) {
                    // The run begins at the pilot byte's one, two pulses
                    // before the next whole byte.
                    tap_set_position(image, turbo_start + 2);
                    return 1;
                }
            }
            if (standard_count >= standard_wanted) {
                // Back to the first pulse of the run, not to the one that completed the count, so
                // the deck can play the whole pilot.
                tap_set_position(image, standard_start);
                return 0;
            }
        }
    }
}

int tap_cbm_read_copy(tap_image *image, int *copy, uint8_t *buffer, int length,
                      tap_copy_errors *errors)
{
    if (tap_cbm_find_sync(image) < 0) {
        return TAP_END_OF_DATA;
    }
    // Copy 1 counts down $89 to $81, copy 2 $09 to $01.
    int which = 0;
    for (int count = COUNTDOWN; count >= 1; --count) {
        const int byte = tap_cbm_read_byte(image);
        if (byte == TAP_END_OF_DATA) {
            return TAP_END_OF_DATA;
        }
        const int this_copy = (byte & 0x80) != 0 ? 1 : 2;
        // A negative code fails here too. The top bit has to agree in all nine bytes, since it
        // tells which copy this is.
        if (byte < 0 || (byte & 0x7F) != count || (which != 0 && which != this_copy)) {
            return -2;
        }
        which = this_copy;
    }
    *copy = which;
    // The first copy starts a new error list; the second must keep it, as it needs to know which
    // bytes are still missing.
    if (which == 1) {
        errors->count = 0;
        errors->usable = true;
    }
    for (int position = 0;; ++position) {
        const int byte = tap_cbm_read_byte(image);
        if (byte >= 0) {
            // Checked before the store, so a block longer than expected cannot write past the
            // buffer.
            if (position >= length) {
                return -4;
            }
            buffer[position] = static_cast<uint8_t>(byte);
        } else if (byte == TAP_BYTE_ERROR) {
            if (which == 1) {
                if (errors->count == tap_copy_errors::MAX) {
                    return -5;
                }
                // The position still advances past a bad byte, so the bytes behind it land in
                // their right places and the second copy can fill the gap.
                errors->positions[errors->count++] = position;
            } else if (!errors->usable || listed(*errors, position)) {
                return -6;
            }
        } else if (byte == TAP_END_OF_BLOCK) {
            return position == length ? 0 : -3;
        } else {
            return TAP_END_OF_DATA;
        }
    }
}

int tap_cbm_read_block(tap_image *image, uint8_t *buffer, int length)
{
    // Length includes the checksum, the last byte of the block.
    std::memset(buffer, 0, static_cast<size_t>(length));
    tap_copy_errors errors;
    int copy = 0;
    int result = tap_cbm_read_copy(image, &copy, buffer, length, &errors);
    if (result == TAP_END_OF_DATA) {
        return result;
    }
    if (result == 0 && (copy == 2 || errors.count == 0)) {
        // Moves on to the second copy's bytes, behind its pilot. Otherwise the caller's next
        // search for a pilot would find this same block again.
        if (copy == 1 && tap_find_pilot(image, 0) == 0) {
            tap_cbm_find_sync(image);
        }
    } else {
        // Copy 2 mends copy 1's bad bytes, or is all there is.
        if (result != 0) {
            // A copy that broke off leaves no reliable list of gaps, so the second copy has to be
            // complete by itself.
            errors.usable = false;
        }
        if (tap_find_pilot(image, 0) < 0) {
            return TAP_END_OF_DATA;
        }
        result = tap_cbm_read_copy(image, &copy, buffer, length, &errors);
        if (result != 0) {
            return result;
        }
        // The second read met a first copy again, whose gaps nothing has filled.
        if (copy == 1 && errors.count != 0) {
            return -6;
        }
    }
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i) {
        // The checksum is the XOR of the bytes before it, so XOR over all of them gives 0: 0x12,
        // 0x34 and the checksum 0x26.
        sum ^= buffer[i];
    }
    return sum == 0 ? 0 : -7;
}

int tap_turbo_read_byte(tap_image *image)
{
    int byte = 0;
    for (int i = 0; i < 8; ++i) {
        const int pulse = next_pulse(image);
        if (pulse < 0) {
            return TAP_END_OF_DATA;
        }
        const int bit = tap_turbo_bit(pulse);
        if (bit < 0) {
            return -2;
        }
        // Highest bit first, the reverse of the standard encoding. There is no marker or parity,
        // so a start one pulse off shifts all bytes that follow.
        byte = byte << 1 | bit;
    }
    return byte;
}

int tap_turbo_read_block(tap_image *image, int header, uint8_t *buffer, int length)
{
    int byte;
    long start;
    do {
        start = tap_position(image);
        byte = tap_turbo_read_byte(image);
        if (byte == TAP_END_OF_DATA) {
            return TAP_END_OF_DATA;
        }
        if (byte < 0) {
            return -6;
        }
    } while (byte == TURBO_PILOT_BYTE);
    // The byte that ended the pilot is the first of the countdown, so it is read again below.
    tap_set_position(image, start);
    for (int count = COUNTDOWN; count >= 1; --count) {
        byte = tap_turbo_read_byte(image);
        if (byte == TAP_END_OF_DATA) {
            return TAP_END_OF_DATA;
        }
        if (byte != count) {
            return -2;
        }
    }
    byte = tap_turbo_read_byte(image);
    if (byte == TAP_END_OF_DATA) {
        return TAP_END_OF_DATA;
    }
    // The byte after the countdown tells header blocks (1 or 2) from data (0). It is checked but
    // not stored in the buffer.
    if (header ? byte != 1 && byte != 2 : byte != 0) {
        return -3;
    }
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i) {
        byte = tap_turbo_read_byte(image);
        if (byte == TAP_END_OF_DATA) {
            return TAP_END_OF_DATA;
        }
        if (byte < 0) {
            return -4;
        }
        buffer[i] = static_cast<uint8_t>(byte);
        sum ^= buffer[i];
    }
    // A header is accepted without a checksum; only data blocks compare one, and it is read apart
    // from the buffer.
    if (header) {
        return 0;
    }
    byte = tap_turbo_read_byte(image);
    if (byte == TAP_END_OF_DATA) {
        return TAP_END_OF_DATA;
    }
    return byte >= 0 && (sum ^ byte) == 0 ? 0 : -5;
}

int tap_find_header(tap_image *image)
{
    uint8_t block[TAP_HEADER_BLOCK_SIZE];
    for (;;) {
        const int pilot = tap_find_pilot(image, -1);
        if (pilot < 0) {
            return TAP_END_OF_DATA;
        }
        const long block_start = tap_position(image);
        if (pilot == 0) {
            // A block that fails to read gets type 0, which is no header, and is skipped like a
            // data block with a long pilot.
            const uint8_t type =
                tap_cbm_read_block(image, block, TAP_HEADER_BLOCK_SIZE) == 0 ? block[0] : 0;
            if (type == HEADER_RELOCATABLE || type == HEADER_PROGRAM || type == HEADER_SEQ) {
                set_header(image, type, 1, block + 1, block + HEADER_NAME);
            } else {
                // Only the pilot is skipped, not the whole block, because a header may follow
                // closely and the failed read may have run into it.
                tap_set_position(image, block_start);
                skip_short_pairs(image, block_start);
                continue;
            }
        } else if (tap_turbo_read_block(image, 1, block, TAP_HEADER_BLOCK_SIZE) == 0) {
            // Turbo files are recorded as type 1 with encoding 2. The addresses start one byte
            // earlier than in a standard header, while the name is at the same offset.
            set_header(image, HEADER_RELOCATABLE, 2, block, block + HEADER_NAME);
        } else {
            tap_set_position(image, block_start);
            skip_turbo_pilot(image, block_start);
            continue;
        }
        // The stream goes back to the pilot, as both decoding and skipping the file begin there.
        tap_set_position(image, block_start);
        image->current_file_position = static_cast<int>(block_start);
        return pilot;
    }
}

void tap_read_file_data(tap_image *image)
{
    // The stream must stand at the header's pilot, and it returns there afterwards, whether
    // decoding worked or not.
    const long block_start = tap_position(image);
    image->data.clear();
    image->read_position = 0;
    const bool read = is_turbo_block(image) ? read_turbo_file(image) : read_standard_file(image);
    if (read) {
        image->decoded = tap_image::decode::done;
    } else {
        image->decoded = tap_image::decode::failed;
        // A failure may come after part of the data was stored, so the remains are dropped.
        image->data.clear();
    }
    tap_set_position(image, block_start);
}

void tap_skip_file_data(tap_image *image)
{
    if (is_turbo_block(image)) {
        uint8_t header[TAP_HEADER_BLOCK_SIZE];
        if (tap_turbo_read_block(image, 1, header, TAP_HEADER_BLOCK_SIZE) != 0) {
            return;
        }
        const int start = word_at(header);
        const int end = word_at(header + 2);
        if (end >= start) {
            std::vector<uint8_t> data(static_cast<size_t>(end - start + 1));
            // The result is not used: reading the block serves only to move the stream behind it.
            tap_turbo_read_block(image, 0, data.data(), end - start + 1);
        }
        return;
    }
    // The byte markers of the two copies of the header, then of the data.
    tap_cbm_find_sync(image);
    tap_find_pilot(image, 0);
    tap_cbm_find_sync(image);
    const uint8_t type = image->current_header.type;
    if (type == HEADER_RELOCATABLE || type == HEADER_PROGRAM) {
        // Program data is a single block in two copies, so two more steps reach the last copy.
        tap_find_pilot(image, 0);
        tap_cbm_find_sync(image);
        tap_find_pilot(image, 0);
        tap_cbm_find_sync(image);
    } else if (type == HEADER_SEQ) {
        uint8_t block[TAP_HEADER_BLOCK_SIZE];
        for (;;) {
            // The pilot found next may belong to the following file's header. Returning to this
            // position leaves that header for tap_find_header.
            const long at = tap_position(image);
            if (tap_find_pilot(image, 0) != 0 ||
                tap_cbm_read_block(image, block, TAP_HEADER_BLOCK_SIZE) != 0 ||
                block[0] != BLOCK_SEQ_DATA) {
                tap_set_position(image, at);
                return;
            }
        }
    }
}
