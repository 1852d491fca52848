// Memory to and from host files, files on a virtual drive and disk blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/zfile.h"
#include "monitor/monitor.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage_create.h"
#include "storage/vdrive/vdrive.h"
#include "support/monitor_doubles.h"
#include "support/scratch_files.h"

namespace {

// Runs the monitor's load, save and block commands against host files in a scratch directory and
// against a D64 image on unit 8. The tests type commands with run() and check the printed text,
// memory and the files left behind. A test that needs the disk calls attach_disk(), and TearDown()
// unbinds and closes it where that happened. The fixture owns the drive and the image; the doubles
// get a plain pointer to the drive.
class MonitorFiles : public ::testing::Test {
protected:
    void SetUp() override { monitor.doubles.directory = dir.path().string() + "/"; }
    void TearDown() override
    {
        if (drive != nullptr) {
            // The drive lets go of the image before the image is closed. Both objects still exist
            // here, since members are destroyed after TearDown().
            vdrive_unbind_image(image.get(), drive->unit, drive.get());
            disk_image_detach_close(image.get());
        }
        zfile_shutdown();
    }

    std::string run(const std::string &line) { return monitor.run(line); }
    uint8_t *ram() { return monitor.computer.ram; }
    std::vector<uint8_t> file(const std::string &name) { return read_file(dir.file(name)); }
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    static std::vector<uint8_t> read_file(const std::string &path)
    {
        std::vector<uint8_t> bytes;
        FILE *f = std::fopen(path.c_str(), "rb");
        if (f != nullptr) {
            // c is an int so that a $FF byte stays distinct from EOF.
            for (int c; (c = std::fgetc(f)) != EOF;) {
                bytes.push_back(static_cast<uint8_t>(c));
            }
            std::fclose(f);
        }
        return bytes;
    }
    // A failed ASSERT returns from this helper alone; the calling test runs on.
    void write_file(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        FILE *f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // A formatted D64 on unit 8's virtual drive.
    void attach_disk()
    {
        disk_image_init();
        vdrive_init();
        const std::string path = dir.file("disk.d64");
        ASSERT_EQ(disk_image_new_file(path.c_str(), DISK_IMAGE_TYPE_D64), 0);
        image = std::make_unique<disk_image>();
        disk_image_side_new(image.get());
        disk_image_set_file_name(image.get(), path.c_str());
        ASSERT_EQ(disk_image_attach_open(image.get()), 0);
        drive = std::make_unique<vdrive>();
        vdrive_setup(drive.get(), 8);
        ASSERT_EQ(vdrive_bind_image(image.get(), 8, drive.get()), 0);
        // Slot 0 is unit 8; from here on commands for device 8 find a disk.
        monitor.doubles.drives[0] = drive.get();
        // The DOS command NEW writes the block map and an empty directory, with TEST as disk name
        // and AB as ID. Saving a file and the bytes expected from track 18 depend on it.
        run("@N:TEST,AB");
    }

    // Declared first and so destroyed last: the directory object outlives the monitor, image and
    // drive that work in it.
    ScratchDir dir;
    monitor_setup monitor;
    std::unique_ptr<disk_image> image;
    std::unique_ptr<vdrive> drive;
};

TEST_F(MonitorFiles, SaveWritesTheLoadAddressBsaveOnlyTheBytes)
{
    for (int i = 0; i < 256; ++i) {
        // The XOR makes all 256 bytes differ, from $5A at $C000 to $A5 at $C0FF, so a shift by one
        // would show.
        ram()[0xC000 + i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    EXPECT_EQ(run("s \"f\" 0 c000 c0ff"), "");
    EXPECT_EQ(monitor.doubles.standard_output, "Saving file `f'...\n");
    const std::vector<uint8_t> saved = file("f");
    // The end address is included: $C000 to $C0FF is 256 bytes, plus two for the load address, low
    // byte first.
    ASSERT_EQ(saved.size(), 258u);
    EXPECT_EQ(saved[0], 0x00);
    EXPECT_EQ(saved[1], 0xC0);
    EXPECT_EQ(saved[2], 0x5A);
    EXPECT_EQ(saved[257], 0xFF ^ 0x5A);
    run("bs \"raw\" 0 c000 c0ff");
    EXPECT_EQ(file("raw"), std::vector<uint8_t>(saved.begin() + 2, saved.end()));
    // Just f and raw: no temporary file stays behind.
    EXPECT_EQ(dir.names().size(), 2u);

    EXPECT_EQ(run("s \"f\" 0 c0ff c000"), "Start address must be below end address.\n");
    EXPECT_EQ(run("s \"f\" 0 c000 8:c0ff"), "Invalid range.\n");
    EXPECT_EQ(run("s \"f\" 7 c000 c0ff"), "Cannot open f.\n");
    EXPECT_EQ(file("f"), saved);
}

#ifndef _WIN32
// Every write of the new file fails as on a full disk: the old one stays.
TEST_F(MonitorFiles, AFailingSaveKeepsTheOldFileWhole)
{
    write_file("f", {1, 2, 3});
    mon_outside outside = monitor_doubles::outside;
    outside.open_file = [](const char *name, const char *mode) -> FILE * {
        // The new file is written under a name ending in .tmp. Opening /dev/full in its place
        // makes the writes fail for lack of space, while other names open as usual.
        if (std::string(name).ends_with(".tmp")) {
            return std::fopen("/dev/full", mode);
        }
        return monitor_doubles::outside.open_file(name, mode);
    };
    mon_set_outside(&outside);
    EXPECT_EQ(run("s \"f\" 0 c000 cfff"), "Saving for `f' failed.\n");
    EXPECT_EQ(file("f"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});
}
#endif

TEST_F(MonitorFiles, LoadTakesTheFileAddressOrTheGivenOne)
{
    write_file("prg", {0x00, 0x30, 0xA9, 0x01, 0x60});
    EXPECT_EQ(run("l \"prg\" 0"), "Loading prg from 3000\n3 bytes\n");
    EXPECT_EQ(ram()[0x3000], 0xA9);
    EXPECT_EQ(ram()[0x3002], 0x60);
    EXPECT_EQ(run("l \"prg\" 0 4000"), "Loading prg from 4000\n3 bytes\n");
    EXPECT_EQ(ram()[0x4002], 0x60);
    // `l` skips the two address bytes even when another address is given. `bl` takes them as data,
    // so 5 bytes arrive, $30 lands at $5001, and the command has to name an address itself.
    EXPECT_EQ(run("bl \"prg\" 0 5000"), "Loading prg from 5000\n5 bytes\n");
    EXPECT_EQ(ram()[0x5001], 0x30);
    EXPECT_EQ(run("bl \"prg\" 0"), "No LOAD address given.\n");
    EXPECT_EQ(run("l \"none\" 0"), "Cannot open none.\n");
    EXPECT_EQ(run("l \"prg\" 12"), "Cannot open prg.\n");
    EXPECT_EQ(run("l \"prg\" 8"), "Cannot open prg.\n");
    EXPECT_EQ(monitor.doubles.basic_start, 0x0801);
}

TEST_F(MonitorFiles, ABasicProgramGoesToTheBasicStartAndSetsItsPointers)
{
    // The file says $0801 but BASIC starts at $1001 here, so the program goes there. Its 8 bytes
    // fill $1001 to $1008, and the end pointer becomes $1009.
    monitor.doubles.basic_start = 0x1001;
    write_file("basic", {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x00, 0x00});
    EXPECT_EQ(run("l \"basic\" 0"), "Loading basic from 1001\n8 bytes\n");
    EXPECT_EQ(ram()[0x1001], 0x0B);
    EXPECT_EQ(ram()[0x0801], 0x00);
    EXPECT_EQ(monitor.doubles.basic_start, 0x1001);
    EXPECT_EQ(monitor.doubles.basic_end, 0x1009);
    // Raw loads and given addresses leave the pointers alone.
    monitor.doubles.basic_end = 0;
    run("l \"basic\" 0 2000");
    EXPECT_EQ(monitor.doubles.basic_end, 0);
}

TEST_F(MonitorFiles, FilesAndBlocksOfADiskOnUnitEight)
{
    EXPECT_EQ(run("br 18 0"), "No disk attached\n");
    attach_disk();
    for (int i = 0; i < 256; ++i) {
        ram()[0xC000 + i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(run("s \"PRG\" 8 c000 c0ff"), "");
    // Cleared so that the bytes checked after the load must come from the disk.
    for (int i = 0; i < 256; ++i) {
        ram()[0xC000 + i] = 0;
    }
    // The count is hex: $100 is 256 bytes.
    EXPECT_EQ(run("l \"PRG\" 8"), "Loading PRG from C000\n100 bytes\n");
    EXPECT_EQ(ram()[0xC001], 0x01);
    EXPECT_EQ(ram()[0xC0FF], 0xFF);

    // Tracks and sectors are numbers of the default radix.
    run("rad D");
    const std::string block = run("br 18 0");
    // The block map starts with the link to track 18 ($12) sector 1, followed by $41, the letter A
    // of the DOS format.
    EXPECT_EQ(block.substr(0, 20), ">0000  12 01 41 00  ");
    size_t rows = 0;
    for (char c : block) {
        rows += c == '\n';
    }
    EXPECT_EQ(rows, 16u);
    EXPECT_NE(block.find("\n>00f0 "), std::string::npos);

    for (int i = 0; i < 256; ++i) {
        ram()[0x2000 + i] = static_cast<uint8_t>(255 - i);
    }
    // The radix is decimal now, so a hex address needs its $ sign.
    EXPECT_EQ(run("bw 35 0 $2000"), "Write data from address $2000 to track 35 sector 0\n");
    EXPECT_EQ(run("br 35 0 $3000"), "Read track 35 sector 0 into address $3000\n");
    EXPECT_EQ(std::vector<uint8_t>(ram() + 0x3000, ram() + 0x3100),
              std::vector<uint8_t>(ram() + 0x2000, ram() + 0x2100));
    EXPECT_EQ(run("br 99 0"), "Error reading track 99 sector 0\n");
    EXPECT_EQ(run("bw 99 0 2000"), "Error writing track 99 sector 0\n");

    run("rad H");
    // Scratches the file, so the load that worked before must now fail.
    run("@S:PRG");
    EXPECT_EQ(run("l \"PRG\" 8"), "Cannot open PRG.\n");
}

TEST_F(MonitorFiles, VerifyOnlyReports)
{
    EXPECT_EQ(run("v \"f\" 0 1000"), "Verify file f at address $1000\n");
}

}  // namespace
