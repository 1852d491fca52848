// Feeds command lines to the monitor over test CPUs (the computer and units
// 8 and 9); everything outside the monitor is an in-memory double, but for
// a disk image in the scratch directory. The input holds the lines, then
// after a NUL byte what every file the monitor opens reads as. Its first
// byte picks the CPU the stay came from (bits 0-1), whether unit 8 has a
// formatted disk (bit 2) and whether files fail to take their place (bit 3).
// After each line that CPU checks its checkpoints and steps at its PC.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage_create.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"
#include "support/monitor_doubles.h"

namespace {

std::string file_text;
std::string scratch;
// What the monitor writes goes here; a longer file fails to write.
char written[70000];
bool replace_fails = false;

FILE *open_memory_file(const char *, const char *mode)
{
    if (mode[0] != 'r') {
        return fmemopen(written, sizeof written, "w");
    }
    if (file_text.empty()) {
        return nullptr;
    }
    return fmemopen(file_text.data(), file_text.size(), "r");
}

// A formatted D64 on a virtual drive for one input.
struct test_disk {
    std::string path = scratch + "/disk.d64";
    disk_image image = {};
    vdrive drive = {};
    bool bound = false;

    test_disk()
    {
        if (disk_image_new_file(path.c_str(), DISK_IMAGE_TYPE_D64) != 0) {
            return;
        }
        disk_image_side_new(&image);
        disk_image_set_file_name(&image, path.c_str());
        if (disk_image_attach_open(&image) != 0) {
            return;
        }
        vdrive_setup(&drive, 8);
        bound = vdrive_bind_image(&image, 8, &drive) == 0;
        const char format[] = "N:FUZZ,FZ";
        vdrive_execute_command(&drive, reinterpret_cast<const uint8_t *>(format),
                               sizeof format - 1);
    }
    ~test_disk()
    {
        if (bound) {
            vdrive_unbind_image(&image, 8, &drive);
        }
        disk_image_detach_close(&image);
        std::remove(path.c_str());
        zfile_shutdown();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("monitor");
    disk_image_init();
    vdrive_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    const size_t split = input.find('\0');
    const std::string lines = input.substr(0, split);
    file_text = split == std::string::npos ? "" : input.substr(split + 1);

    monitor_setup monitor;
    mon_outside outside = monitor_doubles::outside;
    outside.open_file = open_memory_file;
    outside.open_system_file = open_memory_file;
    replace_fails = (data[0] & 8) != 0;
    outside.replace_file = [](const char *, const char *) { return replace_fails ? -1 : 0; };
    outside.remove_file = [](const char *) { return 0; };
    mon_set_outside(&outside);
    const int caller = data[0] % 4 == 3 ? MON_SPACE_DISK8 : MON_SPACE_COMPUTER;
    const cpu_registers &caller_regs =
        caller == MON_SPACE_DISK8 ? monitor.unit8().regs : monitor.computer.regs;
    mon_set_current_space(caller);
    std::unique_ptr<test_disk> disk;
    if (data[0] & 4) {
        disk = std::make_unique<test_disk>();
        monitor.doubles.drives[0] = disk->bound ? &disk->drive : nullptr;
    }

    for (size_t start = 0; start <= lines.size();) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) {
            end = lines.size();
        }
        const std::string line = lines.substr(start, end - start);
        mon_process_line(line.c_str());
        mon_set_exit_request(0);
        // The caller's service before its next instruction: the checkpoints
        // at its PC (their commands run there) and the step check.
        const uint16_t pc = static_cast<uint16_t>(caller_regs.pc);
        mon_set_current_space(caller);
        mon_check_checkpoints(caller, pc);
        mon_set_exit_request(0);
        if (mon_check_mask(caller) & MON_CHECK_STEPPING) {
            mon_step_check(pc);
        }
        mon_set_exit_request(0);
        monitor.doubles.output.clear();
        monitor.doubles.standard_output.clear();
        monitor.doubles.standard_error.clear();
        start = end + 1;
    }
    return 0;
}
