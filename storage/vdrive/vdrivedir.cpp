/*
 * Walks the chain of directory blocks, eight 32-byte slots each, to match, add, delete or list
 * files. A search keeps its state in the drive: vdrive_dir_search_start sets the pattern and loads
 * the first block, and repeated calls of vdrive_dir_search_next move the cursor through
 * dir_buffer. Writing or deleting the current slot depends on that state, so it has to happen
 * before another search starts. A search with a negative length looks for a free slot instead and
 * may lengthen the chain.
 */
#include "storage/vdrive/vdrivedir.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "storage/diskimage/diskimage.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"

namespace {

log_channel dir_log = LOG_DEFAULT;
uint8_t found_entry[32];

// Lies outside slots 0 to 7, so vdrive_dir_delete_current does nothing after a search that failed
// to start.
constexpr int BLOCK_ENDED = -1;

// Sectors stay below 256, so different blocks get different keys: 18/1 gives 18 * 256 + 1 = 4609.
int block_key(int track, int sector) { return track * 256 + sector; }

// Reads a directory block into the search buffer unless the chain has
// already visited it; false ends the search.
bool enter_block(vdrive *drive, int track, int sector)
{
    const int key = block_key(track, sector);
    if (std::find(drive->search_visited.begin(), drive->search_visited.end(), key) !=
        drive->search_visited.end()) {
        log_print_warning(dir_log, "Directory chain loops back to %i/%i.", track, sector);
        return false;
    }
    if (vdrive_read_block(drive, drive->dir_buffer, track, sector) != 0) {
        return false;
    }
    // Recorded after a good read, because search_track and search_sector must name the block that
    // dir_buffer holds: writes of the current slot go there.
    drive->search_visited.push_back(key);
    drive->search_track = track;
    drive->search_sector = sector;
    return true;
}

bool entry_matches(const vdrive *drive, const uint8_t *e)
{
    // A negative length asks for a free slot, one with a zero type byte; pattern and type play no
    // part.
    if (drive->search_length < 0) {
        return e[2] == 0;
    }
    if (e[2] == 0) {
        return false;
    }
    // Bits 0-2 hold the type, so a closed $82 and an unclosed $02 both match type 2. A search type
    // of 0 accepts any.
    if (drive->search_type != 0 && (e[2] & 7) != drive->search_type) {
        return false;
    }
    return dos_name_matches(drive->search_pattern, e + 5) != 0;
}

// Grows the directory by one block after its last one; the new block's
// first slot, or NULL when no sector is free.
uint8_t *grow_directory(vdrive *drive)
{
    // A range of sectors on one track that the directory may use. The 1571 has a second range,
    // tried when the first has no free sector.
    struct span {
        int track, first, last;
    };
    span spans[2] = {};
    int count = 1;
    switch (drive->geometry) {
    case VDRIVE_GEOMETRY_1541:
    case VDRIVE_GEOMETRY_2040:
        spans[0] = {18, 1, 18};
        break;
    case VDRIVE_GEOMETRY_1571:
        spans[0] = {18, 1, 18};
        spans[1] = {53, 0, 18};
        count = 2;
        break;
    case VDRIVE_GEOMETRY_1581:
        spans[0] = {40, 3, 39};
        break;
    case VDRIVE_GEOMETRY_8050:
    case VDRIVE_GEOMETRY_8250:
        spans[0] = {39, 1, 28};
        break;
    default:
        log_print_error(dir_log, "Unknown disk type %i.  Cannot find directory slot.",
                        drive->geometry);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        for (int s = spans[i].first; s <= spans[i].last; ++s) {
            // A false result means the sector is taken. On success the BAM has changed in memory;
            // it is not stored here.
            if (!vdrive_mark_block_used(drive->geometry, drive->bam, spans[i].track, s)) {
                continue;
            }
            // dir_buffer still holds the old last block. Its link is set and it is written back
            // before the buffer and the position move on to the new block; in the other order the
            // link would be lost.
            drive->dir_buffer[0] = static_cast<uint8_t>(spans[i].track);
            drive->dir_buffer[1] = static_cast<uint8_t>(s);
            vdrive_write_block(drive, drive->dir_buffer, drive->search_track, drive->search_sector);
            // Link track 0 ends the chain here, and the zero type bytes make all eight slots free.
            std::memset(drive->dir_buffer, 0, 256);
            drive->dir_buffer[1] = 0xFF;
            // On the disk at once, so that writing the new slot finds the block.
            vdrive_write_block(drive, drive->dir_buffer, spans[i].track, s);
            drive->search_visited.push_back(block_key(spans[i].track, s));
            drive->search_track = spans[i].track;
            drive->search_sector = s;
            drive->entry_cursor = 0;
            std::memcpy(found_entry, drive->dir_buffer, 32);
            return found_entry;
        }
    }
    return nullptr;
}

// Frees a chain in the BAM in memory; the caller has to store it. A start track of 0 is an empty
// chain. Each block is marked free before its link is followed, so a looping chain stops at the
// first block it has already freed.
void release_chain(vdrive *drive, int track, int sector)
{
    uint8_t buffer[256];
    while (track != 0) {
        if (drive->image == nullptr ||
            disk_image_block_of(drive->image, static_cast<unsigned int>(track),
                                static_cast<unsigned int>(sector)) < 0) {
            return;
        }
        if (vdrive_block_is_free(drive->geometry, drive->bam, track, sector)) {
            return;
        }
        vdrive_mark_block_free(drive->geometry, drive->bam, track, sector);
        if (vdrive_read_block(drive, buffer, track, sector) != 0) {
            return;
        }
        track = buffer[0];
        sector = buffer[1];
    }
}

void put_blank_name(uint8_t *out, const uint8_t *name)
{
    for (int i = 0; i < 16; ++i) {
        out[i] = name[i] == 0xA0 ? ' ' : name[i];
    }
}

}  // namespace

void vdrive_directory_log_init() { dir_log = log_open_channel("VDriveDIR"); }

int vdrive_dir_search_start(vdrive *drive, const uint8_t *name, int length, int type)
{
    // Above 0 the length belongs to a name or pattern, and 0 stands for "*". Below 0 the old
    // pattern stays, since a search for free slots does not use it.
    if (length > 0) {
        const std::string padded = dos_name_padded(name, length);
        std::memcpy(drive->search_pattern, padded.data(), 16);
    } else if (length == 0) {
        const uint8_t all = '*';
        const std::string padded = dos_name_padded(&all, 1);
        std::memcpy(drive->search_pattern, padded.data(), 16);
    }
    drive->search_length = length;
    drive->search_type = type;
    // One before the first slot, since vdrive_dir_search_next increments before it looks.
    drive->entry_cursor = -1;
    drive->search_visited.clear();
    drive->search_track = drive->dir_track;
    drive->search_sector = drive->dir_sector;
    const int key = block_key(drive->dir_track, drive->dir_sector);
    const int r = vdrive_read_block(drive, drive->dir_buffer, drive->dir_track, drive->dir_sector);
    if (r != 0) {
        drive->entry_cursor = BLOCK_ENDED;
        // Track 0 makes vdrive_dir_search_next return NULL at once.
        drive->search_track = 0;
        return r;
    }
    drive->search_visited.push_back(key);
    return 0;
}

uint8_t *vdrive_dir_search_next(vdrive *drive)
{
    if (drive->search_track == 0) {
        return nullptr;
    }
    for (;;) {
        drive->entry_cursor++;
        // Past slot 7 the link in bytes 0 and 1 leads on; track 0 there is the end of the chain.
        if (drive->entry_cursor > 7) {
            if (drive->dir_buffer[0] == 0) {
                if (drive->search_length < 0) {
                    return grow_directory(drive);
                }
                break;
            }
            if (!enter_block(drive, drive->dir_buffer[0], drive->dir_buffer[1])) {
                break;
            }
            drive->entry_cursor = 0;
        }
        const uint8_t *e = drive->dir_buffer + 32 * drive->entry_cursor;
        if (entry_matches(drive, e)) {
            std::memcpy(found_entry, e, 32);
            return found_entry;
        }
    }
    // Ended: a further call finds nothing.
    drive->search_track = 0;
    return nullptr;
}

// Prepares the entry in the channel and leaves the disk alone; the caller must still find a slot
// and write it. Data starts at byte 2, after the two link bytes.
void vdrive_dir_new_entry(vdrive_channel *channel, const uint8_t *name, int length, int type)
{
    channel->entry.fill(0);
    const std::string padded = dos_name_padded(name, length);
    std::memcpy(channel->entry.data() + 5, padded.data(), 16);
    channel->entry[2] = static_cast<uint8_t>(type);
    channel->has_entry = true;
    channel->data.assign(256, 0);
    channel->kind = VDRIVE_CHANNEL_SEQUENTIAL;
    channel->pos = 2;
}

int vdrive_dir_write_current(vdrive *drive)
{
    return vdrive_write_block(drive, drive->dir_buffer, drive->search_track, drive->search_sector);
}

void vdrive_dir_delete_current(vdrive *drive)
{
    if (drive->entry_cursor < 0 || drive->entry_cursor > 7) {
        return;
    }
    // Points into dir_buffer, not at the returned copy, so clearing the type byte reaches the disk
    // with the block write. release_chain reads into a buffer of its own and leaves this block
    // intact.
    uint8_t *e = drive->dir_buffer + 32 * drive->entry_cursor;
    release_chain(drive, e[3], e[4]);
    // Bytes 21 and 22 start the side-sector chain of a relative file.
    release_chain(drive, e[21], e[22]);
    vdrive_bam_store(drive);
    e[2] = 0;
    vdrive_dir_write_current(drive);
}

void vdrive_dir_delete_entry(vdrive *drive, const uint8_t *entry)
{
    // The name ends at the first $A0 or after 16 bytes. Searching for it again puts the cursor on
    // its slot, which vdrive_dir_delete_current needs.
    int length = 0;
    while (length < 16 && entry[5 + length] != 0xA0) {
        ++length;
    }
    uint8_t name[16];
    std::memcpy(name, entry + 5, 16);
    vdrive_dir_search_start(drive, name, length, entry[2] & 7);
    if (vdrive_dir_search_next(drive) == nullptr) {
        return;
    }
    vdrive_dir_delete_current(drive);
}

void vdrive_dir_release_chain(vdrive *drive, int track, int sector)
{
    release_chain(drive, track, sector);
}

int vdrive_build_directory_listing(vdrive *drive, const uint8_t *pattern, int length, int type,
                                   uint8_t *output)
{
    // "$:A*" is reduced to "A*"; if nothing is left, every file is listed.
    if (length > 0 && pattern[0] == '$') {
        ++pattern;
        --length;
    }
    if (length > 0 && pattern[0] == ':') {
        ++pattern;
        --length;
    }
    static const uint8_t all = '*';
    if (length <= 0) {
        pattern = &all;
        length = 1;
    }
    uint8_t *p = output;
    const uint8_t head[8] = {0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12, 0x22};
    std::memcpy(p, head, 8);
    put_blank_name(p + 8, drive->bam + drive->name_offset);
    p[24] = 0x22;
    p[25] = 0x20;
    for (int i = 0; i < 5; ++i) {
        const uint8_t c = drive->bam[drive->id_offset + i];
        p[26 + i] = c == 0xA0 ? ' ' : c;
    }
    p[31] = 0;
    p += 32;

    uint8_t name[16];
    const int name_length = std::min(length, 16);
    std::memcpy(name, pattern, static_cast<size_t>(name_length));
    vdrive_dir_search_start(drive, name, name_length, type);
    while (const uint8_t *e = vdrive_dir_search_next(drive)) {
        // Room must remain for this line and the closing one, 64 bytes together.
        if (p - output > VDRIVE_LISTING_SIZE - 65) {
            log_print_error(dir_log, "Directory too long: giving up.");
            return -1;
        }
        if (e[2] == 0) {
            continue;
        }
        uint8_t *line = p;
        std::memset(line, ' ', 31);
        line[31] = 0;
        line[0] = 0x01;
        line[1] = 0x01;
        line[2] = e[30];
        line[3] = e[31];
        const int blocks = e[30] | (e[31] << 8);
        // The opening quote moves left as the count gets longer, so names line up once the number
        // is printed: it lands at 7 for 5 blocks, at 6 for 42 and at 5 for 123.
        int q = 4;
        if (blocks <= 9) {
            ++q;
        }
        if (blocks <= 99) {
            ++q;
        }
        ++q;
        line[q] = 0x22;
        put_blank_name(line + q + 1, e + 5);
        int n = 0;
        while (n < 16 && e[5 + n] != 0xA0) {
            ++n;
        }
        // The closing quote follows the name directly, over a blank if the name is short, while
        // the type stays in a fixed column.
        line[q + 1 + n] = 0x22;
        // Bit 7 is set on a properly closed file, so "*" marks one left open; bit 6 marks a locked
        // file.
        line[q + 18] = (e[2] & 0x80) ? ' ' : '*';
        const char *type_name = dos_file_type_name(e[2] & 7);
        std::memcpy(line + q + 19, type_name != nullptr ? type_name : "???", 3);
        line[q + 22] = (e[2] & 0x40) ? '<' : ' ';
        p += 32;
    }
    const int free_blocks = vdrive_blocks_free(drive);
    p[0] = 0x01;
    p[1] = 0x01;
    // Low byte first: 664 free blocks give $98 and $02.
    p[2] = static_cast<uint8_t>(free_blocks & 0xFF);
    p[3] = static_cast<uint8_t>(free_blocks >> 8);
    std::memcpy(p + 4, "BLOCKS FREE.", 12);
    std::memset(p + 16, ' ', 13);
    p[29] = 0;
    p[30] = 0;
    p[31] = 0;
    p += 32;
    return static_cast<int>(p - output);
}
