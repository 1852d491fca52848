// The virtual drive: a Commodore DOS answering the serial bus for units 8 to
// 11 from the blocks of an attached disk image. This module holds the drive
// record, binds images, knows every format's geometry and BAM layout and
// allocates and frees blocks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct disk_image;
struct snapshot;

// Geometry indices.
constexpr int VDRIVE_GEOMETRY_1541 = 0;
constexpr int VDRIVE_GEOMETRY_1571 = 1;
constexpr int VDRIVE_GEOMETRY_1581 = 2;
constexpr int VDRIVE_GEOMETRY_8050 = 3;
constexpr int VDRIVE_GEOMETRY_8250 = 4;
constexpr int VDRIVE_GEOMETRY_2040 = 5;

// Channel kinds.
constexpr int VDRIVE_CHANNEL_FREE = 0;
constexpr int VDRIVE_CHANNEL_DIRECTORY = 1;
constexpr int VDRIVE_CHANNEL_SEQUENTIAL = 2;
constexpr int VDRIVE_CHANNEL_BUFFER = 3;
constexpr int VDRIVE_CHANNEL_REL = 4;
constexpr int VDRIVE_CHANNEL_COMMAND = 5;

// Channel access modes.
constexpr int VDRIVE_ACCESS_READ = 0;
constexpr int VDRIVE_ACCESS_WRITE = 1;
constexpr int VDRIVE_ACCESS_APPEND = 2;

constexpr int VDRIVE_BAM_SIZE = 1280;
constexpr int VDRIVE_LISTING_SIZE = 10240;

// REL flags of a channel.
constexpr int VDRIVE_REL_DATA_CHANGED = 1;
constexpr int VDRIVE_REL_RECORD_PARTIAL = 2;
constexpr int VDRIVE_REL_WRITTEN = 4;

using vdrive_block = std::array<uint8_t, 256>;

struct vdrive_channel {
    int kind = VDRIVE_CHANNEL_FREE;
    int access = 0;
    std::vector<uint8_t> data;  // 256 bytes, a listing 10240
    std::array<uint8_t, 32> entry{};
    bool has_entry = false;
    int pos = 0;
    // The command channel collects a command apart from its reply, so that a
    // reply held back by a pending error still reads back intact.
    std::vector<uint8_t> command;
    int track = 0, sector = 0;
    int end = 0;
    uint8_t replace = 0;
    uint8_t dir_track = 0, dir_sector = 0, entry_index = 0;
    // Set when DISK FULL released the file being written: later writes fail
    // and the close writes nothing.
    bool released = false;

    // REL state: `data` is the current data block.
    int data_track = 0, data_sector = 0;
    std::vector<uint8_t> next_data;
    int next_track = 0, next_sector = 0;
    int record_no = 0, record_count = 0, record_length = 0;
    int record_end = 0, record_next = 0;
    int rel_flags = 0;
    // Side sectors, six per group, in file order.
    std::vector<vdrive_block> side_sectors;
    std::vector<uint8_t> side_track, side_sector, side_dirty;
    vdrive_block super_side{};
    int super_track = 0, super_sector = 0;
    int super_dirty = 0;
};

struct vdrive {
    disk_image *image = nullptr;
    int geometry = 0;
    unsigned int unit = 0;
    int header_track = 0, header_sector = 0;
    int name_offset = 0, id_offset = 0;
    int dir_track = 0, dir_sector = 0;
    int track_count = 0;
    uint8_t bam[VDRIVE_BAM_SIZE] = {};
    vdrive_channel channels[16];
    uint8_t dir_buffer[256] = {};
    // Directory search state.
    int entry_cursor = -1;
    uint8_t search_pattern[16] = {};
    int search_length = 0;
    int search_type = 0;
    int search_track = 0, search_sector = 0;
    // Directory blocks visited by the running search, to stop a looping chain.
    std::vector<int> search_visited;
    int deleted_files = 0;
    uint8_t mem_read_reply[128] = {};
    int mem_read_length = 0;
    // The pending DOS error of this unit: the first non-zero code stays
    // until error 0 clears it.
    int error_latch = 0;
};

void vdrive_init();
int vdrive_setup(vdrive *drive, unsigned int unit);
void vdrive_free_channel_buffers(vdrive *drive);
void vdrive_close_open_channels(vdrive *drive);
// 0, or -1 for an unknown image type or an unreadable BAM.
int vdrive_bind_image(disk_image *image, unsigned int unit, vdrive *drive);
void vdrive_unbind_image(disk_image *image, unsigned int unit, vdrive *drive);
void vdrive_apply_geometry(vdrive *drive);

// 0 or a DOS error.
int vdrive_bam_load(vdrive *drive);
// 0, or the OR of the write results.
int vdrive_bam_store(vdrive *drive);
int vdrive_reload_bam(unsigned int unit);
// 0, or -1 without a drive.
int vdrive_disk_id_get(unsigned int unit, uint8_t *id);
int vdrive_disk_id_set(unsigned int unit, const uint8_t *id);

void vdrive_last_block_get(int *track, int *sector, uint8_t *block);
void vdrive_last_block_set(int track, int sector, const uint8_t *block);

// Sectors of a track as the allocation sees them; 0 outside the format.
int vdrive_sectors_on_track(int geometry, int track);
// 1 when the block changed state, 0 when it already was in the asked
// state or has no BAM entry.
int vdrive_mark_block_used(int geometry, uint8_t *bam, int track, int sector);
int vdrive_mark_block_free(int geometry, uint8_t *bam, int track, int sector);
// 1 when the block is free, 0 when used or without an entry.
int vdrive_block_is_free(int geometry, const uint8_t *bam, int track, int sector);
// Free count of a track, 0 without an entry.
int vdrive_track_free_count(int geometry, const uint8_t *bam, int track);
int vdrive_alloc_first_block(vdrive *drive, uint8_t *bam, int *track, int *sector);
int vdrive_alloc_next_block(vdrive *drive, uint8_t *bam, int *track, int *sector);
// 0 or a DOS error (66 off the image, 65 a used block, a read error).
int vdrive_mark_chain_used(vdrive *drive, int track, int sector);
void vdrive_bam_mark_all_used(int geometry, uint8_t *bam);
void vdrive_bam_build_empty(vdrive *drive, const uint8_t *name, int name_length, const uint8_t *id,
                            int id_length);
int vdrive_blocks_free(const vdrive *drive);

// Sector access of the drive's image: 0, a DOS error, or -1.
int vdrive_read_block(vdrive *drive, uint8_t *buffer, int track, int sector);
int vdrive_write_block(vdrive *drive, const uint8_t *buffer, int track, int sector);
// 1 when the attached image refuses writes.
int vdrive_write_protected(const vdrive *drive);

// Empty "VDRIVEIMAGE%i" modules for the units from first_unit to 11 that
// have an image: 0 or -1. The read stops at the first missing module.
int vdrive_snapshot_write(snapshot *s, unsigned int first_unit);
int vdrive_snapshot_read(snapshot *s, unsigned int first_unit);
