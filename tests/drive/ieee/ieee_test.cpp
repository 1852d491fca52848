// The IEEE-488 drives: their memory maps, ROM images and bus lines, the
// disk controller's job queue, run by the test DOS of tests/roms/dos4040.s
// (its 2040, 3040, 4040 and 8050-group builds) and driven job by job, and
// the 2031's disk side run by the 1541 test DOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "c64/cart/cartridge.h"
#include "c64/chips/riot.h"
#include "core/snapshot.h"
#include "drive/ieee/fdc.h"
#include "drive/ieee/ieee.h"
#include "drive/ieee/ieeerom.h"
#include "services/ieee488.h"
#include "support/iec_drive_fixture.h"

namespace {

// Job RAM offsets and the test DOS's mailbox.
constexpr int J_JOB0 = 0x03;
// Offset of the header of job 0: two ID bytes, then track and sector, as FdcJobs::job fills them
// in.
constexpr int J_HEADER0 = 0x21;
constexpr uint16_t CMD = 0x10;  // then track, sector, result
constexpr uint16_t STATUS = 0x13;
constexpr uint16_t READY = 0x14;
constexpr uint16_t MODEL = 0x15;
// These are commands of the test DOS's mailbox. They are not the controller's job codes, which run
// from 0x80 up and which the FdcJobs tests pass directly.
constexpr uint8_t READ = 1;
constexpr uint8_t WRITE = 2;
constexpr uint8_t RESTART = 3;

// Byte i is its block number times 13 plus i times 3, cut to eight bits. As 256 * 3 is a multiple
// of 256, block n begins with 13 * n: block 357 begins with 33. A block read from the wrong place
// therefore seldom matches.
std::vector<uint8_t> patterned_image(unsigned int type, int tracks)
{
    size_t blocks = 0;
    for (int t = 1; t <= tracks; t++) {
        blocks += disk_image_sectors_of_track(type, static_cast<unsigned int>(t));
    }
    std::vector<uint8_t> image(blocks * 256);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>((i >> 8) * 13 + i * 3);
    }
    return image;
}

// Tracks count from 1 and sectors from 0. For 18/0 of a D64 the loop adds 17 tracks of 21 sectors,
// 357 blocks, so the offset is 91392.
size_t offset_of(unsigned int type, int track, int sector)
{
    size_t blocks = 0;
    for (int t = 1; t < track; t++) {
        blocks += disk_image_sectors_of_track(type, static_cast<unsigned int>(t));
    }
    return (blocks + static_cast<size_t>(sector)) * 256;
}

// Sets up the drives with ROMs for the whole IEEE family and the IEEE-488 cartridge. The tests
// pick a model with become, reach its memory through ram and job_ram, and bind images straight to
// the controller with fdc_attach.
class IeeeDrive : public IecDrive {
protected:
    void SetUp() override
    {
        // Read before the base fixture starts, because write_roms copies these vectors into the
        // ROM folder. The size checks stop a test early when an image was not built, before an
        // index into it could run past the end.
        dos2040_ = read_bytes(TAVO_BINARY_DIR "/tests/roms/dos2040.bin");
        dos3040_ = read_bytes(TAVO_BINARY_DIR "/tests/roms/dos3040.bin");
        dos4040_ = read_bytes(TAVO_BINARY_DIR "/tests/roms/dos4040.bin");
        dos8050_ = read_bytes(TAVO_BINARY_DIR "/tests/roms/dos8050.bin");
        ASSERT_EQ(dos4040_.size(), 0x3000u) << "test ROMs not assembled";
        ASSERT_EQ(dos2040_.size(), 0x2000u);
        ASSERT_EQ(dos3040_.size(), 0x3000u);
        ASSERT_EQ(dos8050_.size(), 0x4000u);
        release_bus();
        IecDrive::SetUp();
        ASSERT_EQ(init_result_, 0) << log_text();
        const std::string cart = dir_.file("ieee488.bin");
        write_bytes(cart, std::vector<uint8_t>(0x1000, 0xFF));
        ASSERT_EQ(cartridge_attach_file(CARTRIDGE_IEEE488, cart.c_str()), 0);
    }
    void TearDown() override
    {
        // The controller has to let go of an image before it is closed and freed, and this has to
        // happen while the drives still exist.
        for (auto &[image, unit] : fdc_images_) {
            fdc_detach_image(image.get(), unit);
            disk_image_detach_close(image.get());
        }
        fdc_images_.clear();
        cartridge_detach();
        IecDrive::TearDown();
        release_bus();
    }
    // The bus outlives the drives: every party lets go.
    static void release_bus()
    {
        // The clr functions take the bits to keep, so 0 drops the pulls of every party. The data
        // bytes have no such mask, and each party's own byte is set back to 0xFF.
        clr_eoi(0);
        clr_dav(0);
        clr_ndac(0);
        clr_nrfd(0);
        clr_atn(0);
        drv0_set_bus(0xFF);
        drv1_set_bus(0xFF);
        cpu_set_bus(0xFF);
    }
    void write_roms() override
    {
        IecDrive::write_roms();
        // The 2031 gets a made-up 16 KB pattern, enough for the tests of its map and lines. The
        // other images hold running code. The 1001, 8050 and 8250 share dos1001.
        write_rom("dos2031", rom_image(0x4000, 1));
        write_rom("dos2040", dos2040_);
        write_rom("dos3040", dos3040_);
        write_rom("dos4040", dos4040_);
        write_rom("dos1001", dos8050_);
    }

    // An image file opened and bound to the controller of unit 8 or 9; the
    // attach result in `result`.
    disk_image *fdc_attach(const std::string &file, unsigned int unit, int *result = nullptr,
                           int write_protected = 0)
    {
        auto image = std::make_unique<disk_image>();
        // The protection is set before the file is opened, so that the open already knows of it.
        image->write_protected = write_protected;
        disk_image_side_new(image.get());
        disk_image_set_file_name(image.get(), file.c_str());
        // On a failed open nothing is stored and the new image is freed on return, so the caller
        // only has to test for nullptr.
        if (disk_image_attach_open(image.get()) != 0) {
            return nullptr;
        }
        const int r = fdc_attach_image(image.get(), unit);
        if (result != nullptr) {
            *result = r;
        }
        // Stored even when the controller refused the image, because the record still points to it
        // as its bound image and TearDown has to undo that.
        fdc_images_.emplace_back(std::move(image), unit);
        // The pointer stays valid while the vector grows, since only the owning pointers move and
        // not the images.
        return fdc_images_.back().first.get();
    }
    void fdc_detach(disk_image *image)
    {
        // Also closes the file, so that a test can read back what was written. The loop must end
        // after the erase, which invalidates the iterator. An image that isn't in the list is
        // ignored.
        for (auto it = fdc_images_.begin(); it != fdc_images_.end(); ++it) {
            if (it->first.get() == image) {
                fdc_detach_image(image, it->second);
                disk_image_detach_close(image);
                fdc_images_.erase(it);
                return;
            }
        }
    }
    std::string image_file(const char *name, const std::vector<uint8_t> &bytes)
    {
        const std::string file = dir_.file(name);
        write_bytes(file, bytes);
        return file;
    }

    // In the unit's RAM array the first 256 bytes are the RIOT RAM; the job RAM follows, and the
    // drive sees it from 0x1000. So job_ram()[0x100] is ram()[0x200], the first data buffer.
    static uint8_t *job_ram(int index = 0) { return ram(index) + 0x100; }

    // A type change, and the unit run until its reset is served.
    static int become(int type, int index = 0)
    {
        // The result is handed back for the caller to check; when it isn't 0, the unit may not be
        // of the wanted type.
        const int result = set_type(type, index);
        run(4, index);
        return result;
    }

    // Runs until the DOS has finished its start-up handshake; false after
    // two emulated seconds.
    bool until_ready()
    {
        // 200 rounds of 10,000 cycles make two million cycles, which at 1 MHz are the two seconds.
        // The last check counts too, in case READY was set during the final round.
        for (int i = 0; i < 200 && ram()[READY] != 1; i++) {
            run(10000);
        }
        return ram()[READY] == 1;
    }
    static bool command(uint8_t what, int track, int sector)
    {
        return dos_command(CMD, what, track, sector);
    }

    std::vector<uint8_t> dos2040_;
    std::vector<uint8_t> dos3040_;
    std::vector<uint8_t> dos4040_;
    std::vector<uint8_t> dos8050_;
    // Each image with the unit it was bound to, which fdc_detach_image needs again.
    std::vector<std::pair<std::unique_ptr<disk_image>, unsigned int>> fdc_images_;
};

// The family.

TEST_F(IeeeDrive, TheFdcMemoryMapSharesRiotRamAndJobRam)
{
    ASSERT_EQ(become(DRIVE_TYPE_4040), 0) << log_text();
    // One byte written through zero page must appear at 0x0100, 0x0400 and 0x0D00, so the same 256
    // bytes answer throughout these areas.
    store(0x0000, 0x5A);
    EXPECT_EQ(read(0x0100), 0x5A) << "zero page and stack share the RIOT RAM";
    EXPECT_EQ(read(0x0400), 0x5A);
    EXPECT_EQ(read(0x0D00), 0x5A);
    store(0x1000, 0xA7);
    EXPECT_EQ(ram()[0x100], 0xA7);
    EXPECT_EQ(read(0x1400), 0xA7) << "each KB shows four times";
    struct shared_case {
        uint16_t address;
        int offset;
    };
    // Each 4 KB from 0x1000 to 0x4FFF shows one KB of job RAM. For 0x3123 that is the third KB:
    // 0x100 + 0x800 + 0x123 gives 0xA23. 0x4FFF is the last byte: 0x100 + 0xC00 + 0x3FF gives
    // 0x10FF.
    for (const shared_case c : {shared_case{0x13FF, 0x4FF}, shared_case{0x2000, 0x500},
                                shared_case{0x3123, 0xA23}, shared_case{0x4FFF, 0x10FF}}) {
        ram()[c.offset] = static_cast<uint8_t>(c.offset);
        EXPECT_EQ(read(c.address), static_cast<uint8_t>(c.offset)) << std::hex << c.address;
    }
    // The 12 KB of the 4040 start at 0xD000, so the reset vector at 0xFFFC lies at 0x2FFC of the
    // image.
    EXPECT_EQ(read(0xD000), dos4040_[0]);
    EXPECT_EQ(read(0xFFFC), dos4040_[0x2FFC]);
}

TEST_F(IeeeDrive, The2031MapMirrorsItsRamAndPutsItsVias)
{
    ASSERT_EQ(become(DRIVE_TYPE_2031), 0) << log_text();
    store(0x0123, 0x66);
    // The RAM repeats every 0x2000 up to 0x6000, with the VIAs in between, as the store to 0x1803
    // shows.
    for (uint16_t mirror : {0x2123, 0x4123, 0x6123}) {
        EXPECT_EQ(read(mirror), 0x66) << std::hex << mirror;
    }
    EXPECT_EQ(read(0xC000), rom_image(0x4000, 1)[0]);
    store(0x1803, 0xFF);  // VIA1 DDRA
    EXPECT_EQ(ctx()->via1_2031->regs[3], 0xFF);
}

TEST_F(IeeeDrive, RomBytesComeFromEachModelsArea)
{
    struct rom_case {
        int type;
        unsigned int address;
        int result;
        int expected;  // the byte, when read
    };
    // Each image ends at 0xFFFF, so its size gives its first address: 0xE000 for the 8 KB of the
    // 2040, 0xD000 for 12 KB and 0xC000 for 16 KB. Address 0xE000 of a 4040 is thus byte 0x1000.
    // Just below the start the read must fail.
    const rom_case cases[] = {
        {DRIVE_TYPE_2040, 0xE000, 0, dos2040_[0]},
        {DRIVE_TYPE_3040, 0xD000, 0, dos3040_[0]},
        {DRIVE_TYPE_4040, 0xE000, 0, dos4040_[0x1000]},
        {DRIVE_TYPE_4040, 0xC000, -1, 0},
        {DRIVE_TYPE_3040, 0xCFFF, -1, 0},
        {DRIVE_TYPE_8250, 0xC001, 0, dos8050_[1]},
        {DRIVE_TYPE_2031, 0xFFFF, 0, rom_image(0x4000, 1)[0x3FFF]},
    };
    for (const rom_case &c : cases) {
        // 0xEE marks the byte as untouched: a refused read has to leave it as it was.
        uint8_t v = 0xEE;
        EXPECT_EQ(drive_models_read_rom_byte(c.type, c.address, &v), c.result) << c.type;
        EXPECT_EQ(v, c.result == 0 ? c.expected : 0xEE) << c.type;
    }
}

TEST_F(IeeeDrive, ANewDos1001RefreshesEvery8050Group)
{
    // One unit of each type is in place before the image changes, so the new name must reach all
    // three without a type change or a reset.
    const int types[3] = {DRIVE_TYPE_1001, DRIVE_TYPE_8050, DRIVE_TYPE_8250};
    for (int u = 0; u < 3; u++) {
        ASSERT_EQ(become(types[u], u), 0) << log_text();
        ASSERT_EQ(unit(u)->type, types[u]);
    }
    // The first byte is inverted and is read back at 0xC000, where a 16 KB image starts. One
    // changed byte is enough to tell the two images apart.
    std::vector<uint8_t> other = dos8050_;
    other[0] ^= 0xFF;
    write_rom("dos1001b", other);
    ASSERT_EQ(resource_set_value("DosName1001", "dos1001b"), 0);
    for (int u = 0; u < 3; u++) {
        EXPECT_EQ(read(0xC000, u), other[0]) << types[u];
    }
}

// A search folder without the family's images.
class IeeeDriveWithoutRoms : public IeeeDrive {
protected:
    // Skips IeeeDrive's version, so only the ROMs of the base fixture are in the folder.
    void write_roms() override { IecDrive::write_roms(); }
};

TEST_F(IeeeDriveWithoutRoms, AMissingRomIsLoggedAndItsTypesRefused)
{
    struct missing_case {
        const char *key;
        int type;
        const char *text;
    };
    const missing_case cases[] = {
        {"DosName2031", DRIVE_TYPE_2031,
         "2031 ROM image not found.  Hardware-level 2031 emulation is not available."},
        {"DosName2040", DRIVE_TYPE_2040,
         "2040 ROM image not found.  Hardware-level 2040 emulation is not available."},
        {"DosName3040", DRIVE_TYPE_3040,
         "3040 ROM image not found.  Hardware-level 3040 emulation is not available."},
        {"DosName4040", DRIVE_TYPE_4040,
         "4040 ROM image not found.  Hardware-level 4040 emulation is not available."},
        {"DosName1001", DRIVE_TYPE_8250,
         "1001 ROM image not found.  Hardware-level 1001/8050/8250 emulation is not "
         "available."},
    };
    for (const missing_case &c : cases) {
        // These messages come from the start in SetUp, before the test asks for a type, so one log
        // holds all five.
        EXPECT_NE(log_text().find(c.text), std::string::npos) << c.key;
        EXPECT_EQ(drive_models_check_rom(c.type), -1) << c.key;
        // No bytes either, so that a memory read of the drive's ROM can
        // answer with its own fallback.
        uint8_t v = 0xEE;
        EXPECT_EQ(drive_models_read_rom_byte(c.type, 0xFFFC, &v), -1) << c.key;
        EXPECT_EQ(v, 0xEE) << c.key;
    }
    // Without any image of its own the family holds no ROM at all, during
    // the core's init as after it.
    EXPECT_EQ(ieee_family_check_rom(DRIVE_ROM_ANY), -1);
}

TEST_F(IeeeDrive, UnitsTakeTheirBusBitAndRiot2DrivesTheLeds)
{
    ASSERT_EQ(become(DRIVE_TYPE_8050), 0) << log_text();
    // Units 9 to 11 all pull with drive 1's bit.
    for (int u = 1; u < DRIVE_NUM; u++) {
        // The lines are pulled through each unit's own context while only unit 8 is an IEEE type.
        // Each unit lets go before the next one pulls, as the shared bit could not show who holds
        // it.
        ctx(u)->ieee_lines->nrfd(1);
        EXPECT_EQ(ieee488_lines().nrfd & 0x08, 0x08) << u;
        ctx(u)->ieee_lines->nrfd(0);
        EXPECT_EQ(ieee488_lines().nrfd & 0x08, 0) << u;
    }
    ctx(0)->ieee_lines->ndac(1);
    EXPECT_EQ(ieee488_lines().ndac, 0x04);
    ctx(0)->ieee_lines->ndac(0);

    // Port B of RIOT2: bits 4-5 unit 8's LEDs, bits 3 and 5 unit 9's.
    store(0x0283, 0xFF);
    // 0x20 sets bit 5 alone: for unit 8 the pair of bits 4 and 5 reads 2, and for unit 9 bit 5
    // gives the upper LED bit, also 2. With 0x08 only bit 3 is set, which is unit 9's lower LED
    // bit.
    store(0x0282, 0x20);
    EXPECT_EQ(unit(0)->led_status, 2);
    EXPECT_EQ(unit(1)->led_status, 2) << "bit 5 lights the second LED bit";
    store(0x0282, 0x08);
    EXPECT_EQ(unit(0)->led_status, 0);
    EXPECT_EQ(unit(1)->led_status, 1);
}

TEST_F(IeeeDrive, Riot1DataWaitsForAtnToBeReleased)
{
    ASSERT_EQ(become(DRIVE_TYPE_4040), 0) << log_text();
    store(0x0203, 0xFF);  // RIOT1 port B outputs
    // set_atn only moves the bus line; the drive is told by the call after it, so both are needed
    // at each change.
    set_atn(IEEE488_COMPUTER);
    ieee_drive_atn_changed(1, ctx());
    // Written while ATN is pulled, the byte stays in the port's register. It reaches the bus at
    // the release without another store.
    store(0x0202, 0x5A);
    EXPECT_EQ(ieee488_lines().data, 0xFF) << "released while ATN is pulled";
    clr_atn(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    ieee_drive_atn_changed(0, ctx());
    EXPECT_EQ(ieee488_lines().data, 0x5A);
    // RIOT2 sees ATN on PA7.
    EXPECT_NE(ctx()->riot2->irq_flags & RIOT_IM_PA7, 0);
    store(0x0202, 0xFF);
}

TEST_F(IeeeDrive, A2031AcknowledgingNoAtnHoldsNrfdAndNdac)
{
    ASSERT_EQ(become(DRIVE_TYPE_2031), 0) << log_text();
    store(0x1802, 0xFF);  // VIA1 port B outputs
    // Nothing is run after this store, so the acknowledge output stays 0 and what happens to NRFD
    // and NDAC comes from the change of ATN alone. Both lines are freed again at its release.
    store(0x1800, 0x06);  // listener, NRFD and NDAC outputs 1, acknowledge 0
    EXPECT_EQ(ieee488_lines().nrfd & 0x04, 0);
    set_atn(IEEE488_COMPUTER);
    ieee_drive_atn_changed(1, ctx());
    EXPECT_EQ(ieee488_lines().nrfd & 0x04, 0x04);
    EXPECT_EQ(ieee488_lines().ndac & 0x04, 0x04);
    clr_atn(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    ieee_drive_atn_changed(0, ctx());
    EXPECT_EQ(ieee488_lines().nrfd & 0x04, 0);
    EXPECT_NE(ctx()->via1_2031->ifr & VIA_IM_CA1, 0) << "ATN changes are CA1 edges";
    store(0x1800, 0x16);  // talker again
}

// The controller.

// A unit of each controller model with its build of the test DOS and a disk
// of its format.
struct dos_case {
    const char *name;
    int type;
    unsigned int image_type;
    const char *file;
    int tracks;
    uint8_t model;   // the build's model byte
    int first_word;  // J[$00] after the controller's first tick; -1: the
                     // DOS answers it at once
    int read_track;
    // The controller's state after each of its first ticks, and when (drive
    // cycles after the reset) the following tick is due.
    std::vector<std::pair<int, uint32_t>> ticks;
};

class IeeeDos : public IeeeDrive, public ::testing::WithParamInterface<dos_case> {};

TEST_P(IeeeDos, TheDosStartsTheControllerReadsAndWrites)
{
    const dos_case &c = GetParam();
    const std::vector<uint8_t> disk = patterned_image(c.image_type, c.tracks);
    const std::string file = image_file(c.file, disk);
    ASSERT_EQ(become(c.type), 0) << log_text();
    disk_image *image = fdc_attach(file, 8);
    ASSERT_NE(image, nullptr);
    // The first tick is due 20 cycles after the reset.
    const uint32_t reset = fdc_table[0].alarm_clock - 20;
    std::vector<std::pair<int, uint32_t>> seen;
    for (int i = 0; i < 5000 && seen.size() < c.ticks.size(); i++) {
        const uint32_t due = fdc_table[0].alarm_clock;
        run(10);
        // The alarm clock changes only when a tick has run and set the next one. Steps of 10
        // cycles are short against the 2000 and more between ticks, so no tick is passed over.
        if (fdc_table[0].alarm_clock != due) {
            seen.emplace_back(fdc_table[0].state, fdc_table[0].alarm_clock - reset);
            // Looked at right after the first tick, before the DOS has had time to overwrite the
            // word with its answer.
            if (seen.size() == 1 && c.first_word >= 0) {
                EXPECT_EQ(job_ram()[0], c.first_word) << "the controller's first word";
            }
        }
    }
    // With handshake_ticks the first tick, at 20, leaves FDC_STATE_WAIT_DOS and the next due at
    // 2020. That one goes to FDC_STATE_SETUP, due at 4020, and the third to FDC_STATE_RUNNING, due
    // at 14020. The fourth stays there and sets 44020.
    EXPECT_EQ(seen, c.ticks);
    ASSERT_TRUE(until_ready());
    EXPECT_EQ(fdc_table[0].state, FDC_STATE_RUNNING);
    EXPECT_EQ(ram()[MODEL], c.model) << "the unit runs its own model's image";

    ASSERT_TRUE(command(READ, c.read_track, 0));
    EXPECT_EQ(ram()[STATUS], 1);
    // The DOS has the block read into the first buffer, at ram() + 0x200, so it can be compared
    // with the image directly.
    const auto first = disk.begin() + static_cast<long>(offset_of(c.image_type, c.read_track, 0));
    EXPECT_TRUE(std::equal(first, first + 256, ram() + 0x200));
    EXPECT_EQ(unit()->led_status, 1);
    // Head positions count in half tracks: track 18 is 36 and track 39 is 78.
    EXPECT_EQ(unit()->current_half_track, 2 * c.read_track);

    std::vector<uint8_t> block(256);
    for (int i = 0; i < 256; i++) {
        block[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    }
    std::copy(block.begin(), block.end(), ram() + 0x200);
    // The falling bytes 255 to 0 differ from the pattern, whose bytes step by 3, so a write that
    // did nothing would show.
    ASSERT_TRUE(command(WRITE, 3, 5));
    EXPECT_EQ(ram()[STATUS], 1);
    fdc_detach(image);
    const std::vector<uint8_t> after = read_bytes(file);
    // The whole image is compared and not just block 3/5, so that a write to another place fails
    // the test as well.
    std::vector<uint8_t> expected = disk;
    std::copy(block.begin(), block.end(),
              expected.begin() + static_cast<long>(offset_of(c.image_type, 3, 5)));
    EXPECT_TRUE(after == expected);
}

// The 2040 runs from its first tick on; the others wait for the DOS and set
// up before they run, the running ticks 30,000 cycles apart.
const std::vector<std::pair<int, uint32_t>> handshake_ticks = {{FDC_STATE_WAIT_DOS, 2020},
                                                               {FDC_STATE_SETUP, 4020},
                                                               {FDC_STATE_RUNNING, 14020},
                                                               {FDC_STATE_RUNNING, 44020}};

// The first word is checked for the models that write 0x3F; the 8050's -1 skips that check. The
// 2040 has a list of its own with two ticks, since it needs no handshake.
INSTANTIATE_TEST_SUITE_P(
    Models, IeeeDos,
    ::testing::Values(dos_case{"The2040",
                               DRIVE_TYPE_2040,
                               DISK_IMAGE_TYPE_D67,
                               "disk.d67",
                               35,
                               0x20,
                               0x3F,
                               18,
                               {{FDC_STATE_RUNNING, 2020}, {FDC_STATE_RUNNING, 32020}}},
                      dos_case{"The3040", DRIVE_TYPE_3040, DISK_IMAGE_TYPE_D64, "disk.d64", 35,
                               0x30, 0x3F, 18, handshake_ticks},
                      dos_case{"The4040", DRIVE_TYPE_4040, DISK_IMAGE_TYPE_D64, "disk.d64", 35,
                               0x40, 0x3F, 18, handshake_ticks},
                      dos_case{"The8050", DRIVE_TYPE_8050, DISK_IMAGE_TYPE_D80, "disk.d80", 77,
                               0x80, -1, 39, handshake_ticks}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IeeeDrive, A2040HasNoStartCodeToExecute)
{
    ASSERT_EQ(become(DRIVE_TYPE_2040), 0) << log_text();
    ASSERT_TRUE(until_ready());
    // Without start code to recognise, the job ends in 0x0F and the controller keeps running,
    // where a 4040 would go through its set-up again.
    ASSERT_TRUE(command(RESTART, 0, 0));
    EXPECT_EQ(ram()[STATUS], 0x0F);
    EXPECT_EQ(fdc_table[0].state, FDC_STATE_RUNNING);
}

TEST_F(IeeeDrive, A4040ExecuteJobWithTheDosCodeRunsTheSetUpAgain)
{
    ASSERT_EQ(become(DRIVE_TYPE_4040), 0) << log_text();
    ASSERT_TRUE(until_ready());
    // Cleared so that the 1 found afterwards can only come from a second run of the start-up
    // handshake, which has to be over when the command returns.
    ram()[READY] = 0;
    ASSERT_TRUE(command(RESTART, 0, 0));
    EXPECT_EQ(ram()[STATUS], 0);
    EXPECT_EQ(ram()[READY], 1);
    EXPECT_EQ(job_ram()[0], 0x0F);
    EXPECT_EQ(fdc_table[0].state, FDC_STATE_RUNNING);
}

TEST_F(IeeeDrive, The8050DosReadsItsD80AndRestartsTheController)
{
    const std::vector<uint8_t> d80 = patterned_image(DISK_IMAGE_TYPE_D80, 77);
    const std::string file = image_file("disk.d80", d80);
    ASSERT_EQ(become(DRIVE_TYPE_8050), 0) << log_text();
    ASSERT_NE(fdc_attach(file, 8), nullptr);
    // 100 cycles take in the tick at 20 but not the next at 2020, so the controller is still
    // waiting although the DOS's answer is there.
    run(100);
    // The controller said 2 and the DOS has answered already.
    EXPECT_EQ(fdc_table[0].state, FDC_STATE_WAIT_DOS);
    EXPECT_EQ(job_ram()[0], 0);
    // At this point the head stands on track 38, half track 76; the read of track 39 below moves
    // it to 78.
    EXPECT_EQ(unit()->current_half_track, 76);
    ASSERT_TRUE(until_ready());
    EXPECT_EQ(job_ram()[0xAC], 1) << "one side";
    EXPECT_EQ(job_ram()[0x01], 0x0E);
    ASSERT_TRUE(command(READ, 39, 0));
    EXPECT_EQ(ram()[STATUS], 1);
    const auto first = d80.begin() + static_cast<long>(offset_of(DISK_IMAGE_TYPE_D80, 39, 0));
    EXPECT_TRUE(std::equal(first, first + 256, ram() + 0x200));
    EXPECT_EQ(unit()->current_half_track, 78);
    // As with the 4040, READY is set back to see the handshake again. Here until_ready isn't
    // needed, because the command comes back only after the DOS has finished it.
    ram()[READY] = 0;
    ASSERT_TRUE(command(RESTART, 0, 0));
    EXPECT_EQ(ram()[READY], 1) << "the handshake played again";
}

class FdcJobs : public IeeeDrive {
protected:
    // Runs one job at once on unit 8 with buffer 0 and returns the controller's result byte,
    // without the DOS or a tick. The ID bytes are cleared each time, so a test that needs another
    // ID calls fdc_do_job itself.
    uint8_t job(uint8_t code, int track, int sector, int drive_bit = 0)
    {
        uint8_t *h = job_ram() + J_HEADER0;
        h[0] = h[1] = 0;
        h[2] = static_cast<uint8_t>(track);
        h[3] = static_cast<uint8_t>(sector);
        return fdc_do_job(0, 0, drive_bit, code, h);
    }
};

TEST_F(FdcJobs, JobsAnswerWithTheirResults)
{
    const std::vector<uint8_t> d64 = patterned_image(DISK_IMAGE_TYPE_D64, 35);
    const std::string file = image_file("disk.d64", d64);
    ASSERT_EQ(become(DRIVE_TYPE_4040), 0) << log_text();
    disk_image *image = fdc_attach(file, 8);
    ASSERT_NE(image, nullptr);
    // Buffer 0, where read jobs put their data and where the compare jobs and the execute job find
    // theirs.
    uint8_t *buffer0 = job_ram() + 0x100;

    EXPECT_EQ(job(0x80, 1, 0), 1);
    // The buffer is filled with the block itself and then changed by one bit in its last byte, so
    // the compare has to look at all 256 bytes to answer 7. With the bit restored it answers 1
    // again.
    std::copy(d64.begin(), d64.begin() + 256, buffer0);
    buffer0[255] ^= 1;
    EXPECT_EQ(job(0xA0, 1, 0), 7) << "the last byte differs";
    buffer0[255] ^= 1;
    EXPECT_EQ(job(0xA0, 1, 0), 1);

    // A sector the image lacks is a failure, and the buffer stays.
    std::fill(buffer0, buffer0 + 256, 0x77);
    EXPECT_EQ(job(0x80, 200, 0), 0x0F);
    EXPECT_TRUE(std::all_of(buffer0, buffer0 + 256, [](uint8_t b) { return b == 0x77; }));
    EXPECT_NE(log_text().find("Cannot read T:200 S:0 from disk image."), std::string::npos);
    // Track 1 of a D64 has sectors 0 to 20, so sector 30 fails in the compare job as well.
    EXPECT_EQ(job(0xA0, 1, 30), 0x0F);

    // The drive bit names drive 1, which has no image.
    EXPECT_EQ(job(0x80, 1, 0, 1), 3);
    EXPECT_EQ(job(0xF0, 1, 0), 1);
    uint8_t *h = job_ram() + J_HEADER0;
    // The header still names track 1, sector 0 from the job before. Only the ID byte differs from
    // the zeros that were accepted, so 0x0B is about the ID.
    h[0] = 0x41;
    EXPECT_EQ(fdc_do_job(0, 0, 0, 0x80, h), 0x0B);
    // This job moves the head to track 25, half track 50, and leaves 1 in the header's sector
    // byte. The next one, 0xC0, puts the head back to track 1 although the header names 25 again.
    EXPECT_EQ(job(0xB0, 25, 0), 1);
    EXPECT_EQ(unit()->current_half_track, 50);
    EXPECT_EQ(job_ram()[J_HEADER0 + 3], 1);
    EXPECT_EQ(job(0xC0, 25, 0), 1);
    EXPECT_EQ(unit()->current_half_track, 2);
    EXPECT_EQ(job(0xD0, 0, 0), 0x0F) << "no controller code in buffer 0";
    EXPECT_EQ(job(0x00, 0, 0), 0);
    EXPECT_EQ(fdc_table[0].last_track, 0);
}

TEST_F(FdcJobs, AReadOnlyImageRefusesWritesAndFormats)
{
    const std::vector<uint8_t> d64 = patterned_image(DISK_IMAGE_TYPE_D64, 35);
    const std::string file = image_file("disk.d64", d64);
    ASSERT_EQ(become(DRIVE_TYPE_4040), 0) << log_text();
    ASSERT_NE(fdc_attach(file, 8, nullptr, 1), nullptr);
    EXPECT_EQ(job(0x90, 1, 0), 8);
    // The DOS's own code goes into the buffers first. A format looks for it there, and with it in
    // place the answer 8 is owed to the write protection.
    std::copy(dos4040_.begin(), dos4040_.begin() + 512, job_ram() + 0x100);
    EXPECT_EQ(job(0xE0, 1, 0), 8);
    EXPECT_TRUE(read_bytes(file) == d64);
}

TEST_F(FdcJobs, A1001RefusesTheSecondDriveAndLeavesTheHead)
{
    const std::string file = image_file("disk.d82", patterned_image(DISK_IMAGE_TYPE_D82, 154));
    ASSERT_EQ(become(DRIVE_TYPE_1001), 0) << log_text();
    ASSERT_NE(fdc_attach(file, 8), nullptr);
    // A head position that track 5 doesn't give, so that the two jobs can be told apart: the
    // refused one leaves 40, the accepted one moves to 10.
    unit()->current_half_track = 40;
    EXPECT_EQ(job(0x80, 5, 0, 1), 3);
    EXPECT_EQ(unit()->current_half_track, 40);
    EXPECT_EQ(job(0x80, 5, 0, 0), 1);
    EXPECT_EQ(unit()->current_half_track, 10);
}

// A dual type on unit 9 has no record for a second mechanism: drive 0 is
// its own, drive 1 none (never unit 8's or 9's neighbour).
TEST_F(FdcJobs, ADualUnitOtherThanUnit8ServesOnlyItsOwnDisk)
{
    const std::string file = image_file("disk.d80", patterned_image(DISK_IMAGE_TYPE_D80, 77));
    ASSERT_EQ(become(DRIVE_TYPE_8050, 1), 0) << log_text();
    ASSERT_EQ(unit(1)->type, DRIVE_TYPE_8050);
    ASSERT_NE(fdc_attach(file, 9), nullptr);
    // The header is filled by hand in unit 9's job RAM, because job() always works on unit 8.
    uint8_t *h = job_ram(1) + J_HEADER0;
    h[0] = h[1] = 0;
    h[2] = 39;
    h[3] = 0;
    EXPECT_EQ(fdc_do_job(1, 0, 1, 0x80, h), 3);
    EXPECT_EQ(fdc_do_job(1, 0, 0, 0x80, h), 1);
    EXPECT_EQ(unit(1)->current_half_track, 78);
    // Half track 36 is track 18. It would have changed if drive 0 of unit 9 had been taken for
    // unit 8.
    EXPECT_EQ(unit(0)->current_half_track, 36) << "unit 8's head stays";
}

TEST_F(FdcJobs, WithoutImageOnlyTheExecuteJobRuns)
{
    ASSERT_EQ(become(DRIVE_TYPE_8050), 0) << log_text();
    const uint8_t restart[4] = {0x78, 0x6C, 0xFC, 0xFF};
    // The execute job looks at what lies in buffer 0, and these four bytes are ones it accepts. It
    // needs no disk for that, unlike the read job, which answers 3.
    std::copy(restart, restart + 4, job_ram() + 0x100);
    EXPECT_EQ(job(0x80, 1, 0), 3);
    // Set by hand, so that the change to FDC_STATE_START is the job's own work.
    fdc_table[0].state = FDC_STATE_RUNNING;
    EXPECT_EQ(job(0xD0, 1, 0), 0);
    EXPECT_EQ(fdc_table[0].state, FDC_STATE_START);
}

TEST_F(FdcJobs, An8050FormatWritesOneSideWithTheDosZones)
{
    const std::vector<uint8_t> d82 = patterned_image(DISK_IMAGE_TYPE_D82, 154);
    const std::string file = image_file("disk.d82", d82);
    ASSERT_EQ(become(DRIVE_TYPE_8250), 0) << log_text();
    ASSERT_NE(fdc_attach(file, 8), nullptr);
    uint8_t *j = job_ram();
    // Zones of tracks 1-39, 40-53, 54-64, 65-77 with their counts.
    const uint8_t limits[4] = {78, 65, 54, 40};
    const uint8_t counts[4] = {23, 25, 27, 29};
    std::copy(limits, limits + 4, j + 0xB0);
    std::copy(limits, limits + 4, j + 0xB4);
    std::copy(counts, counts + 4, j + 0x99);
    j[0xAC] = 1;
    // Without the DOS's code nothing is written.
    EXPECT_EQ(job(0xE0, 1, 0), 1);
    EXPECT_TRUE(read_bytes(file) == d82);
    // 768 bytes fill the first three buffers with the start of the DOS image, which is what the
    // format checks for.
    std::copy(dos8050_.begin(), dos8050_.begin() + 768, j + 0x100);
    EXPECT_EQ(job(0xE0, 1, 0), 1);
    const std::vector<uint8_t> after = read_bytes(file);
    // Tracks 1 to 77 hold 39 * 29 + 14 * 27 + 11 * 25 + 13 * 23 = 2083 blocks, and track 78 begins
    // the second side. As j[0xAC] says one side, the zeros must end there.
    const size_t side = offset_of(DISK_IMAGE_TYPE_D82, 78, 0);
    EXPECT_TRUE(std::all_of(after.begin(), after.begin() + static_cast<long>(side),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(after.begin() + static_cast<long>(side), after.end(),
                           d82.begin() + static_cast<long>(side)))
        << "the second side untouched";
}

TEST_F(IeeeDrive, ImagesStayBoundUntilTheTypeTakesThem)
{
    const std::string d64 = image_file("disk.d64", patterned_image(DISK_IMAGE_TYPE_D64, 35));
    const std::string d80 = image_file("disk.d80", patterned_image(DISK_IMAGE_TYPE_D80, 77));
    ASSERT_EQ(become(DRIVE_TYPE_8050), 0) << log_text();
    int result = 0;
    // An 8050 can't use a D64, so the attach gives -1 and no image is in use. The record remembers
    // it as bound, and the change to a 2040 picks it up without a new attach.
    disk_image *disk64 = fdc_attach(d64, 8, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fdc_table[0].image, nullptr);
    EXPECT_EQ(fdc_table[0].bound_image, disk64);
    ASSERT_EQ(become(DRIVE_TYPE_2040), 0) << log_text();
    EXPECT_EQ(fdc_table[0].image, disk64) << "attached at the reset";
    // The D64 is taken off before the unit turns back into an 8050, so the D80 meets an empty
    // controller.
    fdc_detach(disk64);

    ASSERT_EQ(become(DRIVE_TYPE_8050), 0) << log_text();
    disk_image *disk80 = fdc_attach(d80, 8, &result);
    EXPECT_EQ(result, 0);
    drivecpu_reset(ctx());
    run(10);
    EXPECT_EQ(fdc_table[0].image, disk80) << "a reset keeps it";
}

TEST_F(IeeeDrive, TheDosSeesADiskChangeOnTwoRunningTicks)
{
    const std::string d80 = image_file("disk.d80", patterned_image(DISK_IMAGE_TYPE_D80, 77));
    ASSERT_EQ(become(DRIVE_TYPE_8050), 0) << log_text();
    ASSERT_TRUE(until_ready());
    job_ram()[0xA6] = 0;
    // The controller runs on unit 8, but the disk goes to unit 9, its second drive. The change
    // must show in the flag at 0xA7 and leave the one at 0xA6 at 0.
    ASSERT_NE(fdc_attach(d80, 9), nullptr);
    // The flag as each of the next three running ticks leaves it.
    std::vector<int> seen;
    job_ram()[0xA7] = 0;
    uint32_t due = fdc_table[0].alarm_clock;
    for (int i = 0; i < 200 && seen.size() < 3; i++) {
        // Running ticks lie 30,000 cycles apart, so steps of 1000 catch each of them, and 200
        // steps leave room for more than the three wanted.
        run(1000);
        if (fdc_table[0].alarm_clock != due) {
            due = fdc_table[0].alarm_clock;
            seen.push_back(job_ram()[0xA7]);
            // The flag is cleared after each look, so a 1 found next time was set by that tick and
            // not left from the one before. The third tick no longer sets it.
            job_ram()[0xA7] = 0;
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(job_ram()[0xA6], 0);
}

// The 2031's disk side is the 1541's VIA2 at $1C00: the 1541 test DOS
// (tests/roms/dos1541.s) runs on it unchanged.
class Ieee2031Disk : public IeeeDrive {
protected:
    // This mailbox lies elsewhere than the one of the controller models, so the class has its own
    // constants and a command that hides IeeeDrive's.
    static constexpr uint16_t COMMAND = 0x0200;  // then track, sector, result
    static constexpr uint16_t STATUS = 0x0203;
    static constexpr uint16_t BLOCK = 0x0300;

    void write_roms() override
    {
        IeeeDrive::write_roms();
        // Has to come after the base call, which writes a pattern without code under the same
        // name.
        write_rom("dos2031", dos);
    }
    static bool command(uint8_t what, int track, int sector)
    {
        return dos_command(COMMAND, what, track, sector);
    }
};

TEST_F(Ieee2031Disk, The2031ReadsAndWritesGcrBlocksThroughVia2)
{
    const std::vector<uint8_t> d64 = patterned_image(DISK_IMAGE_TYPE_D64, 35);
    const std::string file = image_file("disk.d64", d64);
    ASSERT_EQ(become(DRIVE_TYPE_2031), 0) << log_text();
    // Attached to the drive itself and not through fdc_attach, since the 2031 reads the disk
    // through its VIA2 and head.
    disk_image *image = attach(file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(fdc_table[0].image, nullptr) << "the controller takes no part";
    unit()->attach_clock = 0;  // past the settling time of a new disk
    run(50000);
    const auto block_of = [](const std::vector<uint8_t> &disk, int track, int sector) {
        const auto first =
            disk.begin() + static_cast<long>(offset_of(DISK_IMAGE_TYPE_D64, track, sector));
        return std::vector<uint8_t>(first, first + 256);
    };
    // A block of each speed zone, the head on its track, motor and LED off
    // when done.
    struct block_case {
        int track;
        int sector;
    };
    for (const block_case b :
         {block_case{18, 0}, block_case{1, 20}, block_case{24, 3}, block_case{35, 16}}) {
        SCOPED_TRACE(std::to_string(b.track) + "/" + std::to_string(b.sector));
        ASSERT_TRUE(command(READ, b.track, b.sector));
        EXPECT_EQ(ram()[STATUS], 0);
        EXPECT_EQ(std::vector<uint8_t>(ram() + BLOCK, ram() + BLOCK + 256),
                  block_of(d64, b.track, b.sector));
        EXPECT_EQ(unit()->current_half_track, 2 * b.track);
        EXPECT_EQ(unit()->led_status, 0);
        EXPECT_EQ(unit()->byte_ready_active & 0x04, 0) << "motor off";
    }
    // Sectors of track 1 end at 20, so the search for 21 must end with an error and not hang;
    // command itself still succeeds.
    ASSERT_TRUE(command(READ, 1, 21));
    EXPECT_EQ(ram()[STATUS], 1) << "track 1 has no sector 21";

    std::vector<uint8_t> data(256);
    for (int i = 0; i < 256; i++) {
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(i ^ 0xC3);
    }
    std::copy(data.begin(), data.end(), ram() + BLOCK);
    ASSERT_TRUE(command(WRITE, 17, 2));
    EXPECT_EQ(ram()[STATUS], 0);
    ASSERT_TRUE(command(READ, 35, 0));  // the head leaves track 17
    // The image is detached before the file is read and compared as a whole, so a write that
    // spoilt a neighbouring block of track 17 would be found.
    detach(image);
    std::vector<uint8_t> expected = d64;
    std::copy(data.begin(), data.end(),
              expected.begin() + static_cast<long>(offset_of(DISK_IMAGE_TYPE_D64, 17, 2)));
    EXPECT_TRUE(read_bytes(file) == expected);
}

// The "FDC0" module.

class FdcSnapshot : public IeeeDrive {
protected:
    std::string file_ = dir_.file("fdc.tsf");

    int write_module()
    {
        snapshot *s = snapshot_create(file_.c_str(), 1, 0, "C64");
        const int result = fdc_snapshot_write_module(s, 0);
        snapshot_close(s);
        return result;
    }
    // A module of the test's making: version and bytes.
    void write_raw(int major, int minor, const std::vector<uint8_t> &body)
    {
        snapshot *s = snapshot_create(file_.c_str(), 1, 0, "C64");
        snapshot_module *m = snapshot_module_create(s, "FDC0", major, minor);
        snapshot_module_write_byte_array(m, body.data(), body.size());
        snapshot_module_close(m);
        snapshot_close(s);
    }
    int read_module()
    {
        uint8_t major = 0;
        uint8_t minor = 0;
        snapshot *s = snapshot_open(file_.c_str(), &major, &minor, "C64");
        const int result = fdc_snapshot_read_module(s, 0);
        snapshot_close(s);
        return result;
    }
};

TEST_F(FdcSnapshot, TheRecordRoundTripsWithItsAlarmDistance)
{
    ASSERT_EQ(become(DRIVE_TYPE_4040), 0) << log_text();
    fdc_state &rec = fdc_table[0];
    rec.state = FDC_STATE_RUNNING;
    rec.alarm_clock = *ctx()->clock + 1234;
    rec.last_track = 17;
    rec.last_sector = 3;
    ASSERT_EQ(write_module(), 0);
    // Only the values that the module restores are wiped. The alarm, the pointers to job RAM and
    // ROM and the type are kept, because the reader needs a record that is already set up.
    rec = fdc_state{FDC_STATE_START, rec.alarm, 0, rec.job_ram, rec.rom, rec.type, 0, 0, 0,
                    nullptr,         nullptr};
    // The clock moves on between writing and reading. If the module held the absolute time, the
    // alarm would come back too early; the distance of 1234 gives now + 1234.
    run(500);
    const CLOCK now = *ctx()->clock;
    ASSERT_EQ(read_module(), 0) << log_text();
    EXPECT_EQ(rec.state, FDC_STATE_RUNNING);
    EXPECT_EQ(rec.alarm_clock, now + 1234);
    EXPECT_EQ(rec.last_track, 17);
    EXPECT_EQ(rec.last_sector, 3);

    // A pull-back keeps the distance to the alarm; past it the alarm is at 0.
    fdc_clock_pulled_back(1000, nullptr);
    EXPECT_EQ(rec.alarm_clock, now + 234);
    // Taking now + 5000 from now + 234 would go below zero and wrap to a far future time, so the
    // alarm is set to 0 instead.
    fdc_clock_pulled_back(now + 5000, nullptr);
    EXPECT_EQ(rec.alarm_clock, 0u);
}

TEST_F(FdcSnapshot, TheReaderRefusesWhatNoControllerHas)
{
    ASSERT_EQ(become(DRIVE_TYPE_4040), 0) << log_text();
    // In this state the writer succeeds without creating a module, so the reader then fails to
    // find one.
    fdc_table[0].state = FDC_STATE_OFF;
    ASSERT_EQ(write_module(), 0);
    EXPECT_EQ(read_module(), -1) << "an idle controller writes nothing";
    EXPECT_NE(log_text().find("Could not find snapshot module FDC0"), std::string::npos);

    struct refusal {
        const char *name;
        int major;
        std::vector<uint8_t> body;
        const char *message;  // or NULL
    };
    // A body is the state, four bytes of alarm distance, the number of drives, and a track and
    // sector for each. The first case has a good body and fails by its version alone; the last one
    // ends inside the distance.
    const refusal cases[] = {
        {"a newer version",
         1,
         {4, 0, 0, 0, 0, 1, 1, 0},
         "Snapshot module version (1.0) newer than 0.0."},
        {"state 5", 0, {5, 0, 0, 0, 0, 1, 1, 0}, nullptr},
        {"a short module", 0, {4, 0, 0}, nullptr},
    };
    for (const refusal &c : cases) {
        write_raw(c.major, 0, c.body);
        // Set before each read to a state that none of the bodies contains, so that a refused
        // module is seen to leave the record alone, even if its state byte could be read.
        fdc_table[0].state = FDC_STATE_START;
        EXPECT_EQ(read_module(), -1) << c.name;
        EXPECT_EQ(fdc_table[0].state, FDC_STATE_START) << c.name;
        if (c.message != nullptr) {
            EXPECT_NE(log_text().find(c.message), std::string::npos) << c.name;
        }
    }
    // Two track and sector pairs: the second is read and dropped.
    write_raw(0, 0, {4, 0x10, 0, 0, 0, 2, 9, 1, 30, 4});
    EXPECT_EQ(read_module(), 0);
    EXPECT_EQ(fdc_table[0].last_track, 9);
    EXPECT_EQ(fdc_table[0].last_sector, 1);
}

}  // namespace
