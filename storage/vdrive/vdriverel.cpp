/*
 * Reads, writes and grows files of fixed-length records on a disk image. Opening loads the side
 * sectors into the channel, and a seek uses them to turn a record number into a data block and an
 * index in it. Two buffers hold the current block and a neighbour, so a record may cross a block
 * boundary. Get and put move on byte by byte, and a put to a record past the end first extends the
 * file. The record indices count from the start of the current buffer, so they must change
 * together with it.
 */
#include "storage/vdrive/vdriverel.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"
#include "storage/vdrive/vdrivedir.h"

namespace {

log_channel rel_log = LOG_DEFAULT;

constexpr int SIDE_ENTRIES = 120;
constexpr int GROUP_SIDE_SECTORS = 6;
constexpr int SUPER_GROUPS = 126;

bool has_super(const vdrive *drive)
{
    return drive->geometry == VDRIVE_GEOMETRY_1581 || drive->geometry == VDRIVE_GEOMETRY_8250;
}

// Limit that add_block() compares with total_blocks(), so side sectors use it up along with the
// data blocks.
int max_blocks(const vdrive *drive)
{
    switch (drive->geometry) {
    case VDRIVE_GEOMETRY_1581:
        return 3026;
    case VDRIVE_GEOMETRY_8050:
        return 726;
    case VDRIVE_GEOMETRY_8250:
        return 4126;
    default:
        return 706;
    }
}

int channel_number(const vdrive *drive, const vdrive_channel *c)
{
    return static_cast<int>(c - drive->channels);
}

// Byte 1 of the last side sector is the index of its last used byte and the block pointers start
// at 16, so 15 means none, 17 one and 255 a full 120. Earlier side sectors count as full without a
// look at their byte 1, which belongs to the link.
int data_block_count(const vdrive_channel &c)
{
    const size_t n = c.side_sectors.size();
    if (n == 0) {
        return 0;
    }
    const int last = (c.side_sectors.back()[1] - 15) / 2;
    return static_cast<int>(SIDE_ENTRIES * (n - 1)) + std::max(last, 0);
}

int total_blocks(const vdrive *drive, const vdrive_channel &c)
{
    return data_block_count(c) + static_cast<int>(c.side_sectors.size()) +
           (has_super(drive) && c.super_track != 0 ? 1 : 0);
}

// Where data block k of the file lives; false past the listed blocks.
bool data_block_location(const vdrive_channel &c, int k, int *track, int *sector)
{
    if (k < 0 || k >= data_block_count(c)) {
        return false;
    }
    // Block 130 is entry 10 of the second side sector: 130 / 120 = 1, and its pointer sits at 16 +
    // 2 * 10 = 36.
    const vdrive_block &ss = c.side_sectors[static_cast<size_t>(k / SIDE_ENTRIES)];
    const int at = 16 + 2 * (k % SIDE_ENTRIES);
    *track = ss[static_cast<size_t>(at)];
    *sector = ss[static_cast<size_t>(at + 1)];
    return *track != 0;
}

int write_data_if_changed(vdrive *drive, vdrive_channel &c)
{
    if (!(c.rel_flags & VDRIVE_REL_DATA_CHANGED) || c.data_track == 0) {
        return 0;
    }
    c.rel_flags &= ~VDRIVE_REL_DATA_CHANGED;
    return vdrive_write_block(drive, c.data.data(), c.data_track, c.data_sector);
}

// The byte at a position that may run on into the next block.
uint8_t byte_at(const vdrive_channel &c, int index)
{
    if (index < 256) {
        return c.data[static_cast<size_t>(index)];
    }
    // Index 256 is byte 2 of the next block, behind its two link bytes: 256 - 254 = 2. Without a
    // loaded next block the answer is 0, which trim_record() takes for empty space.
    const int i = index - 254;
    return c.next_track != 0 && i < 256 ? c.next_data[static_cast<size_t>(i)] : 0;
}

// Loads the block after `data` into `next_data`; false when there is none.
bool load_next(vdrive *drive, vdrive_channel &c)
{
    const int track = c.data[0], sector = c.data[1];
    if (track == 0) {
        return false;
    }
    if (c.next_track == track && c.next_sector == sector) {
        return true;
    }
    if (vdrive_read_block(drive, c.next_data.data(), track, sector) != 0) {
        log_print_error(rel_log, "Cannot read track %i sector %i.", track, sector);
        c.next_track = 0;
        return false;
    }
    c.next_track = track;
    c.next_sector = sector;
    return true;
}

// Makes the next block current and moves the record indices with it.
bool advance_block(vdrive *drive, vdrive_channel &c)
{
    // The changed flag belongs to the current buffer, so the block must go to disk before the
    // swap.
    write_data_if_changed(drive, c);
    if (!load_next(drive, c)) {
        return false;
    }
    // The block just left stays cached in the second buffer, so a seek back to it needs no read.
    // load_next() compares addresses and does not mistake it for the successor.
    std::swap(c.data, c.next_data);
    std::swap(c.data_track, c.next_track);
    std::swap(c.data_sector, c.next_sector);
    c.pos -= 254;
    c.record_end -= 254;
    c.record_next -= 254;
    return true;
}

// Drops the record's trailing zero bytes from `record_end`.
void trim_record(vdrive *drive, vdrive_channel &c, int position)
{
    if (c.record_next > 256) {
        load_next(drive, c);
    }
    const int first = c.pos;
    // With 10-byte records, a record at index 2 that holds two letters and eight zeros has
    // record_next 12; record_end starts at 11 and falls to 3. For an all-zero record it ends one
    // below pos, and rel_file_get() still delivers one byte.
    while (c.record_end >= c.pos && byte_at(c, c.record_end) == 0) {
        c.record_end--;
    }
    // A field read at an offset into an empty rest still delivers that rest,
    // but never bytes of the following record.
    if (c.record_end < c.pos && position > 1) {
        c.record_end = std::min(first - (position - 1) + 254, c.record_next - 1);
    }
}

void next_record(vdrive *drive, vdrive_channel &c, const char *from)
{
    c.pos = c.record_next;
    c.record_no++;
    // If no further block can be loaded, pos stays above 255, and the next get or put deals with
    // it through its own record check or another advance_block().
    if (c.pos > 255) {
        advance_block(drive, c);
    }
    c.record_next = c.pos + c.record_length;
    c.record_end = c.record_next - 1;
    trim_record(drive, c, 1);
    log_print_plain("Forced from %s to position %d, 0 on channel %d.\n", from, c.record_no + 1,
                    channel_number(drive, &c));
}

// Completes a partly written record with zeros through rel_file_put(), which crosses into the next
// block if necessary and clears the partial flag at the last byte. A put that fails ends the loop,
// and the flags are cleared either way.
void pad_record(vdrive *drive, vdrive_channel &c)
{
    for (int i = 0; i < 256 && (c.rel_flags & VDRIVE_REL_RECORD_PARTIAL); ++i) {
        if (rel_file_put(drive, &c, 0) != 0) {
            break;
        }
    }
    c.rel_flags &= ~(VDRIVE_REL_RECORD_PARTIAL | VDRIVE_REL_WRITTEN);
}

// New records from file offset `from` to `to` (exclusive) at `block`
// + 2 + (offset - block_start).
void fill_records(uint8_t *block, long block_start, long from, long to, int record_length)
{
    // With 100-byte records, offsets 0, 100 and 200 of the first block get 0xFF at indices 2, 102
    // and 202, and the bytes between them 0.
    for (long o = from; o < to; ++o) {
        block[2 + (o - block_start)] = o % record_length == 0 ? 0xFF : 0;
    }
}

// Fills four parallel lists in file order: side sectors, their tracks, their sectors and their
// dirty marks. A start track of 0 leaves them empty and is no error.
int load_side_sectors(vdrive *drive, vdrive_channel &c)
{
    c.side_sectors.clear();
    c.side_track.clear();
    c.side_sector.clear();
    c.side_dirty.clear();
    c.super_side.fill(0);
    c.super_track = c.super_sector = c.super_dirty = 0;
    vdrive_block block{};
    const int track = c.entry[21], sector = c.entry[22];
    if (track == 0) {
        return 0;
    }
    if (vdrive_read_block(drive, block.data(), track, sector) != 0) {
        log_print_error(rel_log, "Cannot read side sector.");
        return -1;
    }
    if (block[2] == 0xFE) {
        c.super_side = block;
        c.super_track = track;
        c.super_sector = sector;
    } else {
        // Without a super side sector on disk, one is made up in memory with a single group, so
        // the loop below serves both layouts. super_track stays 0, which keeps it from being
        // counted or written.
        c.super_side[0] = static_cast<uint8_t>(track);
        c.super_side[1] = static_cast<uint8_t>(sector);
        c.super_side[2] = 0xFE;
        c.super_side[3] = static_cast<uint8_t>(track);
        c.super_side[4] = static_cast<uint8_t>(sector);
    }
    for (int g = 0; g < SUPER_GROUPS; ++g) {
        int t = c.super_side[static_cast<size_t>(3 + 2 * g)];
        int s = c.super_side[static_cast<size_t>(4 + 2 * g)];
        if (t == 0) {
            break;
        }
        // A group holds six side sectors; the sixth's link leads to the next group.
        for (int i = 0; t != 0 && i < GROUP_SIDE_SECTORS; ++i) {
            if (vdrive_read_block(drive, block.data(), t, s) != 0) {
                log_print_error(rel_log, "Cannot read side sector.");
                return -1;
            }
            if (block[2] != i) {
                log_print_error(rel_log, "Side sector number do not match.");
                return -1;
            }
            c.side_sectors.push_back(block);
            c.side_track.push_back(static_cast<uint8_t>(t));
            c.side_sector.push_back(static_cast<uint8_t>(s));
            c.side_dirty.push_back(0);
            t = block[0];
            s = block[1];
        }
    }
    return 0;
}

int count_records(vdrive *drive, vdrive_channel &c)
{
    const size_t n_ss = c.side_sectors.size();
    if (n_ss == 0) {
        return 0;
    }
    const int n = (c.side_sectors.back()[1] - 15) / 2;
    int track = 0, sector = 0;
    if (n < 1 || !data_block_location(c, data_block_count(c) - 1, &track, &sector)) {
        return 0;
    }
    uint8_t block[256];
    if (vdrive_read_block(drive, block, track, sector) != 0) {
        log_print_error(rel_log, "Cannot read relative file data sector.");
        vdrive_error_set(drive, 66, track, sector);
        return 0;
    }
    // Byte 1 of the last block is the index of its last used byte. A single block with 201 there
    // holds 200 bytes, which is two records of 100; a remainder is dropped.
    const long bytes = 254L * (n - 1 + SIDE_ENTRIES * static_cast<long>(n_ss - 1)) + block[1] - 1;
    return static_cast<int>(bytes / c.record_length);
}

int write_slot(vdrive *drive, const vdrive_channel &c)
{
    uint8_t block[256];
    if (vdrive_read_block(drive, block, c.dir_track, c.dir_sector) != 0) {
        return -1;
    }
    // The first two bytes of the slot are left alone, since in slot 0 they are the link to the
    // next directory block.
    std::memcpy(block + 32 * c.entry_index + 2, c.entry.data() + 2, 30);
    return vdrive_write_block(drive, block, c.dir_track, c.dir_sector);
}

void new_side_sector(vdrive_channel &c, int track, int sector)
{
    vdrive_block ss{};
    ss[1] = 15;
    ss[3] = static_cast<uint8_t>(c.record_length);
    c.side_sectors.push_back(ss);
    c.side_track.push_back(static_cast<uint8_t>(track));
    c.side_sector.push_back(static_cast<uint8_t>(sector));
    c.side_dirty.push_back(1);
}

// Adds one data block (and a side sector when needed); 0 or a DOS error.
int add_block(vdrive *drive, vdrive_channel &c)
{
    // Checked before the allocations, so a file at its limit changes nothing in the block map.
    if (total_blocks(drive, c) >= max_blocks(drive)) {
        return 52;
    }
    const int blocks = data_block_count(c);
    int track = 0, sector = 0;
    if (blocks > 0) {
        int last_sector = 0;
        data_block_location(c, blocks - 1, &track, &last_sector);
        if (vdrive_alloc_next_block(drive, drive->bam, &track, &sector) < 0) {
            return 72;
        }
    } else if (vdrive_alloc_first_block(drive, drive->bam, &track, &sector) < 0) {
        return 72;
    }
    const bool needs_side = blocks == 0 || blocks % SIDE_ENTRIES == 0;
    int ss_track = track, ss_sector = 0;
    if (needs_side && vdrive_alloc_next_block(drive, drive->bam, &ss_track, &ss_sector) < 0) {
        // The data block is already taken, so it is given back when the side sector finds no room.
        vdrive_mark_block_free(drive->geometry, drive->bam, track, sector);
        return 72;
    }
    const int L = c.record_length;
    const long old_bytes = 254L * blocks;
    if (blocks > 0) {
        // The last block gets the rest of its space filled with new records
        // and a link to the new one.
        write_data_if_changed(drive, c);
        int last_track = 0, last_sector = 0;
        data_block_location(c, blocks - 1, &last_track, &last_sector);
        uint8_t last[256];
        if (vdrive_read_block(drive, last, last_track, last_sector) != 0) {
            return 66;
        }
        // With 100-byte records the first block has 201 in byte 1: 200 bytes, two records. The
        // fill runs from offset 200 up to 254, so the third record opens with 0xFF at index 202
        // and continues in the new block.
        const long used = 254L * (blocks - 1) + last[1] - 1;
        const long start = std::max(used, static_cast<long>(c.record_count) * L);
        fill_records(last, 254L * (blocks - 1), start, old_bytes, L);
        last[0] = static_cast<uint8_t>(track);
        last[1] = static_cast<uint8_t>(sector);
        vdrive_write_block(drive, last, last_track, last_sector);
    } else {
        // The first block also completes the directory entry: bytes 3 and 4 point to the data,
        // bytes 21 and 22 to the super side sector if the format has one, else to the side sector.
        c.entry[3] = static_cast<uint8_t>(track);
        c.entry[4] = static_cast<uint8_t>(sector);
        c.super_side.fill(0);
        c.super_side[0] = static_cast<uint8_t>(ss_track);
        c.super_side[1] = static_cast<uint8_t>(ss_sector);
        c.super_side[2] = 0xFE;
        c.super_side[3] = static_cast<uint8_t>(ss_track);
        c.super_side[4] = static_cast<uint8_t>(ss_sector);
        int at_track = ss_track, at_sector = ss_sector;
        if (has_super(drive)) {
            int t = ss_track, s = 0;
            if (vdrive_alloc_next_block(drive, drive->bam, &t, &s) < 0) {
                vdrive_mark_block_free(drive->geometry, drive->bam, track, sector);
                vdrive_mark_block_free(drive->geometry, drive->bam, ss_track, ss_sector);
                return 72;
            }
            c.super_track = t;
            c.super_sector = s;
            c.super_dirty = 1;
            at_track = t;
            at_sector = s;
        }
        c.entry[21] = static_cast<uint8_t>(at_track);
        c.entry[22] = static_cast<uint8_t>(at_sector);
        write_slot(drive, c);
    }
    // The new data block.
    const long new_bytes = old_bytes + 254;
    const int records = static_cast<int>(new_bytes / L);
    uint8_t block[256] = {};
    fill_records(block, old_bytes, old_bytes, new_bytes, L);
    const long unfinished = new_bytes - static_cast<long>(records) * L;
    block[0] = 0;
    // Byte 1 marks the end of the last whole record. With 100-byte records a second block brings
    // the file to 508 bytes, five records and 8 bytes over, so byte 1 becomes 247.
    block[1] = static_cast<uint8_t>(255 - unfinished);
    vdrive_write_block(drive, block, track, sector);
    c.record_count = records;

    if (needs_side) {
        if (c.side_sectors.empty()) {
            new_side_sector(c, ss_track, ss_sector);
            vdrive_block &ss = c.side_sectors.back();
            ss[4] = static_cast<uint8_t>(ss_track);
            ss[5] = static_cast<uint8_t>(ss_sector);
        } else {
            const size_t full = c.side_sectors.size() - 1;
            // Byte 1 of the full side sector was 255, its last used index; from here on bytes 0
            // and 1 link to its successor.
            c.side_sectors[full][0] = static_cast<uint8_t>(ss_track);
            c.side_sectors[full][1] = static_cast<uint8_t>(ss_sector);
            c.side_dirty[full] = 1;
            const size_t count = c.side_sectors.size();
            const size_t group_start = count - count % GROUP_SIDE_SECTORS;
            if (count % GROUP_SIDE_SECTORS == 0) {
                const size_t group = count / GROUP_SIDE_SECTORS;
                new_side_sector(c, ss_track, ss_sector);
                vdrive_block &ss = c.side_sectors.back();
                ss[4] = static_cast<uint8_t>(ss_track);
                ss[5] = static_cast<uint8_t>(ss_sector);
                if (group < SUPER_GROUPS) {
                    c.super_side[3 + 2 * group] = static_cast<uint8_t>(ss_track);
                    c.super_side[4 + 2 * group] = static_cast<uint8_t>(ss_sector);
                    c.super_dirty = 1;
                }
            } else {
                const int number = static_cast<int>(count - group_start);
                // Side sector 8 is number 2 of the group that starts at 6, so its address goes to
                // bytes 8 and 9 of side sectors 6 and 7. The members of a group carry the same
                // list, so the older ones must be written again too.
                for (size_t i = group_start; i < count; ++i) {
                    c.side_sectors[i][static_cast<size_t>(4 + 2 * number)] =
                        static_cast<uint8_t>(ss_track);
                    c.side_sectors[i][static_cast<size_t>(5 + 2 * number)] =
                        static_cast<uint8_t>(ss_sector);
                    c.side_dirty[i] = 1;
                }
                // A copy and not a reference, because adding to the list may move its elements.
                const vdrive_block group_list = c.side_sectors[group_start];
                new_side_sector(c, ss_track, ss_sector);
                vdrive_block &ss = c.side_sectors.back();
                std::memcpy(ss.data() + 4, group_list.data() + 4, 12);
                ss[2] = static_cast<uint8_t>(number);
            }
        }
    }
    vdrive_block &last_ss = c.side_sectors.back();
    // The pointer goes right behind the last used byte: with 15 in byte 1 it fills 16 and 17, and
    // byte 1 becomes 17. Byte 1 is raised last, as both stores count from its old value.
    last_ss[static_cast<size_t>(last_ss[1] + 1)] = static_cast<uint8_t>(track);
    last_ss[static_cast<size_t>(last_ss[1] + 2)] = static_cast<uint8_t>(sector);
    last_ss[1] = static_cast<uint8_t>(last_ss[1] + 2);
    c.side_dirty.back() = 1;
    // The blocks on the disk changed under the buffers: read them again.
    c.data_track = 0;
    c.next_track = 0;
    return 0;
}

// Grows the file until record r exists; 0 or a DOS error (already set).
int extend_to(vdrive *drive, vdrive_channel &c, int record)
{
    const int old_record = c.record_no;
    int result = 0;
    // One block can finish several records, so the loop goes by the record count. With 200-byte
    // records, reaching record 2 in an empty file takes three blocks: 254, 508 and 762 bytes hold
    // one, two and three records.
    while (record >= c.record_count) {
        result = add_block(drive, c);
        if (result != 0) {
            break;
        }
    }
    // Runs after a failed growth too: blocks added before the failure are part of the file, so
    // side sectors, block map and directory size must match them.
    for (size_t i = 0; i < c.side_sectors.size(); ++i) {
        if (c.side_dirty[i]) {
            vdrive_write_block(drive, c.side_sectors[i].data(), c.side_track[i], c.side_sector[i]);
            c.side_dirty[i] = 0;
        }
    }
    if (c.super_dirty && c.super_track != 0) {
        vdrive_write_block(drive, c.super_side.data(), c.super_track, c.super_sector);
        c.super_dirty = 0;
    }
    vdrive_bam_store(drive);
    // Data blocks rounded up, a side sector for up to 120 of them, and the super side sector. Five
    // 100-byte records take 2 + 1 = 3 blocks, or 4 with a super side sector.
    const long b = (static_cast<long>(c.record_count) * c.record_length + 253) / 254;
    const long count = b + (b + SIDE_ENTRIES - 1) / SIDE_ENTRIES + (c.super_track != 0 ? 1 : 0);
    if ((c.entry[30] | (c.entry[31] << 8)) != count) {
        c.entry[30] = static_cast<uint8_t>(count & 0xFF);
        c.entry[31] = static_cast<uint8_t>(count >> 8);
        write_slot(drive, c);
    }
    if (result != 0) {
        vdrive_error_set(drive, result, 0, 0);
        return result;
    }
    const int next = old_record + 1;
    rel_file_seek(drive, &c, next & 0xFF, next >> 8, 1);
    c.record_no = old_record;
    return 0;
}

}  // namespace

void rel_file_log_init() { rel_log = log_open_channel("VDriveREL"); }

// Returns 0, or 2 with the drive's error set and the channel reset. A channel that already has a
// directory entry opens an existing file, whose record length comes from byte 23 of the entry;
// otherwise a file is created with the parsed length.
int rel_file_open(vdrive *drive, vdrive_channel *channel, const dos_parse_record *parse,
                  const uint8_t *name, unsigned int length)
{
    vdrive_channel &c = *channel;
    const int number = channel_number(drive, channel);
    const bool is_new = !c.has_entry;
    if (!is_new) {
        c.record_length = c.entry[23];
        log_print_plain("Open existing REL file '%s' with record length %i on channel %d.\n",
                        parse->parsed.c_str(), c.record_length, number);
        if (c.record_length < 2 || load_side_sectors(drive, c) != 0) {
            c = vdrive_channel{};
            vdrive_error_set(drive, 66, 0, 0);
            return 2;
        }
    } else {
        log_print_plain("Open new REL file '%s' with record length %i on channel %d.\n",
                        parse->parsed.c_str(), parse->record_length, number);
        if (vdrive_write_protected(drive)) {
            c = vdrive_channel{};
            vdrive_error_set(drive, 26, 0, 0);
            return 2;
        }
        // A new relative file needs its record length.
        if (parse->record_length == 0) {
            c = vdrive_channel{};
            vdrive_error_set(drive, 62, 0, 0);
            return 2;
        }
        vdrive_dir_new_entry(&c, reinterpret_cast<const uint8_t *>(parse->parsed.data()),
                             parse->parsed_length, 0x80 | DOS_FILE_REL);
        c.entry[23] = static_cast<uint8_t>(parse->record_length);
        c.record_length = parse->record_length;
        vdrive_dir_search_start(drive, nullptr, -1, 0);
        if (vdrive_dir_search_next(drive) == nullptr) {
            c = vdrive_channel{};
            vdrive_error_set(drive, 72, 0, 0);
            return 2;
        }
        c.dir_track = static_cast<uint8_t>(drive->search_track);
        c.dir_sector = static_cast<uint8_t>(drive->search_sector);
        c.entry_index = static_cast<uint8_t>(drive->entry_cursor);
    }
    c.kind = VDRIVE_CHANNEL_REL;
    c.data.assign(256, 0);
    c.next_data.assign(256, 0);
    c.data_track = c.next_track = 0;
    c.record_no = 0;
    c.rel_flags = 0;
    c.record_count = count_records(drive, c);
    if (is_new) {
        // Growing to record 0 gives a new file its first data block and side sector, and
        // add_block() stores the directory entry on the way.
        if (extend_to(drive, c, 0) != 0) {
            c = vdrive_channel{};
            return 2;
        }
    }
    rel_file_seek(drive, &c, 1, 0, 1);
    return 0;
}

// Records and positions count from 1, and 0 is taken as 1 for both. A result of 50 for a record
// past the end is not final: record_no keeps the wanted record, so that a following rel_file_put()
// can extend the file up to it.
int rel_file_seek(vdrive *drive, vdrive_channel *channel, int record_low, int record_high,
                  int position)
{
    vdrive_channel &c = *channel;
    const int L = c.record_length;
    const int d = position > 0 ? position - 1 : 0;
    if (d >= L) {
        log_print_error(rel_log, "Position larger than record!?");
        return 51;
    }
    // A half-written record is completed first, while pos and record_next still describe it.
    if (c.rel_flags & VDRIVE_REL_RECORD_PARTIAL) {
        pad_record(drive, c);
    }
    c.rel_flags &= ~(VDRIVE_REL_RECORD_PARTIAL | VDRIVE_REL_WRITTEN);
    const int r1 = record_low + 256 * record_high;
    const int record = r1 > 0 ? r1 - 1 : 0;
    c.record_no = record;
    if (record >= c.record_count) {
        return r1 < 2 ? 0 : 50;
    }
    log_print_plain("Requested position %d, %d on channel %d.\n", r1, position,
                    channel_number(drive, &c));
    // Record 6 of 100-byte records starts at byte 500, which is block 1, offset 246, so pos
    // becomes 248 after the link bytes. The record runs on into the next block, and record_next is
    // 348.
    const long first_byte = static_cast<long>(record) * L;
    const int k = static_cast<int>(first_byte / 254);
    const int offset = static_cast<int>(first_byte % 254);
    int track = 0, sector = 0;
    if (!data_block_location(c, k, &track, &sector)) {
        return 66;
    }
    // The wanted block is in the second buffer and the two change places, or it is already
    // current, or it is read over the current one. A changed block is written before either move.
    if (track == c.next_track && sector == c.next_sector && c.next_track != 0) {
        write_data_if_changed(drive, c);
        std::swap(c.data, c.next_data);
        std::swap(c.data_track, c.next_track);
        std::swap(c.data_sector, c.next_sector);
    } else if (track != c.data_track || sector != c.data_sector) {
        write_data_if_changed(drive, c);
        if (vdrive_read_block(drive, c.data.data(), track, sector) != 0) {
            log_print_error(rel_log, "Cannot read track %i sector %i.", track, sector);
            // The buffer no longer stands for a block, so track 0 keeps it from being written
            // back.
            c.data_track = 0;
            return 66;
        }
        c.data_track = track;
        c.data_sector = sector;
        c.next_track = 0;
    }
    c.pos = offset + d + 2;
    c.record_next = c.pos + L - d;
    c.record_end = c.record_next - 1;
    trim_record(drive, c, position);
    return 0;
}

// Returns 0 while more of the record follows and 0x40 with its last byte, trailing zeros cut off.
// Failures return 0x40 too, with a filler byte: 13 and error 50 past the end, 199 when the next
// block cannot be loaded.
int rel_file_get(vdrive *drive, vdrive_channel *channel, uint8_t *byte)
{
    vdrive_channel &c = *channel;
    if (c.record_no >= c.record_count) {
        *byte = 13;
        vdrive_error_set(drive, 50, 0, 0);
        return 0x40;
    }
    if (c.pos > 255 && !advance_block(drive, c)) {
        *byte = 199;
        return 0x40;
    }
    if (c.data[0] == 0 && c.pos > c.data[1] && c.record_end < c.record_next) {
        *byte = 13;
        vdrive_error_set(drive, 50, 0, 0);
        return 0x40;
    }
    *byte = c.data[static_cast<size_t>(c.pos)];
    c.pos++;
    if (c.pos <= c.record_end) {
        return 0;
    }
    next_record(drive, c, "read");
    return 0x40;
}

// The order of the steps matters: extending the file empties the buffers, the seek reloads them,
// advancing brings pos into the right block, and then pos can be compared with the end of the
// record.
int rel_file_put(vdrive *drive, vdrive_channel *channel, uint8_t byte)
{
    vdrive_channel &c = *channel;
    if (vdrive_write_protected(drive)) {
        vdrive_error_set(drive, 26, 0, 0);
        return 2;
    }
    // A record beyond the file that cannot be added fails the transfer.
    if (c.record_no >= c.record_count && extend_to(drive, c, c.record_no) != 0) {
        return 2;
    }
    if (c.data_track == 0) {
        const int r1 = c.record_no + 1;
        if (rel_file_seek(drive, &c, r1 & 0xFF, r1 >> 8, 1) != 0) {
            return 2;
        }
    }
    if (c.pos > 255 && !advance_block(drive, c)) {
        return 2;
    }
    // A byte beyond the record length is refused with error 51 and does not spill into the next
    // record.
    if (c.pos >= c.record_next) {
        vdrive_error_set(drive, 51, 0, 0);
        return 2;
    }
    c.data[static_cast<size_t>(c.pos)] = byte;
    c.pos++;
    c.rel_flags |= VDRIVE_REL_DATA_CHANGED | VDRIVE_REL_WRITTEN;
    if (c.pos < c.record_next) {
        c.rel_flags |= VDRIVE_REL_RECORD_PARTIAL;
    } else {
        c.rel_flags &= ~VDRIVE_REL_RECORD_PARTIAL;
    }
    if (c.record_end < c.pos - 1) {
        c.record_end = c.pos - 1;
    }
    return 0;
}

void rel_file_next_record_on_listen(vdrive *drive, vdrive_channel *channel)
{
    vdrive_channel &c = *channel;
    // pad_record() clears the written flag, so a second call without new data leaves the position
    // alone.
    if (!(c.rel_flags & VDRIVE_REL_WRITTEN)) {
        return;
    }
    pad_record(drive, c);
    next_record(drive, c, "write");
}

void rel_file_close(vdrive *drive, vdrive_channel *channel)
{
    vdrive_channel &c = *channel;
    log_print_plain("VDrive REL close channel %d.\n", channel_number(drive, channel));
    // Padding changes the buffer, so it comes before the last write. Side sectors and directory
    // entry were already stored by extend_to().
    if (c.rel_flags & VDRIVE_REL_RECORD_PARTIAL) {
        pad_record(drive, c);
    }
    write_data_if_changed(drive, c);
    c = vdrive_channel{};
}
