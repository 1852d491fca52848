// Feeds command lines to the monitor over test CPUs (the computer and units
// 8 and 9); everything outside the monitor is an in-memory double. The
// input holds the lines, then after a NUL byte what every file the monitor
// opens reads as. Its first byte picks the CPU the stay came from.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "support/monitor_doubles.h"

namespace {

std::string file_text;

FILE *open_memory_file(const char *, const char *mode)
{
    if (file_text.empty() || mode[0] != 'r') {
        return nullptr;
    }
    return fmemopen(file_text.data(), file_text.size(), "r");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_scratch_init("monitor");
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
    mon_set_outside(&outside);
    mon_set_current_space(data[0] % 4 == 3 ? MON_SPACE_DISK8 : MON_SPACE_COMPUTER);

    for (size_t start = 0; start <= lines.size();) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) {
            end = lines.size();
        }
        const std::string line = lines.substr(start, end - start);
        mon_process_line(line.c_str());
        mon_set_exit_request(0);
        monitor.doubles.output.clear();
        monitor.doubles.standard_output.clear();
        monitor.doubles.standard_error.clear();
        start = end + 1;
    }
    return 0;
}
