// The true drives in a snapshot, on the serial-bus family: unit 8 a 1541
// and unit 9 a 1571, both running the test DOS (tests/roms/dos1541.s).
// Restored drives go on exactly like the saved ones; the module holds what
// the options ask for; values from the file that would reach outside the
// drive's store or tables are refused; restored GCR tracks are never
// written back into an image.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "drive/drive_fixture.h"
#include "drive/drivesnapshot.h"
#include "drive/gcr.h"
#include "drive/iec/wd1770.h"
#include "services/drive.h"
#include "services/storage.h"
#include "storage/attach.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"
#include "support/d81_drive_fixture.h"
#include "support/iec_drive_fixture.h"
#include "support/snapshot_file.h"

namespace {

// The test DOS's mailbox in drive RAM: track and sector say which block, and COMMAND stays nonzero
// until the job is done. BLOCK is the 256-byte buffer that a read fills and a write takes its data
// from.
constexpr uint16_t COMMAND = 0x0200;
constexpr uint16_t TRACK = 0x0201;
constexpr uint16_t SECTOR = 0x0202;
constexpr uint16_t BLOCK = 0x0300;
constexpr uint8_t READ = 1;
constexpr uint8_t WRITE = 2;
// Length of one unit's block in the body of "DRIVE". Two of them after the 4 leading bytes end at
// 4 + 2 * 46 = 96; the body is 104 bytes long, so 8 more follow.
constexpr int UNIT_BLOCK = 46;
// Offsets in "DRIVE"'s body of a unit block's fields.
constexpr size_t HALF_TRACK = 14;
constexpr size_t HEAD_OFFSET = 24;
constexpr size_t ZONE_TABLE = 38;
constexpr size_t TYPE = 42;
// Offset in the body of "GCRIMAGE0" of the track sizes, one dword each. They come after the track
// data, 2 * 70 tracks of 7928 bytes, so at 1109920.
constexpr size_t GCR_SIZES = 2 * 70 * 7928;

// Offset in the body of "DRIVE", module header not counted. The type of unit 9, index 1, is at 4 +
// 46 + 42 = 92.
size_t unit_field(int unit_index, size_t field) { return 4 + unit_index * UNIT_BLOCK + field; }

// The D64 of drive_fixture.h with every byte changed, so that the two can
// be told apart.
std::vector<uint8_t> other_d64()
{
    std::vector<uint8_t> d64 = patterned_d64();
    for (uint8_t &b : d64) {
        b ^= 0x5A;
    }
    // Block 357 is track 18 sector 0, after 17 tracks of 21 sectors. Its bytes 162 and 163 are the
    // disk ID, which is set after the XOR so that it is $41 $42 here whatever the pattern held.
    d64[357 * 256 + 162] = 0x41;
    d64[357 * 256 + 163] = 0x42;
    return d64;
}

// Saves the drives to files in the test's directory, changes the files where a test needs it, and
// loads them back into the same drives. There is no running main CPU: time passes only in
// run_both().
class DriveSnapshot : public IecDrive {
protected:
    void write_roms() override
    {
        write_rom("dos1541", dos);
        // The 1571's ROM is twice as long as the 1541's, so it gets two copies of the same DOS.
        std::vector<uint8_t> both = dos;
        both.insert(both.end(), dos.begin(), dos.end());
        write_rom("dos1571", both);
    }
    void SetUp() override
    {
        IecDrive::SetUp();
        ASSERT_EQ(init_result_, 0) << log_text();
        ASSERT_EQ(set_type(DRIVE_TYPE_1571, 1), 0);
        d64_file_ = dir_.file("disk.d64");
        // Kept in memory as well as on disk, so that blocks the drive has read can be compared
        // with what was attached.
        d64_ = patterned_d64();
        write_bytes(d64_file_, d64_);
        d64_image_ = attach(d64_file_);
        ASSERT_NE(d64_image_, nullptr);
        run_both(60000);  // both resets served, idling
    }

    // Stands in for the main CPU: moves its clock on by n cycles and lets both drives run up to
    // it.
    static void run_both(CLOCK n)
    {
        maincpu_clk += n;
        drive_catch_up_all(maincpu_clk);
    }
    // Leaves a command of the test DOS in unit 8's mailbox.
    static void give(uint8_t what, int track, int sector)
    {
        ram()[TRACK] = static_cast<uint8_t>(track);
        ram()[SECTOR] = static_cast<uint8_t>(sector);
        // Written after track and sector, since this is the byte that starts the job.
        ram()[COMMAND] = what;
    }
    // Runs until unit 8's DOS is done; false after two emulated seconds.
    static bool finish()
    {
        // At most 200 steps of 10000 cycles, 2000000 in all. The drives can run up to a step
        // beyond the end of the job, so the clock on return is not the moment it ended.
        for (int i = 0; i < 200 && ram()[COMMAND] != 0; i++) {
            run_both(10000);
        }
        return ram()[COMMAND] == 0;
    }

    // `disks` and `roms` are the two save options, passed on as they are. Failures are reported
    // here, and the path is returned in either case.
    std::string save(const std::string &name, int disks, int roms)
    {
        const std::string path = dir_.file(name);
        snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(drive_write_snapshot(s, disks, roms), 0) << log_text();
        EXPECT_EQ(snapshot_close(s), 0);
        return path;
    }
    // Gives the result of drive_read_snapshot(), which the tests expect to be 0 or, for a refused
    // file, -1. A file that does not open gives -2, so it cannot pass for a refusal.
    static int load(const std::string &path)
    {
        uint8_t major = 0, minor = 0;
        snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        if (s == nullptr) {
            return -2;
        }
        const int result = drive_read_snapshot(s);
        snapshot_close(s);
        return result;
    }
    // A copy of the file with `bytes` put into a module's body at `at`.
    std::string patched(const std::string &path, const std::string &module, size_t at,
                        const std::vector<uint8_t> &bytes, const std::string &name)
    {
        // Only bytes in place are replaced, so the module keeps its length and the original file
        // is left alone for further cases.
        const std::vector<uint8_t> file = read_bytes(path);
        std::vector<module_bytes> modules = split_modules(file);
        bool found = false;
        for (module_bytes &m : modules) {
            if (m.name == module) {
                found = true;
                for (size_t i = 0; i < bytes.size(); i++) {
                    // `at` counts from the body, so the header's length is added. The checked at()
                    // throws if a patch would run past the module.
                    m.bytes.at(SNAPSHOT_MODULE_HEADER_LENGTH + at + i) = bytes[i];
                }
            }
        }
        // Without this a misspelt module name would give an unchanged copy, and a case that
        // expects success would pass for nothing.
        EXPECT_TRUE(found) << module;
        const std::string out = dir_.file(name);
        write_bytes(out, join_modules(file, modules));
        return out;
    }
    // Little-endian, as the snapshot stores it: 30000, or 0x7530, becomes 30 75 00 00 in
    // hexadecimal.
    static std::vector<uint8_t> dword(uint32_t v)
    {
        return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }

    std::string d64_file_;
    std::vector<uint8_t> d64_;
    disk_image *d64_image_ = nullptr;
};

TEST_F(DriveSnapshot, RestoredDrivesRunOnExactlyAsTheSavedOnes)
{
    // Unit 8 in the middle of a read on track 25, motor on; unit 9 idles.
    give(READ, 25, 7);
    // Far enough for the motor and the byte-ready line to be active, but with the read unfinished,
    // so that the state saved is one in mid-transfer. The checks below hold this.
    run_both(30000);
    ASSERT_EQ(unit(0)->byte_ready_active, DRIVE_BYTE_READY_ACTIVE);
    ASSERT_NE(ram()[COMMAND], 0) << "still reading";
    const CLOCK saved_at = maincpu_clk;
    const std::string file = save("state.tsf", 1, 1);

    // 59745 cycles, run once from the saved state and once from the restored one. The odd 777
    // keeps the end off a frame boundary.
    constexpr CLOCK RUN_ON = 3 * 19656 + 777;
    run_both(RUN_ON);
    // Saving does not move the clock, so the RAM copies below belong to the same moment as these
    // modules.
    const std::vector<module_bytes> expected = split_modules(read_bytes(save("a.tsf", 1, 1)));
    const std::vector<uint8_t> expected_ram8(ram(0), ram(0) + 0x800);
    const std::vector<uint8_t> expected_ram9(ram(1), ram(1) + 0x800);

    // The disk goes on meanwhile, and the attached image changes.
    run_both(200000);
    // The clock is set back by hand before the load, so that the restored drives start from the
    // clock they were saved at and the same RUN_ON ends at the same point.
    maincpu_clk = saved_at;
    ASSERT_EQ(load(file), 0) << log_text();
    EXPECT_NE(log_text().find("Drive 8: RESET (For undump)."), std::string::npos);
    run_both(RUN_ON);
    const std::vector<module_bytes> actual = split_modules(read_bytes(save("b.tsf", 1, 1)));

    EXPECT_EQ(std::vector<uint8_t>(ram(0), ram(0) + 0x800), expected_ram8);
    EXPECT_EQ(std::vector<uint8_t>(ram(1), ram(1) + 0x800), expected_ram9);
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) {
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_TRUE(actual[i].bytes == expected[i].bytes) << actual[i].name << " differs";
    }
    // And the read the DOS was busy with ends with the block of the disk.
    ASSERT_TRUE(finish());
    // 17 tracks of 21 sectors, then tracks 18 to 24 with 19 each, then 7 more: block 497, byte
    // 127232.
    const size_t at = (17 * 21 + 7 * 19 + 7) * 256;  // track 25 sector 7
    EXPECT_TRUE(std::vector<uint8_t>(ram() + BLOCK, ram() + BLOCK + 256) ==
                std::vector<uint8_t>(d64_.begin() + long(at), d64_.begin() + long(at + 256)));
}

TEST_F(DriveSnapshot, TheModulesFollowTheSaveOptions)
{
    // Written whatever the options are. The lists are compared as vectors, so the order of the
    // modules counts as well as their names.
    const std::vector<std::string> chips = {"DRIVE",     "DRIVECPU0",  "1541VIA1D0", "VIA2D0",
                                            "DRIVECPU1", "1541VIA1D1", "CIA1571D1",  "VIA2D1"};
    // Appends to a copy, so `chips` stays the same for the other rows.
    auto with = [&chips](std::vector<std::string> more) {
        std::vector<std::string> all = chips;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const struct {
        int disks, roms;
        std::vector<std::string> names;
    } cases[] = {
        {0, 0, chips},
        // Unit 9 has no disk: no module of its own for it.
        {1, 0, with({"GCRIMAGE0"})},
        {0, 1, with({"DRIVEROM0", "DRIVEROM1"})},
        {1, 1, with({"GCRIMAGE0", "DRIVEROM0", "DRIVEROM1"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "disks " << c.disks << " roms " << c.roms);
        const std::vector<uint8_t> file = read_bytes(save("m.tsf", c.disks, c.roms));
        EXPECT_EQ(module_names(file), c.names);
        for (const module_bytes &m : split_modules(file)) {
            const size_t body = m.bytes.size() - SNAPSHOT_MODULE_HEADER_LENGTH;
            if (m.name == "DRIVE") {
                // 4 bytes, two unit blocks of 46 and 8 bytes after them.
                EXPECT_EQ(body, 104u);
            } else if (m.name == "GCRIMAGE0") {
                // 2 * 70 * 7928 = 1109920 bytes of tracks and 70 sizes of 4 bytes, 280 in all.
                EXPECT_EQ(body, 1110200u);
            } else if (m.name == "DRIVEROM0") {
                EXPECT_EQ(body, 16384u);
            } else if (m.name == "DRIVEROM1") {
                EXPECT_EQ(body, 32768u);
            }
        }
    }
}

TEST_F(DriveSnapshot, BothUnitBlocksAreWrittenWhenUnit9HasNoDrive)
{
    // With no drive there, unit 9 has no CPU, chip or ROM module, but its block in "DRIVE"
    // remains: the body still has 104 bytes, so the offsets in it do not depend on which units
    // exist.
    ASSERT_EQ(set_type(DRIVE_TYPE_NONE, 1), 0);
    const std::vector<uint8_t> file = read_bytes(save("one.tsf", 0, 1));
    EXPECT_EQ(module_names(file), (std::vector<std::string>{"DRIVE", "DRIVECPU0", "1541VIA1D0",
                                                            "VIA2D0", "DRIVEROM0"}));
    EXPECT_EQ(split_modules(file)[0].bytes.size(), SNAPSHOT_MODULE_HEADER_LENGTH + 104u);
    ASSERT_EQ(load(dir_.file("one.tsf")), 0) << log_text();
    EXPECT_EQ(unit(0)->enable, 1);
    // The missing modules of unit 9 are no error when its block says there is no drive.
    EXPECT_EQ(unit(1)->enable, 0);
}

TEST_F(DriveSnapshot, WithoutTrueEmulationNothingIsWrittenAndReadingSwitchesItOff)
{
    // Saved before the switch below, so this file has the drive modules and the second one has
    // none.
    const std::string on = save("on.tsf", 0, 0);
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
    const std::string off = save("off.tsf", 1, 1);
    EXPECT_TRUE(module_names(read_bytes(off)).empty());

    // True emulation is off at this point, so the 1 below can only come from the file.
    ASSERT_EQ(load(on), 0) << log_text();
    EXPECT_EQ(drive_true_emulation, 1);
    EXPECT_EQ(unit(0)->enable, 1);
    // A file without drive modules is valid: the read succeeds and takes their absence to mean
    // that true emulation was off.
    ASSERT_EQ(load(off), 0) << log_text();
    EXPECT_EQ(drive_true_emulation, 0);
    EXPECT_EQ(unit(0)->enable, 0);
}

TEST_F(DriveSnapshot, RestoredTracksAreRunOnAndNeverWrittenBack)
{
    const std::string file = save("gcr.tsf", 1, 0);
    // Another disk in the drive when the snapshot comes back.
    detach(d64_image_);
    const std::string other_file = dir_.file("other.d64");
    write_bytes(other_file, other_d64());
    disk_image *other = attach(other_file);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(load(file), 0) << log_text();
    // The unit runs on the tracks from the file and is no longer tied to an image, although the
    // other disk was attached just before the load.
    EXPECT_EQ(unit(0)->image, nullptr);
    EXPECT_EQ(unit(0)->gcr_image_loaded, 1);

    give(READ, 3, 5);
    ASSERT_TRUE(finish());
    // Two tracks of 21 sectors and 5 more: block 47, byte 12032. The other disk differs here in
    // every byte, so the comparison shows which tracks the head reads.
    const size_t at = (2 * 21 + 5) * 256;
    EXPECT_TRUE(std::vector<uint8_t>(ram() + BLOCK, ram() + BLOCK + 256) ==
                std::vector<uint8_t>(d64_.begin() + long(at), d64_.begin() + long(at + 256)))
        << "the block of the saved disk";

    for (int i = 0; i < 256; i++) {
        ram()[BLOCK + i] = 0xC3;
    }
    // The write changes the restored tracks in memory, so there is something that could reach the
    // image file.
    give(WRITE, 3, 5);
    ASSERT_TRUE(finish());
    // The file is compared only after the detach, by which time tracks still held in memory would
    // have been written out.
    ASSERT_EQ(driveimage_detach(other, 8), 0);
    EXPECT_TRUE(read_bytes(other_file) == other_d64()) << "the image took restored tracks";
}

TEST_F(DriveSnapshot, ValuesOutsideTheStoreAndTablesAreRefused)
{
    const std::string plain = save("plain.tsf", 0, 0);
    // The track sizes exist only in a file saved with disks, so those cases need this second file.
    const std::string disks = save("disks.tsf", 1, 0);
    // Each row puts `bytes` at `at` in one module and gives the result load() must have. Values on
    // both sides of a limit are tried: half tracks 2 and 141 pass while 1 and 142 do not, and a
    // track may have 7928 bytes, the room it has in the store, but not 7929. 0x80000000 would be
    // negative as a signed int.
    const struct {
        const char *what;
        const std::string &file;
        const char *module;
        size_t at;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"half track 0", plain, "DRIVE", unit_field(0, HALF_TRACK), {0, 0}, -1},
        {"half track 1 of unit 9", plain, "DRIVE", unit_field(1, HALF_TRACK), {1, 0}, -1},
        {"half track 142", plain, "DRIVE", unit_field(0, HALF_TRACK), {142, 0}, -1},
        {"half track 2", plain, "DRIVE", unit_field(0, HALF_TRACK), {2, 0}, 0},
        {"half track 141", plain, "DRIVE", unit_field(1, HALF_TRACK), {141, 0}, 0},
        {"zone table 1", plain, "DRIVE", unit_field(0, ZONE_TABLE), dword(1), -1},
        {"zone table 4095", plain, "DRIVE", unit_field(1, ZONE_TABLE), dword(4095), -1},
        {"zone table 16384", plain, "DRIVE", unit_field(0, ZONE_TABLE), dword(16384), -1},
        {"zone table 12288", plain, "DRIVE", unit_field(0, ZONE_TABLE), dword(12288), 0},
        {"track size 7929", disks, "GCRIMAGE0", GCR_SIZES + 4 * 17, dword(7929), -1},
        {"track size 0x80000000", disks, "GCRIMAGE0", GCR_SIZES, dword(0x80000000u), -1},
        {"track size 7928", disks, "GCRIMAGE0", GCR_SIZES + 4 * 69, dword(7928), 0},
        {"unknown type on unit 8", plain, "DRIVE", unit_field(0, TYPE), dword(1234), -1},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case a file of its own. The drives are not set up anew in
        // between, so every load starts from what the one before left.
        const std::string file =
            patched(c.file, c.module, c.at, c.bytes, "case" + std::to_string(n++) + ".tsf");
        EXPECT_EQ(load(file), c.result) << log_text();
    }
    // A refused track size leaves the unit's tracks as they were.
    EXPECT_EQ(unit(0)->gcr->track_size[17], gcr_zone_sizes[2]);
}

TEST_F(DriveSnapshot, Unit9ComesBackAsA1571CrAndIsSwitchedOffForTheDualDrives)
{
    ASSERT_EQ(set_type(DRIVE_TYPE_1571CR, 1), 0);
    ASSERT_EQ(unit(1)->type, DRIVE_TYPE_1571CR);
    const std::string file = save("cr.tsf", 0, 1);
    ASSERT_EQ(load(file), 0) << log_text();
    EXPECT_EQ(unit(1)->type, DRIVE_TYPE_1571CR);
    EXPECT_EQ(unit(1)->enable, 1);

    // Types that unit 9 cannot have next to unit 8, together with no drive at all.
    for (int type : {DRIVE_TYPE_NONE, DRIVE_TYPE_2040, DRIVE_TYPE_3040, DRIVE_TYPE_4040,
                     DRIVE_TYPE_8050, DRIVE_TYPE_8250}) {
        SCOPED_TRACE(type);
        // The unpatched file is loaded again in every round to switch unit 9 on; otherwise it
        // would still be off from the round before and the check below would prove nothing.
        ASSERT_EQ(load(file), 0);
        ASSERT_EQ(unit(1)->enable, 1);
        const std::string off = patched(file, "DRIVE", unit_field(1, TYPE),
                                        dword(static_cast<uint32_t>(type)), "off.tsf");
        // Not a failure, unlike an unknown type: the read succeeds, and only unit 9 is switched
        // off.
        EXPECT_EQ(load(off), 0) << log_text();
        EXPECT_EQ(unit(1)->enable, 0);
        EXPECT_EQ(unit(0)->enable, 1);
    }
}

TEST_F(DriveSnapshot, ANewerModuleVersionIsReportedAndRead)
{
    const std::string file = save("v.tsf", 0, 0);
    std::vector<module_bytes> modules = split_modules(read_bytes(file));
    ASSERT_EQ(modules[0].name, "DRIVE");
    // Counted from the start of the module, so this lies in its header and not in its body.
    modules[0].bytes[17] = 1;  // minor version
    const std::string newer = dir_.file("newer.tsf");
    write_bytes(newer, join_modules(read_bytes(file), modules));
    EXPECT_EQ(load(newer), 0) << log_text();
    EXPECT_NE(log_text().find("Snapshot module version (1.1) newer than 1.0."), std::string::npos);
    EXPECT_EQ(unit(0)->enable, 1);
}

TEST_F(DriveSnapshot, AHeadOffsetPastTheTrackIsTakenModuloItsLength)
{
    // Saved without disks where the head stood far along a longer track.
    const std::string file = save("head.tsf", 0, 0);
    // Longer than any track can be, since a track has at most 7928 bytes.
    const std::string far =
        patched(file, "DRIVE", unit_field(0, HEAD_OFFSET), dword(30000), "far.tsf");
    ASSERT_EQ(load(far), 0) << log_text();
    const int size = unit(0)->gcr_track_size;
    // Checked first because the next line divides by it.
    ASSERT_GT(size, 0);
    // On a track of 7692 bytes, for example, the head would be at 30000 - 3 * 7692 = 6924.
    EXPECT_EQ(unit(0)->gcr_head_offset, 30000 % size);

    // With no disk, a half track beyond the layout's tracks is empty: the
    // head at its start.
    detach(d64_image_);
    // Built from `far`, so the offset is still 30000. Half track 100 is track 50, past the 35 of
    // the 1541; its size is 0, and there is no length to take the offset modulo.
    const std::string empty =
        patched(far, "DRIVE", unit_field(0, HALF_TRACK), {100, 0}, "empty.tsf");
    ASSERT_EQ(load(empty), 0) << log_text();
    EXPECT_EQ(unit(0)->gcr_track_size, 0);
    EXPECT_EQ(unit(0)->gcr_head_offset, 0);
}

// A 1581 on unit 8 whose D81 goes through the attach layer, as a user
// attaches it: bound to the WD1770 and to the virtual drive.
class D81Snapshot : public DriveSnapshot {
protected:
    void write_roms() override
    {
        std::vector<uint8_t> both = dos;
        both.insert(both.end(), dos.begin(), dos.end());
        write_rom("dos1541", dos);
        write_rom("dos1571", both);
        write_rom("dos1581", both);
    }
    void SetUp() override
    {
        // Set before anything else, so that the temporary image a load creates lands in the test's
        // own directory.
        set_env(temp_dir_variable, dir_.path().string().c_str());
        // Goes straight to IecDrive::SetUp(), past the one of DriveSnapshot, so that no D64 is
        // attached to unit 8.
        IecDrive::SetUp();
        ASSERT_EQ(init_result_, 0) << log_text();
        ASSERT_EQ(attach_resources_init(), 0);
        vdrive_init();
        serial_devices_init();
        attach_init();
        // Unit 8 becomes a 1581 before the attach, so the D81 finds the controller it is to be
        // bound to, as the check on wd1770_get_image() confirms.
        ASSERT_EQ(set_type(DRIVE_TYPE_1581, 0), 0);
        d81_ = patterned_d81();
        d81_file_ = dir_.file("disk.d81");
        write_bytes(d81_file_, d81_);
        ASSERT_EQ(attach_disk(8, d81_file_.c_str()), 0) << log_text();
        ASSERT_NE(wd1770_get_image(0), nullptr);
        run_both(60000);
    }
    void TearDown() override
    {
        // The images go first, while the layers they are attached through still exist. The
        // variable set first in SetUp() is removed last.
        attach_detach_all_at_exit();
        attach_shutdown();
        serial_shutdown();
        realdevice_shutdown();
        IecDrive::TearDown();
        unset_env(temp_dir_variable);
    }

    std::vector<uint8_t> d81_;
    std::string d81_file_;
};

TEST_F(D81Snapshot, TheControllersImageIsSavedAndImportedIntoATemporaryImage)
{
    const std::string file = save("d81.tsf", 1, 0);
    const std::vector<module_bytes> modules = split_modules(read_bytes(file));
    const module_bytes *image0 = nullptr;
    for (const module_bytes &m : modules) {
        // A 1581's disk is saved as plain sectors, not as GCR tracks.
        EXPECT_NE(m.name, "GCRIMAGE0");
        if (m.name == "IMAGE0") {
            image0 = &m;
        }
    }
    ASSERT_NE(image0, nullptr);
    const size_t body = SNAPSHOT_MODULE_HEADER_LENGTH;
    // A type word and 80 tracks of 40 sectors: 2 + 3200 * 256 = 819202 bytes after the header.
    ASSERT_EQ(image0->bytes.size(), body + 2 + 3200u * 256);
    EXPECT_EQ(image0->bytes[body] | image0->bytes[body + 1] << 8, 1581);

    // With the original gone from the controller, any image found after the load must have come
    // from the snapshot.
    attach_detach_disk(8);
    ASSERT_EQ(wd1770_get_image(0), nullptr);
    ASSERT_EQ(load(file), 0) << log_text();
    const char *name = attach_get_image_name(8);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::string(name), d81_file_);
    disk_image *image = wd1770_get_image(0);
    ASSERT_NE(image, nullptr);
    uint8_t sector[256];
    int differing = 0;
    for (int t = 1; t <= D81_TRACKS; t++) {
        for (int s = 0; s < D81_SECTORS; s++) {
            ASSERT_EQ(disk_image_get_sector(image, sector, unsigned(t), unsigned(s)), 0);
            // Counted and checked once after the loops, so a bad import gives one failure and not
            // up to 3200.
            differing += std::vector<uint8_t>(sector, sector + 256) != d81_sector(d81_, t, s);
        }
    }
    EXPECT_EQ(differing, 0);
    const vdrive *v = attach_get_vdrive(8);
    // Track 40 sector 0 is compared with the virtual drive's own copy, which shows that the import
    // reached this side too and not just the controller.
    EXPECT_TRUE(std::vector<uint8_t>(v->bam, v->bam + 256) == d81_sector(d81_, 40, 0))
        << "the BAM read again";

    // The imported file goes with the detach.
    const std::string imported = name;
    attach_detach_disk(8);
    EXPECT_FALSE(std::filesystem::exists(imported));
}

TEST_F(D81Snapshot, AnImageOfAnUnknownTypeFailsTheRead)
{
    const std::string file = save("d81.tsf", 1, 0);
    // The type is the first word of the body, low byte first: 0x0641.
    const std::string odd = patched(file, "IMAGE0", 0, {0x41, 0x06}, "odd.tsf");  // 1601
    EXPECT_EQ(load(odd), -1);
    EXPECT_NE(log_text().find("Snapshot of disk image unknown (type 1601)"), std::string::npos);
}

TEST_F(D81Snapshot, NoTemporaryFileFailsTheReadAndKeepsTheAttachedImage)
{
    const std::string file = save("d81.tsf", 1, 0);
    // Changed only after the save. The directory does not exist, so no temporary file can be
    // created in it.
    set_env(temp_dir_variable, dir_.file("missing").c_str());
    EXPECT_EQ(load(file), -1);
    EXPECT_NE(log_text().find("Could not create temporary filename"), std::string::npos);
    // The failed import has not detached the image that was there before.
    EXPECT_EQ(std::string(attach_get_image_name(8)), d81_file_);
}

TEST_F(D81Snapshot, WithoutDisksOnlyTheImageAttachedWhenReadingIsThere)
{
    const std::string file = save("plain.tsf", 0, 0);
    for (const std::string &name : module_names(read_bytes(file))) {
        // Looks for a part of the name, so that it covers "IMAGE0" and "GCRIMAGE0" alike.
        EXPECT_EQ(name.find("IMAGE"), std::string::npos) << name;
    }
    ASSERT_EQ(load(file), 0) << log_text();
    EXPECT_EQ(std::string(attach_get_image_name(8)), d81_file_);
}

}  // namespace
