// The IDE64 interface: the geometry its attach reads from the disk image,
// the ATA registers over a scratch image, and the clock's RAM.
#include "c64/cart/ide64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64/cart/cartport.h"
#include "support/cartridge_fixture.h"

namespace {

constexpr size_t SECTOR = 512;

// Sector n holds n in byte 0 and a pattern after it; the first 24 bytes of
// sector 0 are the header.
std::vector<uint8_t> disk(size_t sectors, const std::vector<uint8_t> &header)
{
    std::vector<uint8_t> bytes(sectors * SECTOR);
    for (size_t i = 0; i < bytes.size(); i++) {
        // Byte 0 of sector 5 is 5 and byte 1 is (2561 * 3 + 5) mod 256 = 8, so the first word read
        // from it is 0x0805. Byte 0 wraps after 256 sectors.
        bytes[i] = static_cast<uint8_t>(i % SECTOR == 0 ? i / SECTOR : i * 3 + i / SECTOR);
    }
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

std::vector<uint8_t> header(const char *text, size_t at, std::vector<std::pair<size_t, uint8_t>> b)
{
    std::vector<uint8_t> h(24, 0);
    // Copies nine characters without a terminating zero, so a signature has to be nine long and at
    // may be 15 at most. The pairs come after it and could overwrite letters.
    std::memcpy(h.data() + at, text, 9);
    for (auto [i, v] : b) {
        h[i] = v;
    }
    return h;
}

// "C64 CFS V" as LBA with 512 sectors.
std::vector<uint8_t> lba_header() { return header("C64 CFS V", 8, {{4, 0x40}, {6, 0x02}}); }

class Ide64 : public CartridgeFixture {
protected:
    int attach(const std::vector<uint8_t> &image_bytes)
    {
        image = file("disk.hdd", image_bytes);
        if (resource_set_value("IDE64Image", image.c_str()) < 0) {
            return -1;
        }
        // The log starts afresh before the attach, so a message found in it belongs to this image.
        // The image key is set before the option, as the attach takes the geometry from that file.
        restart_log();
        return option("-cartide", file("ide64.bin", std::vector<uint8_t>(0x10000, 0x60)).c_str());
    }

    static int key(const char *name)
    {
        int value = -1;
        resource_get_value(name, &value);
        return value;
    }

    static uint8_t status() { return latched(0xDE27); }
    // A task-file register through the latch.
    static uint8_t latched(uint16_t address)
    {
        // This first read fetches the register into the latch and its own value is dropped; $DE30
        // then gives the low byte. The two reads cannot change places.
        mem_read(address);
        return mem_read(0xDE30);
    }
    static uint16_t data_word()
    {
        mem_read(0xDE20);
        return static_cast<uint16_t>(mem_read(0xDE30) | mem_read(0xDE31) << 8);
    }
    static void command(uint8_t device_head, uint32_t sector, uint8_t count, uint8_t cmd)
    {
        // The sector number is spread over four registers, from bits 27-24 beside the device bits
        // down to bits 7-0: 512 puts 2 into $DE24 and 0 into $DE23. The command goes last, since
        // it starts the work with what the others hold by then.
        mem_store(0xDE26, static_cast<uint8_t>(device_head | ((sector >> 24) & 15)));
        mem_store(0xDE25, static_cast<uint8_t>(sector >> 16));
        mem_store(0xDE24, static_cast<uint8_t>(sector >> 8));
        mem_store(0xDE23, static_cast<uint8_t>(sector));
        mem_store(0xDE22, count);
        mem_store(0xDE27, cmd);
    }

    std::string image;
};

TEST_F(Ide64, TheAttachTakesTheGeometryOfAFormattedImage)
{
    struct geometry_case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *message;
        int cylinders, heads, sectors;
    };
    // In the headers with CHS geometry, cylinders and heads are stored less one: 0xFF, 0x03 and 16
    // give 256/4/16, and 0x09, 0x01 and 32 give 10/2/32. The LBA header holds the count itself,
    // 0x4000 = 16384 sectors, and leaves 1/1/1 in the keys. 16384 sectors of 512 bytes are the 8
    // MB of the default.
    const geometry_case cases[] = {
        {"CHS header", disk(4, header("C64-IDE V", 0, {{17, 0xFF}, {18, 0x03}, {19, 16}})),
         "IDE64: using 256/4/16 CHS geometry, 16384 sectors total.", 256, 4, 16},
        {"LBA header", disk(4, header("C64 CFS V", 8, {{4, 0x40}, {5, 0x00}, {6, 0x40}})),
         "IDE64: LBA geometry, 16384 sectors total.", 1, 1, 1},
        {"CFS as CHS", disk(4, header("C64 CFS V", 8, {{4, 0x01}, {6, 0x09}, {7, 32}})),
         "IDE64: using 10/2/32 CHS geometry, 640 sectors total.", 10, 2, 32},
        {"unformatted", std::vector<uint8_t>(4 * SECTOR, 0),
         "IDE64: Disk is not formatted, using default 8MB.", 256, 4, 16},
        {"short", std::vector<uint8_t>(10, 0),
         "IDE64: Couldn't read disk geometry from image, using default 8MB.", 256, 4, 16},
    };
    for (const geometry_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(attach(c.bytes), 0) << log_text();
        EXPECT_NE(log_text().find("IDE64: Using imagefile `" + image + "'."), std::string::npos);
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        EXPECT_EQ(key("IDE64Cylinders"), c.cylinders);
        EXPECT_EQ(key("IDE64Heads"), c.heads);
        EXPECT_EQ(key("IDE64Sectors"), c.sectors);
        EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_IDE64);
        cartridge_detach();
        // Put back by hand, so that a row's geometry, such as 1/1/1, is not what the next one
        // starts from.
        ASSERT_EQ(resource_set_value("IDE64Cylinders", 256), 0);
        ASSERT_EQ(resource_set_value("IDE64Heads", 4), 0);
        ASSERT_EQ(resource_set_value("IDE64Sectors", 16), 0);
    }
}

TEST_F(Ide64, GeometryKeysRefuseWhatTheDiskCannotHave)
{
    EXPECT_EQ(resource_set_value("IDE64Heads", 17), -1);
    EXPECT_EQ(resource_set_value("IDE64Heads", 16), 0);
    EXPECT_EQ(resource_set_value("IDE64Cylinders", 1025), -1);
    EXPECT_EQ(resource_set_value("IDE64Sectors", 64), -1);
    EXPECT_EQ(resource_set_value("IDE64Sectors", 63), 0);
}

TEST_F(Ide64, SectorsAreReadAndWrittenThroughTheDataPort)
{
    const std::vector<uint8_t> bytes = disk(512, lba_header());
    ASSERT_EQ(attach(bytes), 0) << log_text();
    EXPECT_EQ(status(), 0x50);

    // The device bit 0x40 selects LBA and command 0x20 reads sectors. While words are waiting,
    // status 0x50 gains the data request bit 0x08.
    command(0x40, 5, 1, 0x20);
    EXPECT_EQ(status(), 0x58) << "data request";
    EXPECT_EQ(data_word(), bytes[5 * SECTOR] | bytes[5 * SECTOR + 1] << 8);
    for (int i = 1; i < 256; i++) {
        data_word();
    }
    EXPECT_EQ(status(), 0x50) << "the sector is done";

    // Sector count 0 is 256 sectors.
    command(0x40, 0, 0, 0x20);
    for (int s = 0; s < 256; s++) {
        ASSERT_EQ(status() & 0x08, 0x08) << "sector " << s;
        EXPECT_EQ(data_word() & 0xFF, bytes[s * SECTOR]) << "sector " << s;
        for (int i = 1; i < 256; i++) {
            data_word();
        }
    }
    EXPECT_EQ(status(), 0x50);

    // Sector 0 written to sector 1.
    std::vector<uint16_t> words;
    command(0x40, 0, 1, 0x20);
    for (int i = 0; i < 256; i++) {
        words.push_back(data_word());
    }
    command(0x40, 1, 1, 0x30);
    for (uint16_t w : words) {
        // Both halves go into the latch first; the store to $DE20 then sends the word, and the 0
        // stored there is not part of it.
        mem_store(0xDE30, static_cast<uint8_t>(w));
        mem_store(0xDE31, static_cast<uint8_t>(w >> 8));
        mem_store(0xDE20, 0);
    }
    EXPECT_EQ(status(), 0x50);
    cartridge_detach();
    const std::vector<uint8_t> after = read_bytes(image);
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + SECTOR, after.begin() + SECTOR));
}

TEST_F(Ide64, ASectorOutsideTheDiskEndsInAnErrorUntilASoftwareReset)
{
    ASSERT_EQ(attach(disk(512, lba_header())), 0) << log_text();
    struct seek_case {
        const char *what;
        uint8_t device_head;
        uint32_t sector;
    };
    // CHS sectors count from 1, so 0 does not exist; LBA sectors count from 0, so the last of 512
    // is 511.
    const seek_case cases[] = {
        {"CHS sector number 0", 0x00, 0},
        {"LBA past the capacity", 0x40, 512},
    };
    for (const seek_case &c : cases) {
        SCOPED_TRACE(c.what);
        command(c.device_head, c.sector, 1, 0x20);
        EXPECT_EQ(latched(0xDE21), 0x10);
        EXPECT_EQ(status(), 0x51);
        // The software reset is bit 0x04 set and then cleared. After it the error bit is gone from
        // the status, 0x51 to 0x50, and the error register holds 0x01 in place of 0x10, sector not
        // found.
        mem_store(0xDE2E, 0x04);
        mem_store(0xDE2E, 0x00);
        EXPECT_EQ(status(), 0x50);
        EXPECT_EQ(latched(0xDE21), 0x01);
    }
}

TEST_F(Ide64, ABurstIntoTheClockRamWrapsAtItsEnd)
{
    ASSERT_EQ(attach(disk(4, lba_header())), 0) << log_text();
    mem_store(0xDEFB, 0x02);  // clock enabled
    const auto shift_in = [](uint8_t byte) {
        for (int bit = 0; bit < 8; bit++) {
            mem_store(0xDE5F, (byte >> bit) & 1);
        }
    };
    shift_in(0xFE);  // RAM burst write
    // The RAM has 32 bytes, so of the 40 sent the 33rd to 40th land on bytes 0 to 7, and byte 8
    // keeps the 9th.
    for (int i = 0; i < 40; i++) {
        shift_in(static_cast<uint8_t>(i + 1));
    }
    const char *config = nullptr;
    ASSERT_EQ(resource_get_value("IDE64Config", &config), 0);
    ASSERT_EQ(std::strlen(config), 64u);
    // Each byte is two characters, 0x40 plus a nibble, the high one first: 33 is 0x21 and reads as
    // BA.
    EXPECT_EQ(config[0], 0x40 + (33 >> 4)) << "byte 33 went to RAM byte 0";
    EXPECT_EQ(config[1], 0x40 + (33 & 15));
    EXPECT_EQ(config[2 * 8], 0x40 + (9 >> 4)) << "byte 9 stays in RAM byte 8";
    EXPECT_EQ(config[2 * 8 + 1], 0x40 + (9 & 15));
}

TEST_F(Ide64, RomBanksModesAndTheUltimaxWindowsFollowTheRegisters)
{
    // Byte 0 of each 8 KB of the ROM holds its 8 KB number.
    std::vector<uint8_t> rom(0x10000, 0xEE);
    for (size_t k = 0; k < 8; k++) {
        rom[k * 0x2000] = static_cast<uint8_t>(k);
    }
    rom[0x8000 + 0x1E60] = 0x77;
    // Attached by hand, since the fixture's attach() fills the ROM with one byte and its banks
    // could not be told apart.
    image = file("disk.hdd", disk(4, lba_header()));
    ASSERT_EQ(resource_set_value("IDE64Image", image.c_str()), 0);
    ASSERT_EQ(option("-cartide", file("ide64.bin", rom).c_str()), 0) << log_text();
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(mem_read(0x8000), 0);
    EXPECT_EQ(mem_read(0xDE32), 0x12) << "bank 0, 8 KB mode";

    // The address picks the bank, not the value: $DE34 stands for bank 2, whose 16 KB start at
    // 0x8000, where the 8 KB numbered 4 begin.
    mem_store(0xDE34, 0);
    EXPECT_EQ(mem_read(0x8000), 4) << "bank 2 starts at 32 KB";
    EXPECT_EQ(mem_read(0xDE60), 0x77) << "I/O-1 shows the bank's $1E60-$1EFF";
    mem_store(0xDEFC, 0);
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(mem_read(0xA000), 5) << "ROMH is the bank's upper 8 KB";
    EXPECT_EQ(mem_read(0xDE32), 0x18);

    mem_store(0xDEFE, 0);
    EXPECT_EQ(mode(), 3);
    mem_store(0x1234, 0x5A);
    EXPECT_EQ(cart_ram(0x1234), 0x5A);
    mem_store(0xC010, 0xA5);
    EXPECT_EQ(cart_ram(0x4010), 0xA5) << "the window at $C000 is the RAM's $4000";
    EXPECT_EQ(mem_read(0x1234), 0x5A);

    // Control bit 0 turns the cartridge off and closes $DE5F-$DEFF.
    mem_store(0xDEFB, 0x01);
    EXPECT_EQ(mode(), 2);
    // $DEFD lies in the closed range, so this store must leave the cartridge off.
    mem_store(0xDEFD, 0);
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(latched(0xDE27), 0x50) << "the disk registers stay open";
}

}  // namespace
