// The drive core: its init with and without drive ROMs, switching true
// emulation with the hand-over of the disk, type changes, the per-frame
// hook, the autostart presets, the memory map and the fetch window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drive/driveimage.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "storage/diskimage/diskimage.h"
#include "support/drive_core_fixture.h"
#include "drive/drive_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// Drives the drive core through its public calls and checks the state left in units, CPU contexts
// and disk images. The DriveCore base runs the init before each test body and keeps its result in
// init_result_. Unit index 0 is device 8, so resources named Drive8 to Drive11 act on indexes 0 to
// 3. Tests then change a resource or field, advance maincpu_clk through the frame hook or run(),
// and compare the outcome.
class DriveInit : public DriveCore {};

TEST_F(DriveInit, LoadsTheRomsAndSwitchesUnit8On)
{
    EXPECT_EQ(init_result_, 0);
    EXPECT_EQ(drive_rom_loaded, 1);
    EXPECT_NE(log_text().find("Drive: Finished loading ROM images."), std::string::npos)
        << log_text();
    EXPECT_EQ(unit(0)->type, DRIVE_TYPE_1541);
    EXPECT_EQ(unit(0)->enable, 1);
    EXPECT_EQ(unit(1)->enable, 0);
    EXPECT_EQ(unit(0)->rom_start, 0x8000);
    // The head position is kept in half-tracks, twice the track number, so 36 is track 18.
    EXPECT_EQ(unit(0)->current_half_track, 36);
    EXPECT_EQ(drive_init(), 0) << "a second init does nothing";
    EXPECT_EQ(drive_model::state().loads, 1);
}

TEST_F(DriveInit, ShutdownAndInitAgainWork)
{
    run(10000);
    // The contexts, early init and clock rate are set up again before drive_init(), the order a
    // fresh start follows. The load counter reaching 2 shows that shutdown dropped the loaded
    // state, since an init without a shutdown leaves the counter at 1.
    drive_shutdown();
    drive_create_contexts();
    drive_early_init();
    drive_set_machine_clock_rate(PAL_CYCLES_PER_SECOND);
    ASSERT_EQ(drive_init(), 0);
    EXPECT_EQ(drive_model::state().loads, 2);
    unit(0)->enable = 1;
    run(10000);
    // At the PAL factor of 66517/65536, 10000 main cycles make about 10149 drive cycles, so the
    // clock has to pass 10000.
    EXPECT_GT(*ctx(0)->clock, 10000u);
}

class DriveInitWithoutRoms : public DriveCore {
protected:
    bool have_rom() const override { return false; }
    // Gives unit 10 a type by hand, so the test can show that a configured type alone does not
    // make a unit run.
    void configure() override { ASSERT_EQ(resource_set_value("Drive10Type", 1541), 0); }
};

// Units 10 and 11 keep their configured types, but no unit runs without a
// memory map, and the disks still get their GCR stores.
TEST_F(DriveInitWithoutRoms, LogsThatNoRomIsThereAndRunsNoUnit)
{
    EXPECT_EQ(init_result_, -1);
    EXPECT_NE(log_text().find("DriveROM: Error - No ROM image found at all!  Hardware-level "
                              "emulation is not available."),
              std::string::npos)
        << log_text();
    EXPECT_EQ(unit(0)->type, 0);
    EXPECT_EQ(unit(1)->type, 0);
    for (int u = 0; u < DRIVE_NUM; u++) {
        EXPECT_EQ(unit(u)->enable, 0) << u;
        EXPECT_NE(unit(u)->gcr, nullptr) << u;
    }
    // Index 2 is unit 10, whose type is set; switching it on is still refused.
    EXPECT_EQ(drive_switch_on(ctx(2)), -1);
    ASSERT_EQ(resource_set_value("Drive11Type", 1581), 0);
    EXPECT_EQ(unit(3)->enable, 0) << "a type set later is not run either";
    drive_on_vsync();
    maincpu_clk += 100000;
    drive_on_vsync();
    // Two frame hooks 100000 main cycles apart leave the clock at zero, so the hook passes over
    // units that are not enabled.
    EXPECT_EQ(*ctx(2)->clock, 0u);
}

// last_main_clock is the main clock a unit has consumed so far. With idle method 1 the hook leaves
// it at 20000 although the main clock has reached 40000.
TEST_F(DriveInit, TheFrameHookRunsEnabledUnitsUnlessTheyIdleBySkipping)
{
    maincpu_clk = 20000;
    drive_on_vsync();
    EXPECT_EQ(cpu(0)->last_main_clock, 20000u);
    unit(0)->idle_method = 1;
    maincpu_clk = 40000;
    drive_on_vsync();
    EXPECT_EQ(cpu(0)->last_main_clock, 20000u);
}

TEST_F(DriveInit, OneEmulatedSecondAdvancesTheClockBy999996)
{
    maincpu_clk = 1;
    // Serving the reset sets the drive clock anew, so it has to happen before the start value is
    // taken.
    drive_on_vsync();  // the reset served
    const CLOCK start = target();
    const uint32_t accum = cpu()->cycle_accum;
    maincpu_clk += 985248;
    drive_on_vsync();
    // 985248 * 66517 = 999996 * 65536 + 3360. The fraction already in the accumulator is added to
    // those 3360, and a sum above 0xFFFF carries one more whole cycle.
    EXPECT_EQ(target() - start, 999996u + (accum + 3360 > 0xFFFF ? 1u : 0u));
    EXPECT_LT(cpu()->cycle_correction, 8u) << "within one instruction";
}

TEST_F(DriveInit, SettingATypeInstallsItsClockRomStartAndLed)
{
    // Unit 9 starts disabled, so this one resource call both installs the type and enables the
    // unit.
    ASSERT_EQ(resource_set_value("Drive9Type", 1581), 0);
    EXPECT_EQ(unit(1)->enable, 1);
    EXPECT_EQ(unit(1)->clock_frequency, 2);
    EXPECT_EQ(unit(1)->rom_start, 0x8000);
    EXPECT_EQ(drive_led_color[1], 1);
    // The 1581 patch is always there; its original bytes are not kept.
    EXPECT_EQ(unit(1)->rom[0xAF6F & 0x7FFF], 0x4C);
    EXPECT_EQ(unit(1)->rom[0xDAEE & 0x7FFF], 0x00);
    // Going from the 1581 to another type shows that the double clock and the ROM start are
    // replaced and do not linger.
    ASSERT_EQ(resource_set_value("Drive9Type", 1542), 0);
    EXPECT_EQ(unit(1)->rom_start, 0xC000);
    EXPECT_EQ(drive_led_color[1], 1);
    EXPECT_EQ(unit(1)->clock_frequency, 1);
}

// The 1541 idle patch: none for method 0, for method 2 with the original
// bytes saved; a 1541-II is never patched.
struct patch_case {
    int type;
    int method;
    bool patched;
};

class DriveIdlePatch : public DriveCore, public ::testing::WithParamInterface<patch_case> {};

TEST_P(DriveIdlePatch, OnlyA1541WithMethod2IsPatched)
{
    const patch_case &c = GetParam();
    drive_state *d = unit(0);
    d->type = c.type;
    drive_models_copy_rom(0);
    // Read before patching, because the patch overwrites this byte. ROM offsets are the address
    // masked to 32 KB: $EC9B becomes 0x6C9B.
    const uint8_t original = d->rom[0xEC9B & 0x7FFF];
    d->idle_method = c.method;
    driverom_patch_idle(d);
    EXPECT_EQ(d->rom[0xEC9B & 0x7FFF] == 0x00, c.patched);
    EXPECT_EQ(d->rom[0xEAE4 & 0x7FFF] == 0xEA, c.patched);
    // This branch runs for methods 0 and 2 alike, so the bytes are expected to be saved even when
    // no patch is applied.
    if (c.type == DRIVE_TYPE_1541) {
        EXPECT_EQ(d->rom_idle_saved[0], original);
        EXPECT_EQ(d->rom_idle_saved[1], 0xE4);
        EXPECT_EQ(d->rom_idle_saved[4], 0xE9);
        // Back to method 0: the saved bytes return.
        d->idle_method = 0;
        driverom_apply_1541_idle(d);
        EXPECT_EQ(d->rom[0xEC9B & 0x7FFF], original);
        EXPECT_EQ(d->rom[0xEAE9 & 0x7FFF], 0xE9);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, DriveIdlePatch,
                         ::testing::Values(patch_case{DRIVE_TYPE_1541, 0, false},
                                           patch_case{DRIVE_TYPE_1541, 2, true},
                                           patch_case{DRIVE_TYPE_1541II, 2, false}));

TEST_F(DriveInit, AnUnmappedPageReadsTheHighByteOfTheAddress)
{
    const drivecpu_memory *mem = ctx()->cpu_memory;
    EXPECT_EQ(mem->read_table[0x5A](ctx(), 0x5A12), 0x5A);
    // The table has an entry past page $FF that repeats page 0, so an address running over the top
    // wraps: ($FFFF + 1) >> 8 is 0x100.
    EXPECT_EQ(mem->read_table[0x100], mem->read_table[0]);
}

TEST_F(DriveInit, WatchSwitchRoutesEveryPageAndATypeChangeEndsIt)
{
    drive_memory_toggle_watch(ctx(), 1);
    const drivecpu_memory *mem = ctx()->cpu_memory;
    for (int page = 0; page < DRIVE_PAGE_ENTRIES; page++) {
        ASSERT_EQ(mem->read_table[page], drive_read_watch) << page;
        ASSERT_EQ(mem->store_table[page], drive_store_watch) << page;
    }
    // Watched pages are read through their handlers: no fetch window.
    load_program({0xEA, 0x4C, 0x00, 0x03});
    // A limit of -1 lies below every PC, so no instruction can be fetched directly, past the watch
    // handlers.
    EXPECT_EQ(cpu()->fetch_limit, -1);
    // The watch handler still returns what the mapped page holds, here the first ROM byte.
    EXPECT_EQ(mem->read_table[0x80](ctx(), 0x8000), unit()->rom[0]);
    ASSERT_EQ(resource_set_value("Drive8Type", 1571), 0);
    EXPECT_EQ(mem->read_table[0x80], drive_read_rom);
}

// For every PC the fetch window's three bytes equal what the page tables
// read there, for each type the model maps.
TEST_F(DriveInit, TheFetchWindowAgreesWithThePageTables)
{
    for (int type : {DRIVE_TYPE_1541, DRIVE_TYPE_1541II, DRIVE_TYPE_1571, DRIVE_TYPE_1581,
                     DRIVE_TYPE_1001, DRIVE_TYPE_2031, DRIVE_TYPE_2040, DRIVE_TYPE_4040}) {
        SCOPED_TRACE(type);
        drive_set_type(type, ctx());
        drive_memory_init(ctx(), type);
        for (int i = 0; i < 0x800; i++) {
            // The step of 3 makes neighbouring bytes differ, so a window shifted by a byte or two
            // within RAM fails the comparison.
            ram()[i] = static_cast<uint8_t>(i * 3 + 1);
        }
        // The counter is 32 bits wide so that the loop can end after $FFFF; a 16-bit one would
        // wrap to 0.
        for (uint32_t pc = 0; pc <= 0xFFFF; pc++) {
            cpu_registers r = cpu()->registers;
            r.pc = pc;
            drivecpu_set_registers(ctx(), r);
            const drivecpu_state *c = cpu();
            // The limit is exclusive and signed: a PC at or above it has no window, and -1 rules
            // out every PC.
            if (static_cast<int>(pc) >= c->fetch_limit) {
                continue;
            }
            // Three bytes cover the longest 6502 instruction, an opcode with two operand bytes.
            for (uint32_t k = 0; k < 3; k++) {
                const uint16_t a = static_cast<uint16_t>(pc + k);
                const uint8_t by_table = ctx()->cpu_memory->read_table[a >> 8](ctx(), a);
                ASSERT_EQ(c->fetch_base[pc + k], by_table) << std::hex << "pc " << pc;
            }
        }
        // With the PC at $F000 each listed type but the 1001 gets the limit 0xFFFD. The last PC
        // inside is then $FFFC, whose three bytes end at $FFFE.
        EXPECT_EQ(type != DRIVE_TYPE_1001, [&] {
            cpu_registers r = cpu()->registers;
            r.pc = 0xF000;
            drivecpu_set_registers(ctx(), r);
            return cpu()->fetch_limit == 0xFFFD;
        }());
    }
}

TEST_F(DriveInit, TheIoAreasFollowTheType)
{
    ASSERT_EQ(drive_io_areas(ctx()).size(), 2u);
    EXPECT_EQ(drive_io_areas(ctx())[1].name, "VIA2");
    // Only the type field is written, without a new memory map, so the list is shown to depend on
    // that field at the time of the call. An unknown type gives an empty list.
    unit()->type = DRIVE_TYPE_1581;
    const auto areas = drive_io_areas(ctx());
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].name, "CIA");
    EXPECT_EQ(areas[1].start, 0x6000);
    unit()->type = 4711;
    EXPECT_TRUE(drive_io_areas(ctx()).empty());
}

TEST_F(DriveInit, PresetsHandTheVirtualDrivesLoadOverByType)
{
    const uint8_t id[2] = {0x41, 0x42};
    drive_preset_dos_state(id, 18, 1, ctx());
    EXPECT_EQ(ram()[0x12], 0x41);
    EXPECT_EQ(ram()[0x17], 0x42);
    EXPECT_EQ(ram()[0x18], 18);
    EXPECT_EQ(ram()[0x19], 1);
    EXPECT_EQ(ram()[0x22], 18);
    const bytes sector(256, 0x5C);
    drive_preset_sector_buffer(17, 0, sector.data(), ctx());
    // The sector preset also moves the head: track 17 becomes half-track 34.
    EXPECT_EQ(unit()->current_half_track, 34);
    EXPECT_EQ(bytes(ram() + 0x400, ram() + 0x500), sector);

    // A 1581's head moves, its RAM stays.
    ASSERT_EQ(resource_set_value("Drive8Type", 1581), 0);
    // The 1541 presets above wrote to these two addresses, so they are cleared first; otherwise
    // old values could be taken for a new write.
    ram()[0x12] = 0;
    ram()[0x400] = 0;
    drive_preset_dos_state(id, 40, 3, ctx());
    drive_preset_sector_buffer(20, 0, sector.data(), ctx());
    EXPECT_EQ(ram()[0x12], 0);
    EXPECT_EQ(ram()[0x400], 0);
    EXPECT_EQ(unit()->current_half_track, 40);
}

// Owns the attached image. TearDown detaches it from unit 8 before closing it, and does both
// before the core goes away; a test that attached nothing skips this.
class DriveHandOver : public DriveCore {
protected:
    void TearDown() override
    {
        if (image_ != nullptr) {
            driveimage_detach(image_.get(), 8);
            disk_image_detach_close(image_.get());
        }
        DriveCore::TearDown();
    }
    disk_image *attach(const bytes &file)
    {
        disk_image_init();
        write_bytes(dir_.file("disk.d64"), file);
        image_ = std::make_unique<disk_image>();
        disk_image_side_new(image_.get());
        disk_image_set_file_name(image_.get(), dir_.file("disk.d64").c_str());
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // pointer does not allow. The returned pointer stays owned by image_.
        EXPECT_EQ(disk_image_attach_open(image_.get()), 0);
        EXPECT_EQ(driveimage_attach(image_.get(), 8), 0);
        return image_.get();
    }
    std::unique_ptr<disk_image> image_;
};

TEST_F(DriveHandOver, SwitchingOffWritesTheDirtyTrackAndSwitchingOnRebuildsTheTracks)
{
    disk_image *image = attach(patterned_d64());
    drive_state *d = unit();
    // The head must be on track 17 so that gcr_track_data is the track the sector is stored into.
    // Sector 20 is the last of that track's 21.
    drive_move_head(2 * 17, d);
    const bytes written(256, 0xC3);
    ASSERT_EQ(
        gcr_store_sector(d->gcr_track_data, unsigned(d->gcr_track_size), written.data(), 17, 20),
        0);
    // gcr_store_sector() gets only the raw track buffer and cannot mark the unit, so the flag is
    // set by hand. It is what makes switching off write the track back to the image.
    d->gcr_dirty_track = 1;
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
    EXPECT_EQ(d->enable, 0);
    EXPECT_EQ(d->gcr_dirty_track, 0);
    uint8_t buffer[256];
    ASSERT_EQ(disk_image_get_sector(image, buffer, 17, 20), 0);
    EXPECT_EQ(bytes(buffer, buffer + 256), written);

    // The virtual drive changes a sector meanwhile: the true drive sees it.
    const bytes changed(256, 0x7E);
    ASSERT_EQ(disk_image_put_sector(image, changed.data(), 1, 0), 0);
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 1), 0);
    EXPECT_EQ(d->enable, 1);
    uint8_t from_gcr[256];
    // Index 0 of the GCR store holds track 1. The new bytes there show that the tracks were
    // encoded again from the image and not kept from before the switch.
    ASSERT_EQ(gcr_fetch_sector(d->gcr->track_data[0], d->gcr->track_size[0], from_gcr, 1, 0), 0);
    EXPECT_EQ(bytes(from_gcr, from_gcr + 256), changed);
}

}  // namespace
