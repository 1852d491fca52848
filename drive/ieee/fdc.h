// The disk controller of the IEEE-488 drives with a second processor. It
// is not run as a CPU: an alarm plays its side of the DOS's start-up
// handshake, then every 30,000 drive cycles carries out the pending jobs
// of the queue in shared RAM at once, in whole sectors of the unit's disk
// image. It keeps its own binding of images for units 8 and 9; on a dual
// unit, record 0 runs the jobs of both mechanisms and record 1 holds
// drive 1's image.
#pragma once

#include <cstdint>

#include "core/alarm.h"
#include "core/types.h"

struct disk_image;
struct drive_context;
struct snapshot;

enum fdc_run_state : int {
    FDC_STATE_OFF = 0,
    FDC_STATE_START = 1,
    FDC_STATE_WAIT_DOS = 2,
    FDC_STATE_SETUP = 3,
    FDC_STATE_RUNNING = 4,
};

struct fdc_state {
    int state;
    alarm_t *alarm;
    uint32_t alarm_clock;  // when the alarm is next due
    uint8_t *job_ram;      // drive-RAM offset $100, the CPU's $1000
    uint8_t *rom;          // the unit's ROM copy at $C000
    int type;              // the drive type while running, else 0
    int last_track;
    int last_sector;
    int disk_change_count;    // pending disk-change signals
    disk_image *image;        // attached to the controller
    disk_image *bound_image;  // given to unit 8 + index, attached or not
};

extern fdc_state fdc_table[4];

void fdc_init(drive_context *ctx);
// Forgets the unit's record (the alarm goes with the unit's context).
void fdc_shutdown(drive_context *ctx);
void fdc_reset(int unit_index, int type);
// Units 8 and 9 only: 0, or -1 when the unit's type takes no such image.
int fdc_attach_image(disk_image *image, unsigned int unit);
int fdc_detach_image(disk_image *image, unsigned int unit);
void fdc_clock_pulled_back(CLOCK amount, void *data);
// Carries out job n (0-14) of the unit's queue; the result byte.
uint8_t fdc_do_job(int unit_index, int job, int drive_bit, uint8_t code, uint8_t *header);
uint8_t fdc_format_2040(int unit_index, int drive, const uint8_t *header);
uint8_t fdc_format_4040(int unit_index, int drive, const uint8_t *header);
uint8_t fdc_format_8050(int unit_index, int drive, const uint8_t *header);

int fdc_snapshot_write_module(snapshot *s, int unit_index);
int fdc_snapshot_read_module(snapshot *s, int unit_index);
