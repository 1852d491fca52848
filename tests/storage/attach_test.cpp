/*
 * Tests attaching disk images to drive units and what the units then answer on the serial bus. A
 * test creates an image in a scratch directory, attaches it, and talks to the unit through its
 * serial_device entry as the emulated computer would: open a name on a secondary address, get or
 * put bytes, close. The entry for a unit changes with its state, between the file-system device
 * and the emulated disk drive, so its name shows which one answers. Text from channel 15 tells how
 * the last operation went. The fixture starts all the modules anew for each test.
 */
#include "storage/attach.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/snapshot.h"
#include "core/zfile.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage_create.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdriveiec.h"
#include "storage/vdrive/vdriveinternal.h"
#include "support/scratch_files.h"

namespace {

class Attach : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry has to exist before the attach keys are registered, and the defaults can be
        // applied only to keys that are registered. The modules that use those keys start after
        // that.
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(attach_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        disk_image_init();
        vdrive_init();
        serial_devices_init();
        attach_init();
    }
    void TearDown() override
    {
        // Detach first, while the other modules still run: this step can write a changed packed
        // image back to its file.
        attach_detach_all_at_exit();
        attach_shutdown();
        serial_shutdown();
        realdevice_shutdown();
        resource_free_registry();
        zfile_shutdown();
    }

    // A formatted D64 with one file "HELLO".
    std::string make_image(const char *file, const char *disk_name)
    {
        const std::string path = (dir.path() / file).string();
        EXPECT_EQ(vdrive_create_image_file(path.c_str(), disk_name, DISK_IMAGE_TYPE_D64), 0);
        return path;
    }

    // Opens a name on a unit with the secondary address sa and returns the open's status. By
    // Commodore convention 0 loads, 1 saves and 15 is the command channel. The name goes out with
    // its length, not with a terminating zero.
    static int send(unsigned int unit, const std::string &name, unsigned int sa)
    {
        serial_device *d = serial_device_get(unit);
        return d->open(attach_get_vdrive(unit), reinterpret_cast<const uint8_t *>(name.data()),
                       static_cast<unsigned int>(name.size()), sa);
    }

    // Reads the unit's message from channel 15. Reading also uses it up, so tests call this to get
    // rid of the 73 start message before they provoke an error of their own.
    static std::string reply(unsigned int unit)
    {
        serial_device *d = serial_device_get(unit);
        std::string text;
        for (int i = 0; i < 100; ++i) {
            uint8_t b = 0;
            const int st = d->get(attach_get_vdrive(unit), &b, 15);
            // Append before testing the status: bit 0x40 marks the end of the data and arrives
            // together with the last byte. The limit of 100 keeps a unit that never reports the
            // end from hanging the test.
            text += static_cast<char>(b);
            if (st & 0x40) {
                break;
            }
        }
        uint8_t b = 0;
        d->get(attach_get_vdrive(unit), &b, 15);
        return text;
    }

    static int type_of(int unit)
    {
        int v = -1;
        resource_get_by_format("FileSystemDevice%d", &v, unit);
        return v;
    }

    ScratchDir dir;
};

TEST_F(Attach, AnAttachedImageAnswersOnTheUnitsBusEntry)
{
    EXPECT_STREQ(serial_device_get(8)->name, "FS Drive");
    const std::string path = make_image("a.d64", "FIRST");
    ASSERT_EQ(attach_disk(8, path.c_str()), 0);
    EXPECT_STREQ(serial_device_get(8)->name, "CBM Disk Drive");
    EXPECT_EQ(serial_get_unit_type(8), SERIAL_DEVICE_VIRT);
    EXPECT_STREQ(attach_get_image_name(8), path.c_str());
    EXPECT_EQ(reply(8).substr(0, 3), "73,");
    ASSERT_EQ(send(8, "$", 0), 0);
    // The listing names the disk.
    std::string listing;
    for (int i = 0; i < 32; ++i) {
        uint8_t b = 0;
        serial_device_get(8)->get(attach_get_vdrive(8), &b, 0);
        listing += static_cast<char>(b);
    }
    // The title starts at offset 8. Before it come the two-byte load address, the two-byte link,
    // the two-byte line number, the reverse-on code and the opening quote.
    EXPECT_EQ(listing.substr(8, 5), "FIRST");
    uint8_t id[2];
    EXPECT_EQ(attach_get_disk_id(8, id), 0);
    // 7 is not a disk unit, so there is no ID to return.
    EXPECT_EQ(attach_get_disk_id(7, id), -1);
    // Detaching gives the unit back to the file-system device.
    attach_detach_disk(8);
    EXPECT_EQ(attach_get_image_name(8), nullptr);
    EXPECT_STREQ(serial_device_get(8)->name, "FS Drive");
    EXPECT_EQ(type_of(8), 1);
}

// A packed image is packed back at detach only when a SAVE changed it: one
// attached and left alone, and one whose attach failed, stay byte for byte.
TEST_F(Attach, APackedImageIsPackedBackOnlyWhenWrittenTo)
{
    auto gzip = [](const std::string &name, const std::vector<uint8_t> &data) {
        gzFile gz = gzopen(name.c_str(), "wb");
        ASSERT_NE(gz, nullptr);
        ASSERT_EQ(gzwrite(gz, data.data(), unsigned(data.size())), int(data.size()));
        ASSERT_EQ(gzclose(gz), Z_OK);
    };
    const std::string packed = (dir.path() / "disk.d64.gz").string();
    gzip(packed, read_bytes(make_image("disk.d64", "PACKED")));
    const std::string broken = (dir.path() / "broken.d64.gz").string();
    // This is a valid gzip file whose 1000 bytes of content are no disk image. Unpacking works and
    // only the attach itself fails.
    gzip(broken, std::vector<uint8_t>(1000, 'x'));
    const std::vector<uint8_t> packed_before = read_bytes(packed);
    const std::vector<uint8_t> broken_before = read_bytes(broken);

    ASSERT_EQ(attach_disk(8, packed.c_str()), 0);
    EXPECT_EQ(reply(8).substr(0, 3), "73,");
    attach_detach_disk(8);
    EXPECT_EQ(read_bytes(packed), packed_before);
    EXPECT_EQ(attach_disk(9, broken.c_str()), -1);
    // A failed attach must leave nothing behind that a later detach would pack back over the file.
    attach_detach_all_at_exit();
    EXPECT_EQ(read_bytes(broken), broken_before);

    ASSERT_EQ(attach_disk(8, packed.c_str()), 0);
    serial_device *d = serial_device_get(8);
    ASSERT_EQ(send(8, "NEW", 1), 0);
    for (uint8_t b : {'A', 'B', 'C'}) {
        ASSERT_EQ(d->put(attach_get_vdrive(8), b, 1), 0);
    }
    // The close completes the file on the disk, so it has to come before the detach that packs the
    // image.
    ASSERT_EQ(d->close(attach_get_vdrive(8), 1), 0);
    attach_detach_disk(8);
    EXPECT_NE(read_bytes(packed), packed_before);
    // Different bytes alone do not prove a good image. Attach the repacked file again and load the
    // saved program from it.
    ASSERT_EQ(attach_disk(8, packed.c_str()), 0);
    reply(8);
    ASSERT_EQ(send(8, "NEW", 0), 0);
    std::string loaded;
    for (int i = 0; i < 3; ++i) {
        uint8_t b = 0;
        d->get(attach_get_vdrive(8), &b, 0);
        loaded += static_cast<char>(b);
    }
    EXPECT_EQ(loaded, "ABC");
}

TEST_F(Attach, AnUnreadableFileKeepsThePreviousImage)
{
    const std::string path = make_image("a.d64", "FIRST");
    ASSERT_EQ(attach_disk(9, path.c_str()), 0);
    const std::string missing = (dir.path() / "missing.d64").string();
    EXPECT_EQ(attach_disk(9, missing.c_str()), -1);
    // A null name is refused like a missing file and does not act as a detach: the old image
    // stays.
    EXPECT_EQ(attach_disk(9, nullptr), -1);
    EXPECT_STREQ(attach_get_image_name(9), path.c_str());
    ASSERT_NE(attach_get_vdrive(9)->image, nullptr);
    // The image is good, so the refusal is about the unit: 12 lies beyond the drives that can be
    // attached.
    EXPECT_EQ(attach_disk(12, path.c_str()), -1);
}

TEST_F(Attach, TheReadOnlyKeyReopensTheImage)
{
    const std::string path = make_image("a.d64", "FIRST");
    ASSERT_EQ(attach_disk(8, path.c_str()), 0);
    // Setting the key takes effect at once on an attached image. The image is opened again under
    // the same name, now write-protected, with no detach by the caller.
    ASSERT_EQ(resource_set_value("AttachDevice8Readonly", 1), 0);
    EXPECT_STREQ(attach_get_image_name(8), path.c_str());
    ASSERT_NE(attach_get_vdrive(8)->image, nullptr);
    EXPECT_EQ(attach_get_vdrive(8)->image->write_protected, 1);
    reply(8);
    // Status 2 says that the open failed; the reason has to be fetched from channel 15.
    EXPECT_EQ(send(8, "NEW", 1), 2);
    EXPECT_EQ(reply(8), "26,WRITE PROTECT ON,00,00\r");
    ASSERT_EQ(resource_set_value("AttachDevice8Readonly", 0), 0);
    EXPECT_EQ(send(8, "NEW", 1), 0);
    EXPECT_EQ(serial_device_get(8)->close(attach_get_vdrive(8), 1), 0);
}

TEST_F(Attach, DeviceTypesAcceptOnlyTheKnownValues)
{
    for (int bad : {3, 4, -1}) {
        EXPECT_LT(resource_set_value("FileSystemDevice8", bad), 0) << bad;
    }
    EXPECT_EQ(type_of(8), 1);
    // Without the cable library a real drive falls back to the file-system device.
    EXPECT_EQ(resource_set_value("FileSystemDevice8", 2), 0);
    EXPECT_EQ(type_of(8), 1);
    EXPECT_EQ(resource_set_value("FileSystemDevice8", 0), 0);
    EXPECT_STREQ(serial_device_get(8)->name, "CBM Disk Drive");
    // With an image attached only the value changes.
    const std::string path = make_image("a.d64", "FIRST");
    ASSERT_EQ(attach_disk(8, path.c_str()), 0);
    // The image keeps the unit on the emulated drive for now. The new value shows its effect at
    // the detach, when the unit becomes the file-system device.
    EXPECT_EQ(resource_set_value("FileSystemDevice8", 1), 0);
    EXPECT_STREQ(serial_device_get(8)->name, "CBM Disk Drive");
    // -1 stands for all units, not for one.
    attach_detach_disk(-1);
    EXPECT_STREQ(serial_device_get(8)->name, "FS Drive");
}

TEST_F(Attach, TwoUnitsKeepTheirOwnReplies)
{
    const std::string a = make_image("a.d64", "A"), b = make_image("b.d64", "B");
    ASSERT_EQ(attach_disk(8, a.c_str()), 0);
    ASSERT_EQ(attach_disk(9, b.c_str()), 0);
    reply(8);
    reply(9);
    // Cause an error on each unit before reading either reply. If the two shared one message
    // buffer, the later error would replace the earlier one.
    EXPECT_EQ(send(8, "NOTHERE", 0), 2);
    EXPECT_EQ(send(9, "UC", 15), 0);
    // The open only delivers the command text. The flush on channel 15 ends the command and has it
    // carried out.
    serial_device_get(9)->flush(attach_get_vdrive(9), 15);
    EXPECT_EQ(reply(8), "62,FILE NOT FOUND,00,00\r");
    EXPECT_EQ(reply(9), "74,DRIVE NOT READY,00,00\r");
}

TEST_F(Attach, APrivateImageOfAnAttachedUnitIsThatUnitsDrive)
{
    const std::string path = make_image("a.d64", "FIRST");
    ASSERT_EQ(attach_disk(9, path.c_str()), 0);
    // The image is already attached to unit 9, so no second drive is opened on the same file. The
    // caller gets the unit's own drive, and closing it as a private image must leave the
    // attachment alone.
    vdrive *d = vdrive_open_private_image(path.c_str(), 9, 1);
    EXPECT_EQ(d, attach_get_vdrive(9));
    EXPECT_EQ(vdrive_close_private_image(d), 0);
    EXPECT_NE(attach_get_vdrive(9)->image, nullptr);
    // Unit 0 matches no attached drive, so this call opens a separate one, which the matching
    // close really ends.
    vdrive *own = vdrive_open_private_image(path.c_str(), 0, 1);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, attach_get_vdrive(9));
    EXPECT_EQ(vdrive_close_private_image(own), 0);
}

TEST_F(Attach, SnapshotHoldsAnEmptyModulePerAttachedUnit)
{
    const std::string path = make_image("a.d64", "FIRST");
    ASSERT_EQ(attach_disk(10, path.c_str()), 0);
    const std::string file = (dir.path() / "s.vsf").string();
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // The 8 is the number of the first drive and not the only one looked at: the module written is
    // for unit 10, and unit 8, without an image, gets none.
    ASSERT_EQ(vdrive_snapshot_write(s, 8), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(snapshot_module_open(s, "VDRIVEIMAGE8", &major, &minor), nullptr);
    snapshot_module *m = snapshot_module_open(s, "VDRIVEIMAGE10", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    uint8_t byte = 0;
    // The module's presence is its whole message. It has no data, so reading the first byte
    // already fails.
    EXPECT_EQ(snapshot_module_read_byte(m, &byte), -1);
    snapshot_module_close(m);
    EXPECT_EQ(vdrive_snapshot_read(s, 10), 0);
    snapshot_close(s);
}

}  // namespace
