// Feeds arbitrary bytes to the SID player as a tune file; a tune that loads
// is installed into the computer's RAM and started, as the machine's init
// and reset do.
#include <cstdint>
#include <cstdio>
#include <string>

#include "c64/psid.h"
#include "core/runmode.h"
#include "core/resources.h"
#include "fuzz/fuzz_scratch.h"

namespace {

std::string scratch;
int video_standard = -1;
int sid_model = 0;

int store(int *variable, int value)
{
    *variable = value;
    return 0;
}
int set_video_standard(int value, int) { return store(&video_standard, value); }
int set_sid_model(int value, int) { return store(&sid_model, value); }

// The two machine keys a tune's flags choose, without the machine behind them.
constexpr resource_declaration machine_keys[] = {
    resource_int("MachineVideoStandard", -1, &video_standard, set_video_standard),
    resource_int("SidModel", 0, &sid_model, set_sid_model),
    RESOURCE_END,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("psid");
    resource_init_registry("C64");
    resource_register_table(machine_keys);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the song (-1 to 6), the user interface and the
    // video standard; the rest is the file.
    const std::string name = scratch + "/tune.sid";
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    main_set_console_mode(data[0] & 0x08 ? 0 : 1);
    resource_set_value("MachineVideoStandard", data[0] & 0x10 ? -2 : -1);
    if (psid_load_file(name.c_str()) == 0) {
        psid_set_tune((data[0] & 0x07) - 1);
        psid_init_driver();
        psid_init_tune();
        psid_increment_frames();
        int start_song;
        psid_get_tune_info(&start_song);
    }
    psid_set_tune(-1);
    remove(name.c_str());
    return 0;
}
