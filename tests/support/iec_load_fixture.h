// The whole machine loading a file over the serial bus: the test KERNAL
// tests/roms/ieckernal.s, the test DOS tests/roms/dos1541.s as the 1541's
// ROM, and the test disk of support/iec_load_disk.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "services/storage.h"
#include "support/iec_load_disk.h"
#include "support/machine_fixture.h"

class IecLoadFixture : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        kernal = rom("ieckernal");
        ASSERT_EQ(kernal.size(), 8192u);
        write_roms();
        write_bytes(dir_.file("dos1541"), rom("dos1541"));
        disk_ = dir_.file("disk.d64");
        write_bytes(disk_, iec_load::d64());
        // As fast as the host goes, not at the speed of the real machine.
        ASSERT_EQ(resource_set_value("WarpMode", 1), 0);
    }

    // The settings the test KERNAL finds in RAM at reset: the unit, the
    // mode (1 loads in a loop) and the name.
    static void set_load(int unit, int mode, const std::string &name)
    {
        mem_ram[iec_load::SETTINGS] = 0xA5;
        mem_ram[iec_load::SETTINGS + 1] = static_cast<uint8_t>(unit);
        mem_ram[iec_load::SETTINGS + 2] = static_cast<uint8_t>(mode);
        mem_ram[iec_load::SETTINGS + 3] = static_cast<uint8_t>(name.size());
        for (size_t i = 0; i < name.size(); i++) {
            mem_ram[iec_load::SETTINGS + 4 + i] = static_cast<uint8_t>(name[i]);
        }
    }

    // Resets into the KERNAL and runs until it waits at "done" (its NMI
    // vector) or `seconds` of emulated time passed; true when it got there.
    bool run_to_done(int seconds)
    {
        struct target {
            uint16_t pc;
        } t{static_cast<uint16_t>(kernal[0x1FFA] | kernal[0x1FFB] << 8)};
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(
            static_cast<CLOCK>(seconds) * 985248,
            [](void *d) { return maincpu_registers.pc == static_cast<target *>(d)->pc; }, &t);
        return maincpu_registers.pc == t.pc;
    }

    unsigned count() const { return mem_ram[iec_load::COUNT] | mem_ram[iec_load::COUNT + 1] << 8; }
    static std::vector<uint8_t> loaded(size_t n)
    {
        return std::vector<uint8_t>(mem_ram + 0xC000, mem_ram + 0xC000 + n);
    }

    std::string disk_;
};
