// Feeds the disk controller an "FDC0" module body, then job RAM of the
// input's making (job codes, headers, zone bytes and counts) over a small
// D64 on a 4040 unit and a D80 on an 8050 unit, running several ticks of
// the job processor. Input: a version byte pair and a length byte, that
// many body bytes, then the job RAM bytes (from offset 0, at most 256).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/ieee/fdc.h"
#include "fuzz/fuzz_scratch.h"
#include "storage/diskimage/diskimage.h"

namespace {

// Both disks go through run_disk in turn, each on drive context 0. The module body is wrapped in a
// real snapshot file and read back, the job RAM is laid over whatever that left, and the alarms
// are then dispatched by hand to make the controller work. LLVMFuzzerInitialize has to run first,
// since it sets this directory and the file names and blank bytes that every run uses.
std::string scratch;

struct disk {
    unsigned int type;
    int tracks;
    int drive_type;
    std::string file;
    std::vector<uint8_t> bytes;
};

disk disks[2] = {{DISK_IMAGE_TYPE_D64, 35, DRIVE_TYPE_4040, "", {}},
                 {DISK_IMAGE_TYPE_D80, 77, DRIVE_TYPE_8050, "", {}}};

// Sums the sectors track by track, since their number varies with the track, so that the file has
// the exact size of its format: 35 tracks of D64 give 683 blocks, or 174848 bytes.
std::vector<uint8_t> blank(unsigned int type, int tracks)
{
    size_t blocks = 0;
    for (int t = 1; t <= tracks; t++) {
        blocks += disk_image_sectors_of_track(type, static_cast<unsigned int>(t));
    }
    return std::vector<uint8_t>(blocks * 256, 0x4B);
}

void write_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(name.c_str(), "wb");
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

void run_disk(const disk &d, const uint8_t *module, size_t module_size, uint8_t major,
              uint8_t minor, const uint8_t *jobs, size_t job_size)
{
    // Written afresh for each run, so that sectors changed by one input's jobs do not reach the
    // next.
    write_file(d.file, d.bytes);
    auto image = std::make_unique<disk_image>();
    disk_image_side_new(image.get());
    disk_image_set_file_name(image.get(), d.file.c_str());
    if (disk_image_attach_open(image.get()) != 0) {
        return;
    }
    drive_context *ctx = drive_contexts[0];
    ctx->drive->type = d.drive_type;
    fdc_reset(0, d.drive_type);
    fdc_attach_image(image.get(), 8);

    const std::string name = scratch + "/input.tsf";
    snapshot *in = snapshot_create(name.c_str(), 1, 0, "C64");
    if (in != nullptr) {
        snapshot_module *m = snapshot_module_create(in, "FDC0", major, minor);
        snapshot_module_write_byte_array(m, module, module_size);
        snapshot_module_close(m);
        snapshot_close(in);
        uint8_t smaj, smin;
        snapshot *s = snapshot_open(name.c_str(), &smaj, &smin, "C64");
        if (s != nullptr) {
            fdc_snapshot_read_module(s, 0);
            snapshot_close(s);
        }
        remove(name.c_str());
    }
    // Forced after the module is read, so that the jobs run whatever state the body left. The
    // alarm is due one cycle on, well within the first tick's step.
    fdc_table[0].state = FDC_STATE_RUNNING;
    alarm_set(fdc_table[0].alarm, *ctx->clock + 1);
    // At most 256 bytes, so the copy ends below the job buffers at 0x100.
    std::memcpy(fdc_table[0].job_ram, jobs, job_size);
    // Job buffers: the controller's format checks see the ROM copy's bytes.
    std::memcpy(fdc_table[0].job_ram + 0x100, fdc_table[0].rom, 0x300);
    for (int tick = 0; tick < 3; tick++) {
        *ctx->clock += 30001;
        alarm_context_dispatch(ctx->cpu->alarms, *ctx->clock);
        // Puts the input's bytes 3 to 17 back after each tick, so that the next tick has its job
        // codes again even if the controller replaced them. A short input restores only what it
        // holds: with a job_size of 10, bytes 3 to 9.
        for (int n = 0; n < 15 && static_cast<size_t>(3 + n) < job_size; n++) {
            fdc_table[0].job_ram[3 + n] = jobs[3 + n];
        }
    }
    const std::string out = scratch + "/output.tsf";
    snapshot *w = snapshot_create(out.c_str(), 1, 0, "C64");
    if (w != nullptr) {
        fdc_snapshot_write_module(w, 0);
        snapshot_close(w);
    }
    remove(out.c_str());
    fdc_detach_image(image.get(), 8);
    disk_image_detach_close(image.get());
    remove(d.file.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("fdc");
    disk_image_init();
    drive_create_contexts();
    drive_early_init();
    for (disk &d : disks) {
        d.file = scratch + (d.type == DISK_IMAGE_TYPE_D64 ? "/disk.d64" : "/disk.d80");
        d.bytes = blank(d.type, d.tracks);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    // A length byte larger than the rest of the input is cut down: with 10 bytes in all and a
    // length of 200, the module gets 7 and the jobs get none.
    const size_t module_size = std::min<size_t>(data[2], size - 3);
    const uint8_t *jobs = data + 3 + module_size;
    const size_t job_size = std::min<size_t>(size - 3 - module_size, 256);
    for (const disk &d : disks) {
        run_disk(d, data + 3, module_size, data[0], data[1], jobs, job_size);
    }
    return 0;
}
