/*
 * Turns a CRT file into the flat work buffer that a type's set-up copies from, and writes the
 * Expert's RAM back out in the same format. An attach checks the signature, passes the type number
 * to the port and hands the open file to a reader. The common reader, read_packets, follows a
 * table row chosen by type, while the generic and Zaxxon images have readers of their own. The
 * file is read strictly forward, a header and then its data, so a reader must take exactly the
 * bytes its rule names. Areas are claimed after the last packet, so a bad packet fails before the
 * claim.
 */
#include "c64/cart/crt.h"

#include <cstdio>
#include <cstring>

#include "c64/cart/cartport.h"
#include "core/util.h"

namespace {

// Sixteen characters with the padding spaces; the terminator is left out of SIGNATURE_SIZE because
// the file has none.
constexpr char SIGNATURE[] = "C64 CARTRIDGE   ";
constexpr size_t SIGNATURE_SIZE = 16;
constexpr size_t HEADER_SIZE = 64;
constexpr size_t CHIP_HEADER_SIZE = 16;
constexpr int HIGHEST_TYPE = 20;

// What the readers take from a CHIP header: the low byte of the bank, the
// high bytes of the load address and of the size.
struct chip_header {
    // A byte, so 0 to 255, and it must be checked before it is turned into a buffer offset.
    int bank;
    int load_page;
    // The size in units of 256 bytes: 0x20 is 8 KB and 0x40 is 16 KB.
    int pages;
};

bool read_chip(FILE *f, chip_header *chip)
{
    uint8_t h[CHIP_HEADER_SIZE];
    // A header cut short is reported like the end of the file; the caller decides whether that is
    // an error.
    if (std::fread(h, 1, sizeof h, f) != sizeof h) {
        return false;
    }
    chip->bank = h[11];
    chip->load_page = h[12];
    chip->pages = h[14];
    return true;
}

bool read_data(FILE *f, uint8_t *to, size_t size) { return std::fread(to, 1, size, f) == size; }

enum class load_rule { any, at_8000, at_8000_or_a000 };

// A type's packets: how many (0: until the end of the file), the bytes read
// after each header whatever its length says, the banks and load addresses
// accepted, the size the header must give (0: not checked), where the data
// goes in the work buffer, and the claim.
struct packet_reader {
    int count;
    size_t size;
    int banks;  // 0: any bank
    load_rule load;
    int pages;
    size_t (*offset)(const chip_header &chip);
    // Null in bank_bits and banked_8kb; read_packets then returns 0 without claiming.
    const cartridge_export *claim;
};

size_t at_start(const chip_header &) { return 0; }
size_t by_bank_8kb(const chip_header &chip) { return static_cast<size_t>(chip.bank) * 0x2000; }
size_t by_bank_16kb(const chip_header &chip) { return static_cast<size_t>(chip.bank) * 0x4000; }
// Keeps a pair of 8 KB chips in address order whichever comes first in the file: $8000 at 0, $A000
// at 0x2000.
size_t by_load_address(const chip_header &chip) { return chip.load_page == 0x80 ? 0 : 0x2000; }
size_t by_bank_bits(const chip_header &chip)
{
    // Bank bits 5-3 become bits 3-1 of the unit and bit 0 stays in place. Bank 9 gives (2 | 1) =
    // 3, offset 0x6000; bank 0x38 gives 14, offset 0x1C000. The mask holds the result to sixteen
    // units, which is why the row needs no bank limit.
    return static_cast<size_t>(((chip.bank >> 2) | (chip.bank & 1)) & 15) * 0x2000;
}

constexpr packet_reader action_replay = {
    4, 0x2000, 4, load_rule::any, 0, by_bank_8kb, &cart_claim_action_replay};
constexpr packet_reader action_power = {
    4, 0x2000, 4, load_rule::any, 0, by_bank_8kb, &cart_claim_action_power};
constexpr packet_reader kcs_power = {
    2, 0x2000, 0, load_rule::at_8000_or_a000, 0, by_load_address, &cart_claim_kcs_power};
constexpr packet_reader final_v3 = {
    4, 0x4000, 4, load_rule::any, 0, by_bank_16kb, &cart_claim_final_v3};
constexpr packet_reader expert = {1, 0x2000, 0, load_rule::any, 0, at_start, &cart_claim_expert};
constexpr packet_reader bank_bits = {0, 0x2000,       0,      load_rule::at_8000_or_a000,
                                     0, by_bank_bits, nullptr};
constexpr packet_reader super_games = {
    0, 0x4000, 4, load_rule::at_8000, 0, by_bank_16kb, &cart_claim_super_games};
constexpr packet_reader epyx_fastload = {
    1, 0x2000, 0, load_rule::any, 0, at_start, &cart_claim_epyx_fastload};
constexpr packet_reader final_v1 = {
    1, 0x4000, 0, load_rule::at_8000, 0x40, at_start, &cart_claim_final_v1};
constexpr packet_reader magic_formel = {
    8, 0x2000, 8, load_rule::any, 0, by_bank_8kb, &cart_claim_magic_formel};
constexpr packet_reader super_snapshot_v5 = {
    4, 0x4000, 4, load_rule::at_8000, 0x40, by_bank_16kb, &cart_claim_super_snapshot_v5};
constexpr packet_reader banked_8kb = {0, 0x2000,      64,     load_rule::at_8000_or_a000,
                                      0, by_bank_8kb, nullptr};

// Types 5, 15, 17 and 19 have no case and fall to the default: 8 KB banks numbered below 64, read
// until the file ends.
const packet_reader *reader_for(int type)
{
    switch (type) {
    case CARTRIDGE_ACTION_REPLAY:
        return &action_replay;
    case CARTRIDGE_KCS_POWER:
    case CARTRIDGE_TYPE_4:
        return &kcs_power;
    case CARTRIDGE_FINAL_V3:
        return &final_v3;
    case CARTRIDGE_EXPERT:
        return &expert;
    case CARTRIDGE_TYPE_7:
        return &bank_bits;
    case CARTRIDGE_SUPER_GAMES:
        return &super_games;
    case CARTRIDGE_ATOMIC_POWER:
        return &action_power;
    case CARTRIDGE_EPYX_FASTLOAD:
    case CARTRIDGE_TYPE_12:
        return &epyx_fastload;
    case CARTRIDGE_WESTERMANN:
    case CARTRIDGE_FINAL_V1:
    case CARTRIDGE_TYPE_16:
        return &final_v1;
    case CARTRIDGE_MAGIC_FORMEL:
        return &magic_formel;
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        return &super_snapshot_v5;
    default:
        return &banked_8kb;
    }
}

bool breaks_rule(const packet_reader &r, const chip_header &chip)
{
    // This limit keeps the by-bank offsets inside the type's share of the buffer: with four 16 KB
    // banks, bank 4 would land at 0x10000. A row with no limit must use an offset that bounds
    // itself, as at_start, by_load_address and by_bank_bits do.
    if (r.banks != 0 && chip.bank >= r.banks) {
        return true;
    }
    if (r.pages != 0 && chip.pages != r.pages) {
        return true;
    }
    switch (r.load) {
    case load_rule::at_8000:
        return chip.load_page != 0x80;
    case load_rule::at_8000_or_a000:
        return chip.load_page != 0x80 && chip.load_page != 0xA0;
    default:
        return false;
    }
}

int read_packets(const packet_reader &r, FILE *f, uint8_t *buffer)
{
    for (int n = 0; r.count == 0 || n < r.count; n++) {
        chip_header chip;
        if (!read_chip(f, &chip)) {
            // For an open-ended row, running out of headers is the normal finish; a row with a
            // fixed count fails when a packet is absent.
            if (r.count == 0) {
                break;
            }
            return -1;
        }
        // The rule is tested first, so a refused header never yields an offset to write to. Data
        // shorter than the row's size fails, in open-ended rows too.
        if (breaks_rule(r, chip) || !read_data(f, buffer + r.offset(chip), r.size)) {
            return -1;
        }
    }
    return r.claim != nullptr ? cartridge_claim(r.claim) : 0;
}

// A 4 KB or 8 KB chip at $8000 (a 4 KB chip shows twice), then two 8 KB
// ROMH banks at $A000.
int read_zaxxon(FILE *f, uint8_t *buffer)
{
    chip_header chip;
    if (!read_chip(f, &chip) || chip.load_page != 0x80 ||
        (chip.pages != 0x10 && chip.pages != 0x20) ||
        !read_data(f, buffer, static_cast<size_t>(chip.pages) * 256)) {
        return -1;
    }
    // Doubling the 4 KB chip fills the whole 8 KB, so the set-up finds the same layout for both
    // chip sizes.
    if (chip.pages == 0x10) {
        std::memcpy(buffer + 0x1000, buffer, 0x1000);
    }
    // The bank number places the data, so the two banks may come in either order.
    for (int n = 0; n < 2; n++) {
        if (!read_chip(f, &chip) || chip.load_page != 0xA0 || chip.bank > 1 ||
            !read_data(f, buffer + 0x2000 + chip.bank * 0x2000, 0x2000)) {
            return -1;
        }
    }
    return cartridge_claim(&cart_claim_zaxxon);
}

// Type 0: an 8 KB or 16 KB image at $8000, an Ultimax image ending at
// $FFFF, or both; a second chip elsewhere is refused.
int read_generic(FILE *f, uint8_t *buffer)
{
    chip_header chip;
    if (!read_chip(f, &chip)) {
        return -1;
    }
    bool with_roml = false;
    // The upper limit of 0x40 pages keeps the image within the first 16 KB of the buffer. A chip
    // elsewhere skips this block, and its header, already read, is judged by the Ultimax test
    // below.
    if (chip.load_page == 0x80 && chip.pages >= 1 && chip.pages <= 0x40) {
        if (!read_data(f, buffer, static_cast<size_t>(chip.pages) * 256)) {
            return -1;
        }
        // More than 8 KB counts as a 16 KB image, so 0x21 pages already does.
        const bool big = chip.pages > 0x20;
        cartridge_set_crt_type(big ? CARTRIDGE_GENERIC_16KB : CARTRIDGE_GENERIC_8KB);
        // No further header means a plain image, and the type set just above stands. A second chip
        // makes it an Ultimax image, and the type is then set again.
        if (!read_chip(f, &chip)) {
            return cartridge_claim(big ? &cart_claim_generic_16kb : &cart_claim_generic_8kb);
        }
        with_roml = true;
    }
    // The chip must end exactly at $FFFF: $F000 with 0x10 pages gives 0xF0 + 0x10 = 0x100 and
    // lands at offset 0x3000, while $E000 with 0x10 pages is refused.
    if (chip.load_page < 0xE0 || chip.pages == 0 || chip.load_page + chip.pages != 0x100) {
        return -1;
    }
    // $E000 lands at 8 KB: the ROMH bank.
    if (!read_data(f, buffer + ((chip.load_page << 8) & 0x3FFF),
                   static_cast<size_t>(chip.pages) * 256)) {
        return -1;
    }
    cartridge_set_crt_type(CARTRIDGE_ULTIMAX);
    return cartridge_claim(with_roml ? &cart_claim_ultimax_with_roml : &cart_claim_ultimax);
}

int read_type(int type, FILE *f, uint8_t *buffer)
{
    switch (type) {
    case CARTRIDGE_CRT:
        return read_generic(f, buffer);
    case CARTRIDGE_ZAXXON:
        return read_zaxxon(f, buffer);
    case CARTRIDGE_EXPERT:
        if (read_packets(expert, f, buffer) < 0) {
            return -1;
        }
        // Mode 2 is the Expert's "on", where an NMI or a reset brings it in. The key is changed
        // after the claim has succeeded, so a failed attach leaves it alone.
        cartridge_set_mode_key(2);
        return 0;
    default:
        return read_packets(*reader_for(type), f, buffer);
    }
}

// Most significant byte first: 0x2010 in four bytes is 00 00 20 10. Higher bytes that do not fit
// in the count are dropped.
void put_be(uint8_t *at, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--) {
        *at++ = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

int cartridge_crt_attach(const char *name, uint8_t *buffer)
{
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) {
        return -1;
    }
    // The first packet follows at offset 64, whatever the header's length
    // field says.
    int result = -1;
    uint8_t header[HEADER_SIZE];
    if (std::fread(header, 1, sizeof header, f) == sizeof header &&
        std::memcmp(header, SIGNATURE, SIGNATURE_SIZE) == 0) {
        const int type = header[22] << 8 | header[23];
        // The port learns the number before the range test and the reading, so this happens for a
        // file that is then refused as well.
        cartridge_set_crt_type(type);
        if (type <= HIGHEST_TYPE) {
            result = read_type(type, f, buffer);
        }
    }
    std::fclose(f);
    return result;
}

int cartridge_crt_write_expert(const char *name)
{
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    uint8_t header[HEADER_SIZE] = {};
    std::memcpy(header, SIGNATURE, SIGNATURE_SIZE);
    put_be(header + 16, HEADER_SIZE, 4);
    put_be(header + 20, 0x0100, 2);
    put_be(header + 22, CARTRIDGE_EXPERT, 2);
    header[24] = 1;  // EXROM
    header[25] = 1;  // GAME
    // Exactly sixteen characters, copied without a terminator; the zeroed header supplies the
    // bytes after them.
    std::memcpy(header + 32, "Expert Cartridge", 16);

    uint8_t chip[CHIP_HEADER_SIZE] = {'C', 'H', 'I', 'P'};
    // The packet length counts its own header: 0x10 + 0x2000 = 0x2010.
    put_be(chip + 4, CHIP_HEADER_SIZE + 0x2000, 4);
    put_be(chip + 8, 2, 2);
    put_be(chip + 10, 0, 2);
    put_be(chip + 12, 0x8000, 2);
    put_be(chip + 14, 0x2000, 2);

    // This must be asked before the open, because "wb" creates the file. A file that was there
    // before is not removed on failure, though its old contents are gone.
    const bool existed = fs_access(name, FS_ACCESS_EXISTS) == 0;
    FILE *f = std::fopen(name, "wb");
    if (f == nullptr) {
        return -1;
    }
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
              std::fwrite(chip, 1, sizeof chip, f) == sizeof chip &&
              std::fwrite(&cart_rom(0, 0), 1, 0x2000, f) == 0x2000;
    // Buffered bytes reach the disk only when the file is closed, so a full
    // disk may show only there.
    if (std::fclose(f) != 0) {
        ok = false;
    }
    if (!ok && !existed) {
        fs_unlink(name);
    }
    return ok ? 0 : -1;
}
