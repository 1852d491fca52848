/*
 * Carries out DOS command strings for a virtual drive and leaves the status reply in channel 15.
 * vdrive_execute_command finds the first ':' and '-' of a command, picks a handler by its first
 * byte, and passes the handler's DOS code to vdrive_error_set. That function formats the reply and
 * latches the first non-zero code, so a handler that needs its own track and sector numbers in the
 * reply sets the error itself before returning the same code. Handlers share the in-memory BAM,
 * the channel table and the directory search cursor of the drive record. Name parsing, wildcard
 * matching, drive memory reads and image creation are also offered to other modules.
 */
#include "storage/vdrive/vdrivecommand.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/log.h"
#include "services/drive.h"
#include "services/storage.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage_create.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivedir.h"
#include "storage/vdrive/vdriveiec.h"
#include "storage/vdrive/vdriverel.h"

namespace {

// Messages go to the default log until vdrive_command_init opens the module's own channel.
log_channel command_log = LOG_DEFAULT;

struct error_row {
    int code;
    const char *text;
};

// The row with code 255 and a null text ends the search in dos_error_text, so it has to stay last.
// The leading blank in " OK" is part of the reply, which reads "00, OK,00,00".
constexpr error_row error_table[] = {
    {0, " OK"},
    {1, "FILES SCRATCHED"},
    {2, "SELECTED PARTITION"},
    {3, "UNIMPLEMENTED"},
    {20, "READ ERROR"},
    {21, "READ ERROR"},
    {22, "READ ERROR"},
    {23, "READ ERROR"},
    {24, "READ ERROR"},
    {25, "WRITE ERROR"},
    {26, "WRITE PROTECT ON"},
    {27, "READ ERROR"},
    {28, "WRITE ERROR"},
    {29, "DISK ID MISMATCH"},
    {30, "SYNTAX ERROR"},
    {31, "SYNTAX ERROR"},
    {32, "SYNTAX ERROR"},
    {33, "SYNTAX ERROR"},
    {34, "SYNTAX ERROR"},
    {39, "SYNTAX ERROR"},
    {50, "RECORD NOT PRESENT"},
    {51, "OVERFLOW IN RECORD"},
    {52, "FILE TOO LARGE"},
    {60, "WRITE FILE OPEN"},
    {61, "FILE NOT OPEN"},
    {62, "FILE NOT FOUND"},
    {63, "FILE EXISTS"},
    {64, "FILE TYPE MISMATCH"},
    {65, "NO BLOCK"},
    {66, "ILLEGAL TRACK OR SECTOR"},
    {67, "ILLEGAL SYSTEM T OR S"},
    {70, "NO CHANNEL"},
    {72, "DISK FULL"},
    {73, "VIRTUAL DRIVE EMULATION V2.2"},
    {74, "DRIVE NOT READY"},
    {77, "SELECTED PARTITION ILLEGAL"},
    {80, "DIRECTORY NOT EMPTY"},
    {81, "PERMISSION DENIED"},
    {255, nullptr},
};

// Indexed by the file type number, the same value that sits in bits 0-2 of the type byte of a
// directory entry.
constexpr const char *file_type_names[6] = {"DEL", "SEQ", "PRG", "USR", "REL", "CBM"};

bool is_separator(uint8_t c) { return c == ' ' || c == ',' || c == '#' || c == ')' || c == 0x1D; }

// Up to four decimal numbers; false when a fifth field follows.
bool block_arguments(const uint8_t *text, int length, int values[4], int *count)
{
    int i = 0;
    *count = 0;
    // Fields absent from the text stay 0 and callers read them without looking at the count, so a
    // missing track arrives as track 0, which block_on_disk refuses.
    values[0] = values[1] = values[2] = values[3] = 0;
    while (*count < 4) {
        while (i < length && is_separator(text[i])) {
            ++i;
        }
        if (i >= length || !std::isdigit(text[i])) {
            break;
        }
        long v = 0;
        while (i < length && std::isdigit(text[i])) {
            // Capping at 100000 keeps long digit strings from overflowing while leaving them far
            // too large for a channel, track or buffer position. "1234567" reaches 123456, is cut
            // to 100000, and stays there for the last digit.
            v = std::min(v * 10 + (text[i] - '0'), 100000L);
            ++i;
        }
        values[(*count)++] = static_cast<int>(v);
    }
    if (*count == 4) {
        while (i < length && is_separator(text[i])) {
            ++i;
        }
        // Only a letter or digit counts as a fifth field; trailing separators or other punctuation
        // are accepted.
        if (i < length && std::isalnum(text[i])) {
            return false;
        }
    }
    return true;
}

// Borrows the caller's bytes for the duration of one command. They carry no terminator, so each
// access has to be bounded by length. Indexes count from the command letter: "B-P:2,10" has dash 1
// and colon 3.
struct command_text {
    const uint8_t *bytes;
    int length;      // the whole command
    int colon;       // index of the first ':' or -1
    int dash;        // index of the first '-' or -1
    int arg_length;  // handed to the command
};

// The arguments of a block command: after ':' or from `plain_start`.
bool parse_block_args(const command_text &c, int plain_start, int values[4], int *count)
{
    // plain_start skips the command letters when there is no colon: 3 for "B-P 2 10", 2 for "U1 2
    // 0 18 0". A command that ends before that point yields no arguments and four zeros, not an
    // error.
    const int start = c.colon >= 0 ? c.colon + 1 : plain_start;
    if (start > c.length) {
        return block_arguments(c.bytes, 0, values, count);
    }
    return block_arguments(c.bytes + start, c.length - start, values, count);
}

// The sign and range tests come first so that the casts to unsigned never see a negative number.
// The image then has the last word on the sector, because the number of sectors can differ between
// tracks.
bool block_on_disk(vdrive *drive, int track, int sector)
{
    return drive->image != nullptr && track >= 1 && track <= drive->track_count && sector >= 0 &&
           disk_image_block_of(drive->image, static_cast<unsigned int>(track),
                               static_cast<unsigned int>(sector)) >= 0;
}

// The channel number comes straight from the command text and may be as large as 100000, so it is
// checked before it indexes the table. Callers turn a null result into error 70.
vdrive_channel *buffer_channel(vdrive *drive, int channel)
{
    if (channel < 0 || channel > 15) {
        return nullptr;
    }
    vdrive_channel &c = drive->channels[channel];
    return c.kind == VDRIVE_CHANNEL_BUFFER ? &c : nullptr;
}

// Arguments are drive, track and sector; the drive number is not used. The change is made to the
// BAM in memory, and nothing here writes it to the image. Freeing a block that is already free
// still reports success.
int command_block_alloc_free(vdrive *drive, const command_text &c, bool allocate)
{
    int v[4], count = 0;
    if (!parse_block_args(c, 3, v, &count)) {
        return 30;
    }
    const int track = v[1], sector = v[2];
    if (drive->image != nullptr && !block_on_disk(drive, track, sector)) {
        return 66;
    }
    if (!allocate) {
        vdrive_mark_block_free(drive->geometry, drive->bam, track, sector);
        return 0;
    }
    // A result of 0 means that the block was already taken or has no BAM entry, and both cases go
    // on to the search for an alternative.
    if (vdrive_mark_block_used(drive->geometry, drive->bam, track, sector)) {
        return 0;
    }
    int t = track, s = 0;
    if (vdrive_alloc_next_block(drive, drive->bam, &t, &s) == 0) {
        // The search really allocates the block it finds. Error 65 only proposes that block to the
        // program, so it has to be freed again or it would be lost with no owner.
        vdrive_mark_block_free(drive->geometry, drive->bam, t, s);
    } else {
        t = 0;
        s = 0;
    }
    // Set here because the caller reports with track 0 and sector 0. The latch makes that second
    // call do nothing, so the proposed block stays in the reply; 0,0 means that no free block was
    // found.
    vdrive_error_set(drive, 65, t, s);
    return 65;
}

// B-R, B-W, U1 and U2.
int command_block_read_write(vdrive *drive, const command_text &c, int plain_start, bool write,
                             bool whole_block)
{
    int v[4], count = 0;
    if (!parse_block_args(c, plain_start, v, &count) || count == 0) {
        log_print_error(command_log, "B-R/W invalid parameter C:%i D:%i T:%i S:%i.", v[0], v[1],
                        v[2], v[3]);
        return 30;
    }
    vdrive_channel *ch = buffer_channel(drive, v[0]);
    if (ch == nullptr) {
        return 70;
    }
    if (drive->image == nullptr) {
        return 74;
    }
    const int track = v[2], sector = v[3];
    if (!block_on_disk(drive, track, sector)) {
        return 66;
    }
    if (write) {
        if (vdrive_write_protected(drive)) {
            return 26;
        }
        if (!whole_block) {
            // The position is one past the last byte written, so data in bytes 1 to 10 leaves it
            // at 11 and stores 10. The lower bound of 1 covers a buffer with nothing written to it
            // yet.
            ch->data[0] = static_cast<uint8_t>(std::max(ch->pos - 1, 1));
        }
        if (vdrive_write_block(drive, ch->data.data(), track, sector) != 0) {
            return 74;
        }
        ch->pos = whole_block ? 0 : 1;
        return 0;
    }
    const int r = vdrive_read_block(drive, ch->data.data(), track, sector);
    // A negative result is not a DOS code and becomes 74, while positive codes such as a read
    // error are passed on unchanged.
    if (r < 0) {
        return 74;
    }
    if (r != 0) {
        return r;
    }
    if (whole_block) {
        ch->pos = 0;
    } else {
        // The reverse of the count stored by a block write: a stored 10 gives an end of 11, one
        // past the last data byte.
        ch->end = ch->data[0] + 1;
        ch->pos = 1;
    }
    return 0;
}

int command_block_position(vdrive *drive, const command_text &c)
{
    int v[4], count = 0;
    if (!parse_block_args(c, 3, v, &count)) {
        return 30;
    }
    vdrive_channel *ch = buffer_channel(drive, v[0]);
    if (ch == nullptr) {
        return 70;
    }
    // The position indexes a 256-byte buffer, so larger values are refused before they are stored.
    // Negative ones cannot arise, since the argument reader accepts digits only.
    if (v[1] > 255) {
        return 30;
    }
    ch->pos = v[1];
    return 0;
}

// The '-' must be the second character and the third selects the operation, so a spelled-out word
// before the dash gives error 31.
int command_block(vdrive *drive, const command_text &c)
{
    if (c.dash != 1 || c.length < 3) {
        return 31;
    }
    switch (c.bytes[2]) {
    case 'A':
        return command_block_alloc_free(drive, c, true);
    case 'F':
        return command_block_alloc_free(drive, c, false);
    case 'P':
        return command_block_position(drive, c);
    case 'R':
        return command_block_read_write(drive, c, 3, false, false);
    case 'W':
        return command_block_read_write(drive, c, 3, true, false);
    default:
        return 31;
    }
}

int command_user(vdrive *drive, const command_text &c)
{
    if (c.length < 2) {
        return 74;
    }
    const uint8_t second = c.bytes[1];
    // Has to be caught before the masking below, which would turn '0' into 15 and report error 74.
    if (second == '0') {
        return 0;
    }
    // The mask lets digits and letters name the same function: '1' (0x31) and 'A' (0x41) both give
    // 0, '9' (0x39) and 'I' (0x49) both give 8, and 'J' (0x4A) gives 9.
    switch ((second - 1) & 15) {
    case 0:
        return command_block_read_write(drive, c, 2, false, true);
    case 1:
        return command_block_read_write(drive, c, 2, true, true);
    case 8:
        // "UI+" and "UI-" are accepted without effect; a plain "UI" goes on to the reset below,
        // which closes the channels and answers with the version message, code 73.
        if (c.length >= 3 && (c.bytes[2] == '+' || c.bytes[2] == '-')) {
            return 0;
        }
        [[fallthrough]];
    case 9:
        vdrive_close_open_channels(drive);
        return 73;
    default:
        return 74;
    }
}

int command_initialize(vdrive *drive)
{
    vdrive_close_open_channels(drive);
    // A drive without an image initializes successfully, which is why validate tests for the image
    // again afterwards.
    if (drive->image == nullptr) {
        return 0;
    }
    return vdrive_bam_load(drive);
}

int command_memory(vdrive *drive, const command_text &c)
{
    if (c.dash != 1 || c.length < 3) {
        return 31;
    }
    if (c.bytes[2] != 'R') {
        return 30;
    }
    // The address arrives low byte first: bytes 0x00 and 0xC0 after "M-R" give 0xC000. Missing
    // bytes count as 0.
    const unsigned int low = c.length > 3 ? c.bytes[3] : 0;
    const unsigned int high = c.length > 4 ? c.bytes[4] : 0;
    // The address bytes are binary: a ':' among them does not shorten the command.
    vdrive_memory_read(drive, low | (high << 8), c.length);
    // Code 4 tells vdrive_error_set to send the collected memory bytes as the reply instead of a
    // status text.
    return 4;
}

// The name text after an optional "x:" drive prefix.
std::string without_drive(const uint8_t *text, int length)
{
    std::string s(reinterpret_cast<const char *>(text), static_cast<size_t>(length));
    const size_t colon = s.find(':');
    return colon == std::string::npos ? s : s.substr(colon + 1);
}

int open_named(vdrive *drive, const std::string &name, unsigned int secondary)
{
    return vdrive_open_channel(drive, reinterpret_cast<const uint8_t *>(name.data()),
                               static_cast<unsigned int>(name.size()), secondary);
}

// Joins one or more sources into a new file. In "C0:NEW=0:A,0:B" the destination is the text
// between the first ':' and the '='. It is opened on channel 1 for writing, and the sources are
// then read one after another through channel 0. The paths that give up after the destination was
// opened close the channels still open.
int command_copy(vdrive *drive, const command_text &c)
{
    const uint8_t *eq =
        c.colon >= 0
            ? static_cast<const uint8_t *>(std::memchr(c.bytes, '=', static_cast<size_t>(c.length)))
            : nullptr;
    if (c.colon < 0 || eq == nullptr || eq < c.bytes + c.colon) {
        return 30;
    }
    const int eq_at = static_cast<int>(eq - c.bytes);
    const std::string destination = without_drive(c.bytes + c.colon + 1, eq_at - c.colon - 1);
    if (open_named(drive, destination, 1) != 0) {
        return 63;
    }
    std::string sources(reinterpret_cast<const char *>(c.bytes) + eq_at + 1,
                        static_cast<size_t>(c.length - eq_at - 1));
    size_t start = 0;
    // The last part sets comma to the full size, so start becomes size + 1 and the loop ends. A
    // trailing comma still produces one more, empty, source name.
    while (start <= sources.size()) {
        size_t comma = sources.find(',', start);
        if (comma == std::string::npos) {
            comma = sources.size();
        }
        const std::string part = sources.substr(start, comma - start);
        const std::string source = without_drive(reinterpret_cast<const uint8_t *>(part.data()),
                                                 static_cast<int>(part.size()));
        if (open_named(drive, source, 0) != 0) {
            vdrive_close_channel(drive, 1);
            return 62;
        }
        for (;;) {
            uint8_t byte = 0;
            const int status = vdrive_read_channel(drive, &byte, 0);
            // Bit 0x02 means that no byte was delivered, so the loop stops before writing. Bit
            // 0x40 marks the last byte, which is still valid data and must be written before the
            // loop stops.
            if (status & 0x02) {
                break;
            }
            if (vdrive_write_channel(drive, byte, 1) != 0) {
                vdrive_close_channel(drive, 0);
                vdrive_close_channel(drive, 1);
                return 72;
            }
            if (status & 0x40) {
                break;
            }
        }
        vdrive_close_channel(drive, 0);
        start = comma + 1;
    }
    vdrive_close_channel(drive, 1);
    return 0;
}

// The new name stands between ':' and '=', the old one after the '='. Both go through
// dos_parse_name, so an empty name gives 34 and a type option on the new name can change the file
// type.
int command_rename(vdrive *drive, const command_text &c)
{
    const uint8_t *eq =
        static_cast<const uint8_t *>(std::memchr(c.bytes, '=', static_cast<size_t>(c.length)));
    if (c.colon < 0 || eq == nullptr || eq < c.bytes + c.colon) {
        return 30;
    }
    const int eq_at = static_cast<int>(eq - c.bytes);
    dos_parse_record new_name, old_name;
    new_name.name = c.bytes + c.colon + 1;
    new_name.length = static_cast<unsigned int>(eq_at - c.colon - 1);
    old_name.name = eq + 1;
    old_name.length = static_cast<unsigned int>(c.length - eq_at - 1);
    int r = dos_parse_name(&new_name);
    if (r != 0) {
        return r;
    }
    r = dos_parse_name(&old_name);
    if (r != 0) {
        return r;
    }
    if (vdrive_write_protected(drive)) {
        return 26;
    }
    const auto *nn = reinterpret_cast<const uint8_t *>(new_name.parsed.data());
    const auto *on = reinterpret_cast<const uint8_t *>(old_name.parsed.data());
    // The search for the new name has to come first. The search for the old name leaves its entry
    // in dir_buffer at entry_cursor, and the edit below works on exactly that entry.
    vdrive_dir_search_start(drive, nn, new_name.parsed_length, 0);
    if (vdrive_dir_search_next(drive) != nullptr) {
        return 63;
    }
    vdrive_dir_search_start(drive, on, old_name.parsed_length, 0);
    if (vdrive_dir_search_next(drive) == nullptr) {
        return 62;
    }
    uint8_t *e = drive->dir_buffer + 32 * drive->entry_cursor;
    const std::string padded = dos_name_padded(nn, new_name.parsed_length);
    std::memcpy(e + 5, padded.data(), 16);
    // The closed and locked bits stay: a new type replaces only bits 0-2.
    if (new_name.type != 0) {
        e[2] = static_cast<uint8_t>((e[2] & ~7) | new_name.type);
    }
    if (vdrive_dir_write_current(drive) != 0) {
        return 25;
    }
    return 0;
}

int command_scratch(vdrive *drive, const command_text &c)
{
    dos_parse_record p;
    p.name = c.bytes;
    // The whole command goes to the parser, which skips everything up to the first ':' and so
    // drops the command letter and drive number.
    p.length = static_cast<unsigned int>(c.length);
    if (dos_parse_name(&p) != 0) {
        return 34;
    }
    if (vdrive_write_protected(drive)) {
        return 26;
    }
    log_print_plain("remove name= '%s' len=%d (%d) type= %d.\n", p.parsed.c_str(), p.parsed_length,
                    c.arg_length, p.type);
    const auto *pattern = reinterpret_cast<const uint8_t *>(p.parsed.data());
    int removed = 0;
    vdrive_dir_search_start(drive, pattern, p.parsed_length, 0);
    while (vdrive_dir_search_next(drive) != nullptr) {
        vdrive_dir_delete_current(drive);
        ++removed;
    }
    if (removed == 0) {
        return 62;
    }
    // The count must be stored before the error is set, because code 1 prints it in place of the
    // code. With no error pending, three deleted files read as "03,FILES SCRATCHED,01,00", and the
    // caller's second report does not replace that.
    drive->deleted_files = removed;
    vdrive_error_set(drive, 1, 1, 0);
    return 1;
}

// Rebuilds the BAM from what can be reached: each block is marked free, then the header chain, the
// blocks reserved by the format and the chains of all closed files are marked used. Starting from
// an all-free map matters, because vdrive_mark_chain_used answers 65 for a used block, which is
// also how two files sharing a block are noticed.
int validate(vdrive *drive)
{
    int r = command_initialize(drive);
    if (r != 0) {
        return r;
    }
    if (drive->image == nullptr) {
        return 74;
    }
    if (vdrive_write_protected(drive)) {
        return 26;
    }
    uint8_t saved[VDRIVE_BAM_SIZE];
    std::memcpy(saved, drive->bam, VDRIVE_BAM_SIZE);
    for (int t = 1; t <= drive->track_count; ++t) {
        const int sectors = vdrive_sectors_on_track(drive->geometry, t);
        for (int s = 0; s < sectors; ++s) {
            vdrive_mark_block_free(drive->geometry, drive->bam, t, s);
        }
    }
    // Brings back the BAM in memory as it was after the reload. Directory entries already cleared
    // on the image are not restored.
    auto fail = [&](int code) {
        std::memcpy(drive->bam, saved, VDRIVE_BAM_SIZE);
        return code;
    };
    r = vdrive_mark_chain_used(drive, drive->header_track, drive->header_sector);
    if (r != 0) {
        return fail(r);
    }
    // These reserved blocks are not on the header chain and have to be marked one by one. Doing so
    // before the files are followed makes a file that runs into them fail with 65.
    if (drive->geometry == VDRIVE_GEOMETRY_1571) {
        for (int s = 0; s < vdrive_sectors_on_track(drive->geometry, 53); ++s) {
            vdrive_mark_block_used(drive->geometry, drive->bam, 53, s);
        }
    } else if (drive->geometry == VDRIVE_GEOMETRY_1581) {
        vdrive_mark_block_used(drive->geometry, drive->bam, drive->header_track,
                               drive->header_sector + 1);
        vdrive_mark_block_used(drive->geometry, drive->bam, drive->header_track,
                               drive->header_sector + 2);
    }
    const uint8_t all = '*';
    vdrive_dir_search_start(drive, &all, 1, 0);
    while (const uint8_t *e = vdrive_dir_search_next(drive)) {
        // Bit 7 marks a properly closed file. Bytes 3 and 4 start its data chain, and a non-zero
        // byte 21 starts a second chain, the side sectors of a REL file. An entry without the bit
        // gets type 0, and its blocks stay free.
        if (e[2] & 0x80) {
            r = vdrive_mark_chain_used(drive, e[3], e[4]);
            if (r == 0 && e[21] != 0) {
                r = vdrive_mark_chain_used(drive, e[21], e[22]);
            }
            if (r != 0) {
                return fail(r);
            }
        } else {
            drive->dir_buffer[32 * drive->entry_cursor + 2] = 0;
            if (vdrive_dir_write_current(drive) != 0) {
                return fail(25);
            }
        }
    }
    vdrive_bam_store(drive);
    return 0;
}

// Writes an empty directory block and a new BAM, then validates. In "N0:GAMES,A1" the text after
// the colon has 8 characters with the comma at 5, which leaves an ID length of 8 - 5 - 1 = 2.
// Without a comma the ID is two blanks.
int command_new(vdrive *drive, const command_text &c)
{
    if (c.colon < 0) {
        return 30;
    }
    if (vdrive_write_protected(drive)) {
        return 26;
    }
    if (drive->image == nullptr || (drive->image->device_kind == DISK_IMAGE_DEVICE_FS &&
                                    disk_image_stream(drive->image) == nullptr)) {
        return 74;
    }
    const uint8_t *text = c.bytes + c.colon + 1;
    const int length = c.length - c.colon - 1;
    const uint8_t *comma =
        static_cast<const uint8_t *>(std::memchr(text, ',', static_cast<size_t>(length)));
    uint8_t name[16];
    int name_length;
    uint8_t id[2] = {' ', ' '};
    if (comma == nullptr) {
        name_length = std::min(length, 16);
        std::memcpy(name, text, static_cast<size_t>(name_length));
    } else {
        name_length = std::min(static_cast<int>(comma - text), 16);
        if (name_length == 0) {
            name[0] = ' ';
            name_length = 1;
        } else {
            std::memcpy(name, text, static_cast<size_t>(name_length));
        }
        const int id_length = length - static_cast<int>(comma - text) - 1;
        if (id_length > 0) {
            id[0] = comma[1];
        }
        if (id_length > 1) {
            id[1] = comma[2];
        }
    }
    uint8_t block[256] = {};
    // Link track 0 ends the directory chain at this block, and 0xFF marks the block as used up to
    // its last byte.
    block[1] = 0xFF;
    if (vdrive_write_block(drive, block, drive->dir_track, drive->dir_sector) != 0) {
        return 25;
    }
    vdrive_bam_build_empty(drive, name, name_length, id, 2);
    // The store has to precede validate, which begins by loading the BAM from the image again.
    vdrive_bam_store(drive);
    return validate(drive);
}

int command_position(vdrive *drive, const command_text &c)
{
    // Record and position are binary bytes, so a ':' among them is no separator.
    const int length = c.length;
    if (length <= 1) {
        return 70;
    }
    // Only the low four bits select the channel, so both 2 and 0x62 mean channel 2. Record bytes
    // and position that are left out default to record 1, position 1.
    const int channel = c.bytes[1] & 15;
    int lo = length >= 3 ? c.bytes[2] : 1;
    int hi = length >= 4 ? c.bytes[3] : 0;
    int pos = length >= 5 ? c.bytes[4] : 1;
    if (drive->channels[channel].kind != VDRIVE_CHANNEL_REL) {
        return 70;
    }
    return rel_file_seek(drive, &drive->channels[channel], lo, hi, pos);
}

}  // namespace

void vdrive_command_init() { command_log = log_open_channel("VDriveCommand"); }

// Never returns null: the end marker and codes missing from the table both give the fixed text.
const char *dos_error_text(int code)
{
    for (const error_row &row : error_table) {
        if (row.code == code && row.text != nullptr) {
            return row.text;
        }
        if (row.code == 255) {
            break;
        }
    }
    return "UNKNOWN ERROR NUMBER";
}

// Returns null outside 0 to 5, so the caller has to test the result.
const char *dos_file_type_name(int type)
{
    return type >= 0 && type <= 5 ? file_type_names[type] : nullptr;
}

int dos_name_has_wildcards(const uint8_t *name, int length)
{
    for (int i = 0; i < length; ++i) {
        if (name[i] == '*' || name[i] == '?') {
            return 1;
        }
    }
    return 0;
}

// Compares names padded to 16 bytes with 0xA0. '*' accepts the rest and '?' accepts one byte,
// padding included, so "A?" also matches "A". The pattern "AB" does not match "ABC", because its
// padding meets the 'C'.
int dos_name_matches(const uint8_t *pattern, const uint8_t *name)
{
    for (int i = 0; i < 16; ++i) {
        if (pattern[i] == '*') {
            return 1;
        }
        if (pattern[i] != '?' && pattern[i] != name[i]) {
            return 0;
        }
        if (pattern[i] == 0xA0) {
            return 1;
        }
    }
    return 1;
}

// Returns 16 bytes in every case: longer names are cut, and a zero or negative length gives
// padding only.
std::string dos_name_padded(const uint8_t *bytes, int length)
{
    std::string out(16, static_cast<char>(0xA0));
    const int n = std::clamp(length, 0, 16);
    if (n > 0) {
        std::memcpy(out.data(), bytes, static_cast<size_t>(n));
    }
    return out;
}

// Splits "0:DATA,S,W" into the name "DATA", type SEQ and write mode. The result fields are reset
// first, so a record can be reused. Type 0 on return means that no type was asked for. Returns 0
// or a DOS error, and a missing or empty input gives 34.
int dos_parse_name(dos_parse_record *p)
{
    p->mode = p->secondary == 1 ? 1 : 0;
    p->type = 0;
    p->record_length = 0;
    p->parsed.clear();
    p->parsed_length = 0;
    if (p->name == nullptr || p->length == 0) {
        return 34;
    }
    const uint8_t *name = p->name;
    const int length = static_cast<int>(p->length);
    const uint8_t *colon =
        static_cast<const uint8_t *>(std::memchr(name, ':', static_cast<size_t>(length)));
    int start = colon != nullptr ? static_cast<int>(colon - name) + 1 : 0;
    int end = start;
    while (end < length && name[end] != ',') {
        ++end;
    }
    if (colon == nullptr && name[0] == '$') {
        start = end;  // the listing's own name: an empty name part
    }
    p->parsed.assign(reinterpret_cast<const char *>(name) + start,
                     static_cast<size_t>(end - start));
    p->parsed_length = end - start;
    int i = end;
    while (i < length) {
        // name[i] is a ','.
        if (i + 1 >= length) {
            return 31;
        }
        const uint8_t option = name[i + 1];
        i += 2;
        switch (option) {
        case 'A':
            p->mode = 2;
            break;
        case 'R':
            p->mode = 0;
            break;
        case 'W':
            p->mode = 1;
            break;
        case 'S':
            p->type = DOS_FILE_SEQ;
            break;
        case 'P':
            p->type = DOS_FILE_PRG;
            break;
        case 'U':
            p->type = DOS_FILE_USR;
            break;
        case 'L':
            p->type = DOS_FILE_REL;
            // The record length is one binary byte after ",L,". Stepping over it at once keeps a
            // length of 44, which has the same value as ',', from being taken for the next
            // separator.
            if (i < length && name[i] == ',') {
                if (i + 1 >= length) {
                    return 51;
                }
                const int record_length = name[i + 1];
                if (record_length < 2 || record_length > 254) {
                    return 51;
                }
                p->record_length = record_length;
                i += 2;
            }
            break;
        default:
            // Unknown options are ignored, except after an 'A' option, where they are a syntax
            // error.
            if (p->mode == 2) {
                return 31;
            }
            break;
        }
        // Skip the rest of the option up to the next ','.
        while (i < length && name[i] != ',') {
            ++i;
        }
    }
    // Secondary addresses 0 and 1 are load and save, so they override any mode option in the name.
    if (p->secondary == 0) {
        p->mode = 0;
    } else if (p->secondary == 1) {
        p->mode = 1;
    }
    // A new file needs a type: "DATA,W" on secondary address 2 becomes SEQ, while a save on
    // address 1 becomes PRG.
    if (p->mode == 1 && p->type == 0) {
        p->type = p->secondary <= 1 ? DOS_FILE_PRG : DOS_FILE_SEQ;
    }
    return 0;
}

// Fills mem_read_reply, which holds 128 bytes, so counts outside 1 to 128 become 128. Addresses
// below 0x8000 read as 0, those above come from the ROM of the matching drive model, or 0x55 when
// that read fails. The address wraps from 0xFFFF to 0.
void vdrive_memory_read(vdrive *drive, unsigned int address, int count)
{
    if (count <= 0 || count > 128) {
        count = 128;
    }
    int rom_type;
    switch (drive->geometry) {
    case VDRIVE_GEOMETRY_1571:
        rom_type = 1571;
        break;
    case VDRIVE_GEOMETRY_1581:
        rom_type = 1581;
        break;
    case VDRIVE_GEOMETRY_2040:
        rom_type = 2040;
        break;
    case VDRIVE_GEOMETRY_8050:
    case VDRIVE_GEOMETRY_8250:
        rom_type = 1001;
        break;
    default:
        rom_type = 1541;
        break;
    }
    address &= 0xFFFF;
    for (int i = 0; i < count; ++i, address = (address + 1) & 0xFFFF) {
        uint8_t byte = 0;
        if (address >= 0x8000 && drive_models_read_rom_byte(rom_type, address, &byte) != 0) {
            byte = 0x55;
        }
        drive->mem_read_reply[i] = byte;
    }
    drive->mem_read_length = count;
}

// Type 1531 is a tape and has its own creator; any other type is handled as a disk image.
int image_create(const char *file_name, unsigned int type)
{
    if (type == 1531) {
        return tap_create(file_name);
    }
    return disk_image_new_file(file_name, type);
}

// Keeps the first non-zero code until a call with 0 clears it; in between, further errors change
// neither the latch nor the reply. The text goes into data, not into the buffer where an incoming
// command is collected.
void vdrive_error_set(vdrive *drive, int code, int track, int sector)
{
    if (code != 0 && drive->error_latch != 0) {
        return;
    }
    drive->error_latch = code;
    vdrive_channel &command = drive->channels[15];
    if (command.data.size() < 256) {
        command.data.assign(256, 0);
    }
    if (code == 4) {
        std::memcpy(command.data.data(), drive->mem_read_reply,
                    static_cast<size_t>(drive->mem_read_length));
        // end is the index of the last reply byte, not a count: "00, OK,00,00" plus the carriage
        // return is 13 bytes and gives 12.
        command.end = drive->mem_read_length - 1;
    } else {
        const int shown = code == 1 ? drive->deleted_files : code;
        const std::string text =
            str_format("%02d,%s,%02d,%02d\r", shown, dos_error_text(code), track, sector);
        const size_t n = std::min<size_t>(text.size(), 256);
        std::memcpy(command.data.data(), text.data(), n);
        command.end = static_cast<int>(n) - 1;
    }
    command.pos = 0;
    if (code != 0 && code != 4 && code != 73) {
        log_print_message(command_log, "ERR = %02d, %s, %02d, %02d",
                          code == 1 ? drive->deleted_files : code, dos_error_text(code), track,
                          sector);
    }
    command.access = 0;
}

// Runs one command and returns its DOS code. An empty one returns 0 and leaves the reply and the
// latch alone, more than 128 bytes give error 32, and one trailing carriage return is dropped. A
// lone carriage return therefore ends as error 31.
int vdrive_execute_command(vdrive *drive, const uint8_t *bytes, unsigned int length)
{
    if (length == 0) {
        return 0;
    }
    if (length > 128) {
        vdrive_error_set(drive, 32, 0, 0);
        return 32;
    }
    int n = static_cast<int>(length);
    if (bytes[n - 1] == '\r') {
        --n;
    }
    command_text c{bytes, n, -1, -1, n};
    for (int i = 0; i < n; ++i) {
        if (bytes[i] == ':' && c.colon < 0) {
            c.colon = i;
        }
        if (bytes[i] == '-' && c.dash < 0) {
            c.dash = i;
        }
    }
    if (c.colon >= 0) {
        c.arg_length = n - c.colon;
    }
    int result = 31;
    if (n > 0) {
        switch (bytes[0]) {
        case 'B':
            result = command_block(drive, c);
            break;
        case 'U':
            result = command_user(drive, c);
            break;
        case 'C':
            result = command_copy(drive, c);
            break;
        case 'I':
            result = command_initialize(drive);
            break;
        case 'M':
            result = command_memory(drive, c);
            break;
        case 'N':
            result = command_new(drive, c);
            break;
        case 'P':
            result = command_position(drive, c);
            break;
        case 'R':
            result = command_rename(drive, c);
            break;
        case 'S':
            result = command_scratch(drive, c);
            break;
        case 'V':
            result = validate(drive);
            break;
        default:
            break;
        }
    }
    if (result == 31) {
        const std::string text(reinterpret_cast<const char *>(bytes), static_cast<size_t>(n));
        log_print_error(command_log, "Wrong command `%s'.", text.c_str());
    }
    // A result of 0 clears a pending error here. A non-zero result does nothing when a handler has
    // already set its own reply or an older error is still latched.
    vdrive_error_set(drive, result, 0, 0);
    return result;
}
