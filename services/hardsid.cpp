// HardSID cards play the SID's register traffic: every read and store goes
// straight to the vendor's library, loaded once by name.

#include <cstdint>

#include "core/log.h"
#include "services/dynlib.h"
#include "services/platform.h"

namespace {

constexpr const char *library_name = "HARDSID.DLL";
constexpr uint16_t register_mask = 0x1F;
constexpr uint16_t voice_and_filter_registers = 24;

// The library's entry points, in the order they are looked up. Only the
// count, the read and the write are called; the others may be missing.
struct hardsid_entry_points {
    uint8_t (*GetHardSIDCount)();
    dynlib_entry InitHardSID_Mapper;
    dynlib_entry MuteHardSID_Line;
    uint8_t (*ReadFromHardSID)(uint8_t device, uint8_t reg);
    dynlib_entry SetDebug;
    void (*WriteToHardSID)(uint8_t device, uint8_t reg, uint8_t value);
};

struct hardsid_state {
    dynlib *library = nullptr;
    hardsid_entry_points entry{};
    // The HardSID device that plays each emulated chip.
    int device_of_chip[2] = {0, 1};
};

hardsid_state hs;

template <typename F>
bool look_up(dynlib *library, const char *name, F *slot)
{
    if (dynlib_bind(library, name, slot)) {
        return true;
    }
    log_print_message(LOG_DEFAULT, "GetProcAddress %s failed!", name);
    return false;
}

uint8_t device_of(int chip) { return static_cast<uint8_t>(hs.device_of_chip[chip]); }

bool valid_chip(int chip) { return chip == 0 || chip == 1; }

}  // namespace

int hardsid_load()
{
    if (hs.library != nullptr) {
        return 0;
    }
    dynlib *library = dynlib_open(library_name);
    if (library == nullptr) {
        log_print_message(LOG_DEFAULT, "LoadLibrary %s failed!", library_name);
        return -1;
    }
    hardsid_entry_points entry{};
    const bool count = look_up(library, "GetHardSIDCount", &entry.GetHardSIDCount);
    look_up(library, "InitHardSID_Mapper", &entry.InitHardSID_Mapper);
    look_up(library, "MuteHardSID_Line", &entry.MuteHardSID_Line);
    const bool read = look_up(library, "ReadFromHardSID", &entry.ReadFromHardSID);
    look_up(library, "SetDebug", &entry.SetDebug);
    const bool write = look_up(library, "WriteToHardSID", &entry.WriteToHardSID);
    // A library without an entry the hooks call would crash the first access.
    if (!count || !read || !write) {
        dynlib_close(library);
        return -1;
    }
    hs.library = library;
    hs.entry = entry;
    return 0;
}

int hardsid_device_count()
{
    if (hardsid_load() < 0) {
        return 0;
    }
    return hs.entry.GetHardSIDCount();
}

void hardsid_map_device(int chip, int device)
{
    if (valid_chip(chip)) {
        hs.device_of_chip[chip] = device;
    }
}

int hardsid_read(uint16_t reg, int chip)
{
    if (hs.library == nullptr || !valid_chip(chip)) {
        return 0;
    }
    return hs.entry.ReadFromHardSID(device_of(chip), static_cast<uint8_t>(reg & register_mask));
}

void hardsid_store(uint16_t reg, uint8_t value, int chip)
{
    if (hs.library != nullptr && valid_chip(chip)) {
        hs.entry.WriteToHardSID(device_of(chip), static_cast<uint8_t>(reg & register_mask), value);
    }
}

void hardsid_mute()
{
    if (hs.library == nullptr) {
        return;
    }
    for (int chip = 0; chip < 2; chip++) {
        for (uint8_t reg = 0; reg < voice_and_filter_registers; reg++) {
            hs.entry.WriteToHardSID(device_of(chip), reg, 0);
        }
    }
}

// The cards keep their own clock.
void hardsid_set_machine_clock(int) {}

void hardsid_shutdown()
{
    dynlib_close(hs.library);
    hs = {};
}
