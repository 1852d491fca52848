/*
 * Carries the serial bus calls to the sixteen channels of a drive, where the channel's kind
 * decides how each call is handled. Opening parses the name, looks it up in the directory and sets
 * the kind; sequential data then passes through a 256-byte buffer, one block at a time. Blocks of
 * a file being written are chained on the disk as they fill, while the final block count and the
 * closed mark reach the directory at the close. Command bytes are collected by writes and run by
 * the flush. Relative files are handed to the rel_file functions.
 */
#include "storage/vdrive/vdriveiec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"
#include "storage/vdrive/vdrivedir.h"
#include "storage/vdrive/vdriverel.h"

namespace {

log_channel iec_log = LOG_DEFAULT;

// Assigning a fresh channel resets all fields, so anything still needed from the old one has to be
// read first.
void free_channel(vdrive_channel &c) { c = vdrive_channel{}; }

// Writes the channel's 32-byte slot (30 bytes from byte 2) into its
// directory block; 0 or the failing access's result.
int write_slot(vdrive *drive, const vdrive_channel &c)
{
    uint8_t block[256];
    int r = vdrive_read_block(drive, block, c.dir_track, c.dir_sector);
    if (r != 0) {
        return r;
    }
    // Bytes 0 and 1 are left alone because in slot 0 they are the link to the next directory
    // block. Reading the block afresh keeps the other seven slots as they are on the disk.
    std::memcpy(block + 32 * c.entry_index + 2, c.entry.data() + 2, 30);
    return vdrive_write_block(drive, block, c.dir_track, c.dir_sector);
}

// Has to run before another search, which moves the position copied here. write_slot relies on it
// up to the close.
void remember_slot(const vdrive *drive, vdrive_channel &c)
{
    c.dir_track = static_cast<uint8_t>(drive->search_track);
    c.dir_sector = static_cast<uint8_t>(drive->search_sector);
    c.entry_index = static_cast<uint8_t>(drive->entry_cursor);
}

// On failure the channel is freed and the bus status 2 returned, so the opener can pass the result
// straight on.
int read_first_block(vdrive *drive, vdrive_channel &c, int track, int sector)
{
    c.data.assign(256, 0);
    if (vdrive_read_block(drive, c.data.data(), track, sector) != 0) {
        free_channel(c);
        return 2;
    }
    vdrive_last_block_set(track, sector, c.data.data());
    return 0;
}

int sequential_read(vdrive *drive, vdrive_channel &c, uint8_t *byte)
{
    if (c.access != VDRIVE_ACCESS_READ) {
        return 2;
    }
    // A nonzero link means that data fills bytes 2 to 255, so position 256 asks for the next
    // block. Loading waits until a byte of it is wanted.
    if (c.data[0] != 0 && c.pos > 255) {
        const int track = c.data[0], sector = c.data[1];
        if (vdrive_read_block(drive, c.data.data(), track, sector) != 0) {
            *byte = 199;
            return SERIAL_EOF;
        }
        vdrive_last_block_set(track, sector, c.data.data());
        c.pos = 2;
    }
    // In the last block byte 1 is the index of the last data byte. With 0 and 5 in the link, bytes
    // 2 to 5 are read and the one at 5 comes with SERIAL_EOF; further reads give 199 and
    // SERIAL_EOF again.
    if (c.data[0] == 0 && c.pos > c.data[1]) {
        *byte = 199;
        return SERIAL_EOF;
    }
    *byte = c.data[static_cast<size_t>(c.pos)];
    const bool last = c.data[0] == 0 && c.pos == c.data[1];
    c.pos++;
    return last ? SERIAL_EOF : 0;
}

// DISK FULL while writing a new file or an "@" replacement scratches what
// was written so far, as the drive's own DOS does: the blocks go back to
// the BAM and a new file's directory slot is freed, so neither an entry
// without blocks nor a cut-off file stays behind. A replaced file keeps
// its old chain. The blocks before the current one are linked on the disk;
// the current one is allocated but not yet written.
void release_unfinished_file(vdrive *drive, vdrive_channel &c)
{
    // From here on vdrive_write_channel refuses data, and sequential_close frees the channel with
    // a failure status instead of writing it out.
    c.released = true;
    if (c.track != 0) {
        // A replacement's new chain starts in bytes 28 and 29, as bytes 3 and 4 still hold the old
        // one.
        const int at = c.replace ? 28 : 3;
        int track = c.entry[at], sector = c.entry[at + 1];
        std::vector<int> visited;
        uint8_t block[256];
        // The walk stops at the current block, whose link on the disk is not yet this file's; it
        // is freed after the loop. The visited list ends a chain that loops.
        while (track != 0 && !(track == c.track && sector == c.sector) &&
               std::find(visited.begin(), visited.end(), track * 256 + sector) == visited.end()) {
            visited.push_back(track * 256 + sector);
            vdrive_mark_block_free(drive->geometry, drive->bam, track, sector);
            if (vdrive_read_block(drive, block, track, sector) != 0) {
                break;
            }
            track = block[0];
            sector = block[1];
        }
        vdrive_mark_block_free(drive->geometry, drive->bam, c.track, c.sector);
    }
    if (!c.replace) {
        c.entry[2] = DOS_FILE_DEL;
        write_slot(drive, c);
    }
    vdrive_bam_store(drive);
}

// DISK FULL: an appended file keeps what it had, anything else is released.
int disk_full(vdrive *drive, vdrive_channel &c)
{
    vdrive_error_set(drive, 72, 0, 0);
    if (c.access != VDRIVE_ACCESS_APPEND) {
        release_unfinished_file(drive, c);
    }
    return -1;
}

int sequential_close(vdrive *drive, vdrive_channel &c)
{
    if (c.access == VDRIVE_ACCESS_READ) {
        free_channel(c);
        return 0;
    }
    if (c.released) {
        free_channel(c);
        return 2;
    }
    if (vdrive_write_protected(drive)) {
        vdrive_error_set(drive, 26, 0, 0);
        free_channel(c);
        return 2;
    }
    // The position is one past the last byte written: three bytes give 5 and a last index of 4. An
    // empty file still gets a block, since position 2 gives index 1, which reads as the end of the
    // file at once.
    if (vdrive_flush_block(drive, &c, c.pos) < 0) {
        free_channel(c);
        return 2;
    }
    // Bit 7 marks the file as properly closed.
    c.entry[2] |= 0x80;
    int old_track = 0, old_sector = 0;
    if (c.replace) {
        old_track = c.entry[3];
        old_sector = c.entry[4];
        c.entry[3] = c.entry[28];
        c.entry[4] = c.entry[29];
        c.entry[28] = 0;
        c.entry[29] = 0;
    }
    // The entry goes to the disk before the old chain is freed, so the slot already points at the
    // new chain when the old blocks are given up. The BAM is stored last, with both the new and
    // the freed blocks.
    write_slot(drive, c);
    if (c.replace) {
        vdrive_dir_release_chain(drive, old_track, old_sector);
    }
    vdrive_bam_store(drive);
    free_channel(c);
    return 0;
}

}  // namespace

void vdrive_channels_init() { iec_log = log_open_channel("VDriveIEC"); }

int vdrive_attach_to_bus(unsigned int unit, const char *name)
{
    return serial_device_register(unit, name, vdrive_read_channel, vdrive_write_channel,
                                  vdrive_open_channel, vdrive_close_channel, vdrive_flush_channel,
                                  vdrive_listen_channel);
}

int vdrive_open_channel(vdrive *drive, const uint8_t *name, unsigned int length,
                        unsigned int secondary)
{
    vdrive_channel &c = drive->channels[secondary & 15];
    const bool empty = name == nullptr || length == 0;
    if (empty && c.kind != VDRIVE_CHANNEL_COMMAND) {
        return SERIAL_DEVICE_NOT_PRESENT;
    }
    // A name sent to the command channel is a command. Its bytes are stored as if written and run
    // later by vdrive_flush_channel; an empty name changes nothing and gives 0.
    if (c.kind == VDRIVE_CHANNEL_COMMAND) {
        int status = 0;
        for (unsigned int i = 0; i < length; ++i) {
            status = vdrive_write_channel(drive, name[i], secondary);
        }
        if (length > 0) {
            c.access = 1;
        }
        return status;
    }
    // Without a disk, a "#" buffer can still be opened, because it needs no block from the image.
    if (drive->image == nullptr && (secondary & 15) != 15 && name[0] != '#') {
        vdrive_error_set(drive, 74, 18, 0);
        log_print_message(iec_log, "Drive not ready.");
        return 2;
    }
    vdrive_error_set(drive, 0, 0, 0);
    // A channel in use has to be closed before it can be opened again; its present file is left as
    // it is.
    if (c.kind != VDRIVE_CHANNEL_FREE) {
        vdrive_error_set(drive, 70, 0, 0);
        return 2;
    }
    dos_parse_record p;
    p.name = name;
    p.length = length;
    p.secondary = secondary;
    if (dos_parse_name(&p) != 0) {
        return 2;
    }
    // A directory entry holds 16 name bytes, so a longer name is cut before it is searched for or
    // stored.
    if (p.parsed_length > 16) {
        p.parsed.resize(16);
        p.parsed_length = 16;
    }
    const auto *parsed = reinterpret_cast<const uint8_t *>(p.parsed.data());

    if (name[0] == '#') {
        c.kind = VDRIVE_CHANNEL_BUFFER;
        c.data.assign(256, 0);
        // Reading starts at byte 1, and the end is one past the last byte.
        c.pos = 1;
        c.end = 256;
        return 0;
    }
    c.replace = 0;
    if (name[0] == '$') {
        // Secondary 0 gets the listing built in memory. Any other channel reads the raw blocks as
        // a sequential file, from sector 0 of the directory track.
        if ((secondary & 15) == 0) {
            c.kind = VDRIVE_CHANNEL_DIRECTORY;
            c.data.assign(VDRIVE_LISTING_SIZE, 0);
            const int n = vdrive_build_directory_listing(drive, parsed, p.parsed_length, p.type,
                                                         c.data.data());
            if (n < 0) {
                free_channel(c);
                vdrive_error_set(drive, 62, 0, 0);
                return 2;
            }
            c.end = n;
            c.pos = 0;
            return 0;
        }
        c.kind = VDRIVE_CHANNEL_SEQUENTIAL;
        c.access = VDRIVE_ACCESS_READ;
        c.pos = 2;
        return read_first_block(drive, c, drive->dir_track, 0);
    }

    // For writing, the type is left out of the search, so an existing file of the same name but
    // another type is found too and no second entry is made.
    const bool match_type = p.mode == VDRIVE_ACCESS_READ || p.mode == VDRIVE_ACCESS_APPEND;
    vdrive_dir_search_start(drive, parsed, p.parsed_length, match_type ? p.type : 0);
    const uint8_t *found = nullptr;
    while ((found = vdrive_dir_search_next(drive)) != nullptr) {
        // A type byte such as $80 is not a free slot, yet its type bits are 0; such entries match
        // the search and are passed over here.
        if ((found[2] & 7) != DOS_FILE_DEL) {
            break;
        }
    }
    if (found != nullptr) {
        std::memcpy(c.entry.data(), found, 32);
        c.has_entry = true;
        remember_slot(drive, c);
    } else {
        c.has_entry = false;
    }
    c.access = p.mode;

    // An existing relative file is opened as one even if the name did not ask for it. A record
    // length of 0 means none was given and takes the file's from byte 23; a different one gives
    // error 50.
    if (p.type == DOS_FILE_REL || (found != nullptr && (found[2] & 7) == DOS_FILE_REL)) {
        if (found != nullptr && p.record_length != 0 && p.record_length != found[23]) {
            free_channel(c);
            vdrive_error_set(drive, 50, 0, 0);
            return 2;
        }
        if (found != nullptr) {
            p.record_length = found[23];
        }
        return rel_file_open(drive, &c, &p, name, length);
    }
    if (p.mode == VDRIVE_ACCESS_READ) {
        if (found == nullptr) {
            free_channel(c);
            vdrive_error_set(drive, 62, 0, 0);
            return 2;
        }
        c.kind = VDRIVE_CHANNEL_SEQUENTIAL;
        c.pos = 2;
        return read_first_block(drive, c, found[3], found[4]);
    }
    return vdrive_open_write_file(drive, &c, &p, name, length);
}

// Relies on the opener: c.access holds the mode, and with has_entry set, c.entry and the slot
// position describe the existing file. A missing file is created, even for append. An existing one
// is replaced with "@" or extended in append mode; otherwise error 63 results.
int vdrive_open_write_file(vdrive *drive, vdrive_channel *channel, const dos_parse_record *parse,
                           const uint8_t *name, unsigned int length)
{
    vdrive_channel &c = *channel;
    if (vdrive_write_protected(drive)) {
        free_channel(c);
        vdrive_error_set(drive, 26, 0, 0);
        return 2;
    }
    c.replace = 0;
    const int mode = c.access;
    if (!c.has_entry) {
        vdrive_dir_new_entry(&c, reinterpret_cast<const uint8_t *>(parse->parsed.data()),
                             parse->parsed_length, parse->type);
        c.access = mode;
        // Length -1 looks for a free slot and may add a directory block. NULL is reported as a
        // full disk.
        vdrive_dir_search_start(drive, nullptr, -1, 0);
        if (vdrive_dir_search_next(drive) == nullptr) {
            free_channel(c);
            vdrive_error_set(drive, 72, 0, 0);
            return 2;
        }
        remember_slot(drive, c);
        // Track 0 means that no block is allocated yet; vdrive_flush_block gets the first one when
        // it has something to write.
        c.track = 0;
        c.sector = 0;
    } else if (length > 0 && name[0] == '@' && mode != VDRIVE_ACCESS_APPEND) {
        c.data.assign(256, 0);
        c.kind = VDRIVE_CHANNEL_SEQUENTIAL;
        c.pos = 2;
        // Bytes 3 and 4 keep the old chain, so that sequential_close can free it once the new data
        // is on the disk.
        c.replace = 1;
        c.track = 0;
        c.sector = 0;
    } else if (mode != VDRIVE_ACCESS_APPEND) {
        free_channel(c);
        vdrive_error_set(drive, 63, 0, 0);
        return 2;
    } else {
        c.data.assign(256, 0);
        c.kind = VDRIVE_CHANNEL_SEQUENTIAL;
        // The file counts as unclosed until sequential_close sets the bit again.
        c.entry[2] &= 0x7F;
        c.entry[30] = 0;
        c.entry[31] = 0;
        c.pos = 2;
        c.track = 0;
        c.sector = 0;
        int track = c.entry[3], sector = c.entry[4];
        // Blocks before the last: closing the channel counts the last one.
        int blocks = 0;
        std::vector<int> visited;
        while (track != 0) {
            // A block met twice would keep the walk going for ever, so it is treated like a failed
            // read: error 66 with its position.
            if (vdrive_read_block(drive, c.data.data(), track, sector) != 0 ||
                std::find(visited.begin(), visited.end(), track * 256 + sector) != visited.end()) {
                const int t = track, s = sector;
                free_channel(c);
                vdrive_error_set(drive, 66, t, s);
                return 2;
            }
            visited.push_back(track * 256 + sector);
            c.track = track;
            c.sector = sector;
            if (c.data[0] == 0) {
                break;
            }
            // A chain of three blocks counts 2 here, and the flush at the close makes it 3.
            ++blocks;
            track = c.data[0];
            sector = c.data[1];
        }
        if (c.track != 0) {
            // Writing goes on after the last used byte: index 100 gives position 101. Index 255
            // gives 256, so the next byte first flushes the block. The minimum of 2 keeps data out
            // of the link bytes.
            c.pos = std::max(c.data[1] + 1, 2);
        }
        c.entry[30] = static_cast<uint8_t>(blocks & 0xFF);
        c.entry[31] = static_cast<uint8_t>(blocks >> 8);
    }
    // A replaced file's slot is not touched yet, so the old file stays in the directory until the
    // close.
    if (!c.replace) {
        write_slot(drive, c);
    }
    return 0;
}

// Writes the buffer to the channel's current block and counts it. The BAM and the entry change in
// memory here; the close stores them, or the release after a full disk.
int vdrive_flush_block(vdrive *drive, vdrive_channel *channel, int value)
{
    vdrive_channel &c = *channel;
    if (c.track == 0) {
        int t = 0, s = 0;
        if (vdrive_alloc_first_block(drive, drive->bam, &t, &s) < 0) {
            return disk_full(drive, c);
        }
        c.track = t;
        c.sector = s;
        const int at = c.replace ? 28 : 3;
        c.entry[at] = static_cast<uint8_t>(t);
        c.entry[at + 1] = static_cast<uint8_t>(s);
        // The count starts again with the new chain, which also drops the old file's count on a
        // replacement.
        c.entry[30] = 0;
        c.entry[31] = 0;
    }
    if (value == 512) {
        // The next block has to be allocated before this one is written, because its address
        // becomes this block's link. The track variable carries the current track in and the new
        // one out.
        int t = c.track, s = 0;
        if (vdrive_alloc_next_block(drive, drive->bam, &t, &s) < 0) {
            return disk_full(drive, c);
        }
        c.data[0] = static_cast<uint8_t>(t);
        c.data[1] = static_cast<uint8_t>(s);
        if (vdrive_write_block(drive, c.data.data(), c.track, c.sector) != 0) {
            vdrive_error_set(drive, 25, c.track, c.sector);
            return -1;
        }
        c.track = t;
        c.sector = s;
    } else {
        // Link track 0 marks the last block, and byte 1 then holds the index of its last data
        // byte.
        c.data[0] = 0;
        c.data[1] = static_cast<uint8_t>(value - 1);
        if (vdrive_write_block(drive, c.data.data(), c.track, c.sector) != 0) {
            vdrive_error_set(drive, 25, c.track, c.sector);
            return -1;
        }
    }
    // Stored low byte first: 255 blocks and one more give 256, bytes 0 and 1.
    const int count = (c.entry[30] | (c.entry[31] << 8)) + 1;
    c.entry[30] = static_cast<uint8_t>(count & 0xFF);
    c.entry[31] = static_cast<uint8_t>(count >> 8);
    return 0;
}

int vdrive_read_channel(vdrive *drive, uint8_t *byte, unsigned int secondary)
{
    vdrive_channel &c = drive->channels[secondary & 15];
    switch (c.kind) {
    case VDRIVE_CHANNEL_FREE:
        vdrive_error_set(drive, 61, 0, 0);
        return 2;
    case VDRIVE_CHANNEL_DIRECTORY:
        // The end is one past the last byte here, so the final byte itself comes with SERIAL_EOF.
        if (c.pos < c.end) {
            *byte = c.data[static_cast<size_t>(c.pos++)];
            return c.pos == c.end ? SERIAL_EOF : 0;
        }
        *byte = 199;
        return SERIAL_EOF;
    case VDRIVE_CHANNEL_SEQUENTIAL:
        return sequential_read(drive, c, byte);
    case VDRIVE_CHANNEL_BUFFER: {
        // Reading wraps to byte 1, while vdrive_write_channel wraps to byte 0.
        if (c.pos > 255) {
            c.pos = 1;
        }
        *byte = c.data[static_cast<size_t>(c.pos++)];
        if (c.pos >= c.end) {
            c.pos = 1;
            return SERIAL_EOF;
        }
        return 0;
    }
    case VDRIVE_CHANNEL_REL:
        return rel_file_get(drive, &c, byte);
    case VDRIVE_CHANNEL_COMMAND: {
        // For the status message the end is the index of the last byte, not one past it. A
        // position beyond it means the message was read whole, so the status is set to 0 before
        // the next byte.
        if (c.pos > c.end) {
            vdrive_error_set(drive, 0, 0, 0);
        }
        *byte = c.data[static_cast<size_t>(std::clamp(c.pos, 0, 255))];
        const bool last = c.pos >= c.end;
        c.pos++;
        return last ? SERIAL_EOF : 0;
    }
    default:
        return 2;
    }
}

int vdrive_write_channel(vdrive *drive, uint8_t byte, unsigned int secondary)
{
    vdrive_channel &c = drive->channels[secondary & 15];
    // Commands still get through on a protected disk. Writes to a "#" buffer are refused, though
    // they would stay in memory.
    if (vdrive_write_protected(drive) && c.kind != VDRIVE_CHANNEL_COMMAND) {
        vdrive_error_set(drive, 26, 0, 0);
        return 2;
    }
    switch (c.kind) {
    case VDRIVE_CHANNEL_FREE:
        vdrive_error_set(drive, 61, 0, 0);
        return 2;
    case VDRIVE_CHANNEL_DIRECTORY:
        vdrive_error_set(drive, 60, 0, 0);
        return 2;
    case VDRIVE_CHANNEL_SEQUENTIAL:
        if (c.access == VDRIVE_ACCESS_READ || c.released) {
            return 2;
        }
        // The flush waits until a further byte needs room. A file that exactly fills a block thus
        // closes with it as its last block instead of linking to an empty one.
        if (c.pos > 255) {
            if (vdrive_flush_block(drive, &c, 512) < 0) {
                return 2;
            }
            c.pos = 2;
        }
        c.data[static_cast<size_t>(c.pos++)] = byte;
        return 0;
    case VDRIVE_CHANNEL_BUFFER:
        if (c.pos > 255) {
            c.pos = 0;
        }
        c.data[static_cast<size_t>(c.pos++)] = byte;
        if (c.pos >= c.end) {
            c.pos = 0;
        }
        return 0;
    case VDRIVE_CHANNEL_REL:
        return rel_file_put(drive, &c, byte);
    case VDRIVE_CHANNEL_COMMAND:
        // Access 0 marks the start of a new command, so its first byte goes to position 0. Later
        // bytes are added behind it up to 256; any more are refused with 2.
        if (c.access == 0) {
            c.pos = 0;
            c.access = 1;
        }
        if (c.pos >= 256) {
            return 2;
        }
        if (c.command.size() != 256) {
            c.command.assign(256, 0);
        }
        c.command[static_cast<size_t>(c.pos++)] = byte;
        return 0;
    default:
        return 2;
    }
}

int vdrive_close_channel(vdrive *drive, unsigned int secondary)
{
    vdrive_channel &c = drive->channels[secondary & 15];
    switch (c.kind) {
    case VDRIVE_CHANNEL_FREE:
        return 0;
    case VDRIVE_CHANNEL_DIRECTORY:
    case VDRIVE_CHANNEL_BUFFER:
        free_channel(c);
        return 0;
    case VDRIVE_CHANNEL_SEQUENTIAL:
        return sequential_close(drive, c);
    case VDRIVE_CHANNEL_REL:
        rel_file_close(drive, &c);
        return 0;
    case VDRIVE_CHANNEL_COMMAND:
        // The command channel stays open: closing it clears the status but keeps its kind, so
        // commands can follow without another open.
        vdrive_error_set(drive, 0, 0, 0);
        return 0;
    default:
        log_print_error(iec_log, "Fatal: unknown floppy-close-mode: %i.", c.kind);
        return 0;
    }
}

void vdrive_flush_channel(vdrive *drive, unsigned int secondary)
{
    vdrive_channel &c = drive->channels[secondary & 15];
    // A command runs if bytes were written to the channel; flushes of other channels end here.
    if (c.kind != VDRIVE_CHANNEL_COMMAND || c.access != 1 || c.end == 0) {
        return;
    }
    if (c.command.size() != 256) {
        return;
    }
    // The bytes are copied so that the command runs on a buffer of its own, whatever it does to
    // the channel. The clamp keeps the range within the 256 bytes.
    const std::vector<uint8_t> command(c.command.begin(),
                                       c.command.begin() + std::clamp(c.pos, 0, 256));
    vdrive_execute_command(drive, command.data(), static_cast<unsigned int>(command.size()));
    c.pos = 0;
}

void vdrive_listen_channel(vdrive *drive, unsigned int secondary)
{
    vdrive_channel &c = drive->channels[secondary & 15];
    // Relative files may have to move to another record when the drive is told to listen; the
    // other kinds keep their position.
    if (c.kind == VDRIVE_CHANNEL_REL) {
        rel_file_next_record_on_listen(drive, &c);
    }
}
