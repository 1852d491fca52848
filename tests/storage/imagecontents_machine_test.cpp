// The contents listing in the running machine: a disk attached to unit 8,
// talked to through the KERNAL serial traps, is listed beside a file that
// stays open on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "storage/attach.h"
#include "storage/diskimage/diskimage.h"
#include "storage/imagecontents.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdriveinternal.h"
#include "support/machine_fixture.h"

namespace {

// The fixture boots the machine with true drive emulation off and then plays the KERNAL's part
// itself, calling the serial traps directly. A byte to send goes through $95, a received byte
// arrives in the A register, and the status is read from $90. On top of this sit whole operations:
// open, close, save and talk. The tests use them, or a plain attach, to put a disk in unit 8, and
// then check that reading image contents by file name disturbs neither the unit nor its open file.
class ListingInTheMachine : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        // The serial traps serve units 8 to 11 only with true drive
        // emulation off.
        ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
        write_roms();
        ASSERT_EQ(machine_init(), 0) << log_text();
        // The test KERNAL starts and waits in its loop.
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(50000);
    }

    // The bytes the KERNAL's serial routines would send and receive.
    static void atn(uint8_t byte)
    {
        // The trap takes its byte from $95, so the store comes first. A failed assertion here
        // leaves only this helper; the test itself goes on.
        mem_store(0x95, byte);
        ASSERT_EQ(serial_trap_on_atn(), 1);
    }
    static void send(uint8_t byte)
    {
        mem_store(0x95, byte);
        ASSERT_EQ(serial_trap_on_send_byte(), 1);
    }
    static uint8_t status() { return mem_read(0x90); }
    static void open(const std::string &name, uint8_t sa)
    {
        // $28 is LISTEN for unit 8, $F0 plus the secondary address opens the channel, and $3F is
        // UNLISTEN. Channel 2 therefore sends $28, $F2, the name, $3F.
        atn(0x28);
        atn(static_cast<uint8_t>(0xF0 | sa));
        for (char c : name) {
            send(static_cast<uint8_t>(c));
        }
        atn(0x3F);
    }
    static void close(uint8_t sa)
    {
        atn(0x28);
        // $E0 plus the secondary address closes the channel, for example $E2 for channel 2.
        atn(static_cast<uint8_t>(0xE0 | sa));
        atn(0x3F);
    }
    static void save(const std::string &name, const std::vector<uint8_t> &data)
    {
        // Secondary address 1 opens the file for writing, and $61 selects that open channel for
        // the data. The close completes the directory entry.
        open(name, 1);
        atn(0x28);
        atn(0x61);
        for (uint8_t b : data) {
            send(b);
        }
        atn(0x3F);
        close(1);
    }
    // TALK on the channel, up to `limit` bytes or the one with end of file.
    static std::vector<uint8_t> talk(uint8_t sa, size_t limit, uint8_t *last_status)
    {
        atn(0x48);
        atn(static_cast<uint8_t>(0x60 | sa));
        std::vector<uint8_t> out;
        *last_status = 0;
        while (out.size() < limit) {
            // Clearing the status before each byte ties a nonzero value to the byte just received.
            // That byte is still data, so it is stored before the loop ends. If the limit is
            // reached first, the last status stays 0.
            mem_store(0x90, 0);
            EXPECT_EQ(serial_trap_on_receive_byte(), 1);
            out.push_back(maincpu_registers.a);
            if (status() != 0) {
                *last_status = status();
                break;
            }
        }
        atn(0x5F);
        return out;
    }
};

// This is the start of a text line, for example 4, five spaces and "FIRST" in quotes. A name of
// full length has no $A0, so find gives npos and all 16 bytes stay. The type is left out because a
// parsed drive listing has none.
std::string file_line_head(const image_contents_file *f)
{
    std::string name(f->name, 16);
    name = name.substr(0, name.find('\xA0'));
    return str_format("%-5d \"%s\"", f->size, name.c_str());
}

TEST_F(ListingInTheMachine, AListingLeavesTheUnitsOpenFileAlone)
{
    const std::string image = dir_.file("work.d64");
    ASSERT_EQ(vdrive_create_image_file(image.c_str(), "WORK,01", DISK_IMAGE_TYPE_D64), 0);
    ASSERT_EQ(attach_disk(8, image.c_str()), 0);
    std::vector<uint8_t> first(1000);
    for (size_t i = 0; i < first.size(); ++i) {
        // Steps of 7 modulo 256 repeat only after 256 bytes, so a skipped or repeated byte shows
        // up in the final comparison.
        first[i] = static_cast<uint8_t>(i * 7);
    }
    save("FIRST", first);
    save("SECOND", std::vector<uint8_t>(300, 0x55));
    save("THIRD", {1});

    open("FIRST", 2);
    uint8_t st = 0;
    // With 254 data bytes to a block, 400 bytes stop in the middle of the second block, where a
    // disturbed buffer or position would be noticed.
    std::vector<uint8_t> read = talk(2, 400, &st);
    ASSERT_EQ(read.size(), 400u);

    // The drive's own "$" through the traps.
    open("$", 0);
    const std::vector<uint8_t> listing = talk(0, 100000, &st);
    EXPECT_EQ(st, 0x40);
    close(0);
    image_contents *from_drive =
        image_contents_parse_listing(listing.data(), static_cast<unsigned int>(listing.size()));

    EXPECT_EQ(c64_bus_device_is_not_real(8), 1);
    EXPECT_EQ(c64_bus_device_is_real(8), 0);
    char *text = image_contents_read_text(IMAGE_CONTENTS_DISK, image.c_str(), 0, 0);
    ASSERT_NE(text, nullptr);
    const std::string listed = text;
    mem_free(text);

    // The header line is skipped. After the loop, at stands on the blocks-free line.
    size_t at = listed.find('\n') + 1;
    int files = 0;
    for (const image_contents_file *f = from_drive->files; f != nullptr; f = f->next, ++files) {
        const std::string line = listed.substr(at, listed.find('\n', at) - at);
        EXPECT_EQ(line.substr(0, file_line_head(f).size()), file_line_head(f)) << line;
        at += line.size() + 1;
    }
    EXPECT_EQ(files, 3);
    EXPECT_EQ(listed.substr(at), str_format("%d BLOCKS FREE.\n", from_drive->blocks_free));

    // The bus read of "$" the real drives use gives the same record.
    image_contents *over_bus = c64_bus_read_directory(8);
    ASSERT_NE(over_bus, nullptr);
    EXPECT_EQ(std::string(over_bus->name), std::string(from_drive->name));
    EXPECT_EQ(over_bus->blocks_free, from_drive->blocks_free);
    image_contents_free(over_bus);
    image_contents_free(from_drive);

    // The channel was not reopened, so the remaining 600 bytes have to continue exactly where the
    // first 400 ended.
    const std::vector<uint8_t> rest = talk(2, 100000, &st);
    EXPECT_EQ(st, 0x40);
    read.insert(read.end(), rest.begin(), rest.end());
    EXPECT_EQ(read, first);
    close(2);
}

TEST_F(ListingInTheMachine, AnEmulatedUnitListsTheNamedFileNotItsOwnDisk)
{
    const std::string attached = dir_.file("attached.d64");
    const std::string other = dir_.file("other.d64");
    ASSERT_EQ(vdrive_create_image_file(attached.c_str(), "ATTACHED", DISK_IMAGE_TYPE_D64), 0);
    ASSERT_EQ(vdrive_create_image_file(other.c_str(), "OTHER", DISK_IMAGE_TYPE_D64), 0);
    ASSERT_EQ(attach_disk(8, attached.c_str()), 0);
    // Unit 8 holds a different disk and unit 9 was given none, yet the name has to come from the
    // file passed in each time.
    for (unsigned int unit : {0u, 8u, 9u}) {
        image_contents *c = image_contents_read_disk(other.c_str(), unit);
        ASSERT_NE(c, nullptr) << unit;
        EXPECT_EQ(std::string(c->name, 5), "OTHER") << unit;
        image_contents_free(c);
    }
    EXPECT_EQ(image_contents_read_disk(other.c_str(), 12), nullptr);
    // Reading the other image must not have replaced the attached one.
    EXPECT_STREQ(attach_get_image_name(8), attached.c_str());
}

}  // namespace
