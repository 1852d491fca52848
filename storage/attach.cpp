/*
 * Decides which handler answers each of the four disk units and moves image files in and out of
 * them. An attach opens the new image, releases the old one, offers the new one to the drives and
 * then puts the unit on the bus. A detach releases the image and goes back to the unit's
 * configured type. The state sits in three arrays indexed by unit minus 8. attach_init must run
 * before an attach, since it creates the virtual drives, and attach_shutdown frees them.
 */
#include "storage/attach.h"

#include <memory>
#include <string>

#include "core/cmdline.h"
#include "core/event.h"
#include "core/log.h"
#include "core/resources.h"
#include "services/drive.h"
#include "services/statusbar.h"
#include "storage/diskimage/diskimage.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdriveiec.h"

namespace {

log_channel attach_log = LOG_DEFAULT;

constexpr int UNIT_COUNT = 4;
constexpr int EVENT_DETACH = 6;

// What one unit holds. The drive exists between attach_init and attach_shutdown and the image only
// while one is attached, so both can be null.
struct unit_record {
    serial_device *serial = nullptr;
    std::unique_ptr<vdrive> drive;
    // The attached image; the virtual drive's `image` points to it while bound.
    std::unique_ptr<disk_image> image;
};

unit_record units[UNIT_COUNT];
int readonly_keys[UNIT_COUNT];
// The configured type, which can differ from what answers now: attach_now puts the virtual drive
// on the bus without touching this entry, and detach_one goes back to it.
int device_types[UNIT_COUNT] = {SERIAL_DEVICE_FS, SERIAL_DEVICE_FS, SERIAL_DEVICE_FS,
                                SERIAL_DEVICE_FS};

bool unit_valid(int unit) { return unit >= 8 && unit <= 11; }

// Maps a unit to its record, for example 10 to units[2]. A unit outside 8 to 11 is logged and
// gives NULL, so test the result before using it.
unit_record *record_of(int unit)
{
    if (!unit_valid(unit)) {
        log_print_error(attach_log, "Wrong unit for vdrive");
        return nullptr;
    }
    return &units[unit - 8];
}

void register_unit(int type, unsigned int unit)
{
    if (type == SERIAL_DEVICE_VIRT) {
        if (vdrive_attach_to_bus(unit, "CBM Disk Drive") != 0) {
            log_print_error(attach_log, "Could not initialize vdrive emulation for device #%i.",
                            unit);
        }
    } else if (fsdevice_attach_to_bus(unit, "FS Drive") != 0) {
        log_print_error(attach_log, "Could not initialize FS drive for device #%i.", unit);
    }
}

// Takes the image back from those that were given its raw pointer before closing and freeing it;
// freeing first would leave them pointing at released memory. A unit without an image is left as
// it is.
void release_image(unit_record &u, unsigned int unit)
{
    if (u.image == nullptr) {
        return;
    }
    disk_image *image = u.image.get();
    drive_models_detach_image(image, unit);
    driveimage_detach(image, unit);
    if (u.drive != nullptr) {
        vdrive_unbind_image(image, unit, u.drive.get());
    }
    disk_image_detach_close(image);
    u.image.reset();
}

// Returns 0 or -1. The caller must have checked that the virtual drive exists, because it is used
// here without a test.
int open_image(unit_record &u, const char *name, unsigned int unit)
{
    if (name == nullptr || *name == '\0') {
        log_print_error(attach_log, "No name, cannot attach floppy image.");
        return -1;
    }
    auto image = std::make_unique<disk_image>();
    image->write_protected = readonly_keys[unit - 8];
    image->gcr_store = nullptr;
    // A real-drive unit's image is opened as a file as well.
    image->device_kind = DISK_IMAGE_DEVICE_FS;
    disk_image_side_new(image.get());
    disk_image_set_file_name(image.get(), name);
    if (disk_image_attach_open(image.get()) < 0) {
        return -1;
    }
    // The old image goes only after the new one has opened, so a file that cannot be opened does
    // not empty the unit.
    release_image(u, unit);
    u.image = std::move(image);
    disk_image *img = u.image.get();
    // The operator is & and not &&, so the three calls run whatever the others return, in no fixed
    // order. The combined value is 0 once one of them returns 0: -1 & 0 & -1 is 0 and the attach
    // stands, while -1 & -1 & -1 is -1 and it fails.
    const int result = driveimage_attach(img, unit) & vdrive_bind_image(img, unit, u.drive.get()) &
                       drive_models_attach_image(img, unit);
    if (result != 0) {
        // The virtual drive may still hold this pointer, so it is cleared before the image is
        // freed.
        u.drive->image = nullptr;
        disk_image_detach_close(img);
        u.image.reset();
        return -1;
    }
    return 0;
}

int attach_now(int unit, const char *name)
{
    unit_record *u = record_of(unit);
    if (u == nullptr || u->drive == nullptr) {
        return -1;
    }
    const unsigned int n = static_cast<unsigned int>(unit);
    vdrive_setup(u->drive.get(), n);
    serial_set_unit_type(SERIAL_DEVICE_VIRT, n);
    if (open_image(*u, name, n) < 0) {
        return -1;
    }
    register_unit(SERIAL_DEVICE_VIRT, n);
    fliplist_set_last_attached(n, name);
    ui_show_disk_attach(unit - 8, name);
    event_record_attach_image(n, name, u->image->write_protected);
    return 0;
}

void detach_one(int unit)
{
    unit_record &u = units[unit - 8];
    release_image(u, static_cast<unsigned int>(unit));
    // With the image gone, setting the same type again sets the unit up for its configured device
    // in place of the virtual drive.
    attach_set_device_type(device_types[unit - 8], unit);
    ui_show_disk_attach(unit - 8, "");
}

void detach_now(int unit)
{
    if (unit == -1) {
        for (int u = 8; u <= 11; ++u) {
            detach_one(u);
        }
    } else if (unit_valid(unit)) {
        detach_one(unit);
    } else {
        log_print_error(attach_log, "Cannot detach unit %i.", unit);
    }
    // The unit is stored as one byte, so -1 becomes 0xFF. One event stands for the whole call,
    // also when it detached four units.
    const uint8_t data[2] = {static_cast<uint8_t>(static_cast<int8_t>(unit)), 0};
    event_record(EVENT_DETACH, data, 2);
}

int set_device_type_resource(int value, int unit) { return attach_set_device_type(value, unit); }
int set_readonly_resource(int value, int unit) { return attach_set_readonly(value, unit); }

const resource_declaration resources[] = {
    resource_int("AttachDevice8Readonly", 0, &readonly_keys[0], set_readonly_resource, 8),
    resource_int("AttachDevice9Readonly", 0, &readonly_keys[1], set_readonly_resource, 9),
    resource_int("AttachDevice10Readonly", 0, &readonly_keys[2], set_readonly_resource, 10),
    resource_int("AttachDevice11Readonly", 0, &readonly_keys[3], set_readonly_resource, 11),
    resource_int("FileSystemDevice8", 1, &device_types[0], set_device_type_resource, 8),
    resource_int("FileSystemDevice9", 1, &device_types[1], set_device_type_resource, 9),
    resource_int("FileSystemDevice10", 1, &device_types[2], set_device_type_resource, 10),
    resource_int("FileSystemDevice11", 1, &device_types[3], set_device_type_resource, 11),
    RESOURCE_END,
};

// Builds the options of one unit by joining its number into the strings: 8 gives -device8,
// -attach8ro and -attach8rw. The last two write 1 and 0 to the same resource.
#define ATTACH_UNIT_OPTIONS(n)                                                                     \
    cmdline_set_arg("-device" #n, "FileSystemDevice" #n, "<type>",                                 \
                    "Set device type for device #" #n " (0: NONE, 1: FS, 2: REAL, 3: RAW)"),       \
        cmdline_set("-attach" #n "ro", "AttachDevice" #n "Readonly", 1,                            \
                    "Attach disk image for drive #" #n " read only"),                              \
        cmdline_set("-attach" #n "rw", "AttachDevice" #n "Readonly", 0,                            \
                    "Attach disk image for drive #" #n " read write (if possible)")

const cmdline_option options[] = {
    ATTACH_UNIT_OPTIONS(8),
    ATTACH_UNIT_OPTIONS(9),
    ATTACH_UNIT_OPTIONS(10),
    ATTACH_UNIT_OPTIONS(11),
    CMDLINE_END,
};

}  // namespace

int attach_resources_init() { return resource_register_table(resources); }

int attach_cmdline_options_init() { return cmdline_register_table(options); }

// Creates the drives and puts the units on the bus by their configured types. Types set before
// this call wait in device_types and take effect here.
void attach_init()
{
    attach_log = log_open_channel("Attach");
    for (int i = 0; i < UNIT_COUNT; ++i) {
        const unsigned int unit = static_cast<unsigned int>(8 + i);
        unit_record &u = units[i];
        u.serial = serial_device_get(unit);
        u.drive = std::make_unique<vdrive>();
        const int type = device_types[i];
        if (type >= SERIAL_DEVICE_VIRT && type <= SERIAL_DEVICE_REAL) {
            vdrive_setup(u.drive.get(), unit);
            serial_set_unit_type(type, unit);
        }
        register_unit(type, unit);
    }
}

void attach_shutdown()
{
    for (int i = 0; i < UNIT_COUNT; ++i) {
        unit_record &u = units[i];
        release_image(u, static_cast<unsigned int>(8 + i));
        if (u.drive != nullptr) {
            vdrive_free_channel_buffers(u.drive.get());
        }
        u.drive.reset();
        u.serial = nullptr;
    }
    attach_log = LOG_DEFAULT;
}

vdrive *attach_get_vdrive(unsigned int unit)
{
    unit_record *u = record_of(static_cast<int>(unit));
    return u != nullptr ? u->drive.get() : nullptr;
}

const char *attach_get_image_name(unsigned int unit)
{
    unit_record *u = record_of(static_cast<int>(unit));
    if (u == nullptr || u->image == nullptr || u->image->device_kind != DISK_IMAGE_DEVICE_FS) {
        return nullptr;
    }
    return disk_image_file_name(u->image.get());
}

int attach_get_disk_id(unsigned int unit, uint8_t *id) { return vdrive_disk_id_get(unit, id); }

int attach_set_disk_id(unsigned int unit, const uint8_t *id)
{
    return vdrive_disk_id_set(unit, id);
}

int attach_disk(int unit, const char *name)
{
    if (event_is_playing_back()) {
        return -1;
    }
    return attach_now(unit, name);
}

void attach_detach_disk(int unit)
{
    if (event_is_playing_back()) {
        return;
    }
    detach_now(unit);
}

void attach_disk_from_event(int unit, const char *name)
{
    if (name == nullptr || *name == '\0') {
        detach_now(unit);
    } else {
        attach_now(unit, name);
    }
}

void attach_detach_all_at_exit()
{
    for (int i = 0; i < UNIT_COUNT; ++i) {
        unit_record &u = units[i];
        if (u.drive == nullptr) {
            continue;
        }
        if (device_types[i] == SERIAL_DEVICE_REAL) {
            realdrive_disable();
        } else {
            release_image(u, static_cast<unsigned int>(8 + i));
        }
    }
}

// A type out of range gives -1 and changes nothing. The call may come before attach_init: the
// drive is NULL then, so its setup is skipped and the type is stored for later.
int attach_set_device_type(int value, int unit)
{
    unit_record *u = record_of(unit);
    vdrive *drive = u != nullptr ? u->drive.get() : nullptr;
    if (value < SERIAL_DEVICE_VIRT || value > SERIAL_DEVICE_REAL) {
        return -1;
    }
    const unsigned int n = static_cast<unsigned int>(unit);
    if (value == SERIAL_DEVICE_REAL) {
        if (realdrive_enable() < 0) {
            log_print_warning(attach_log, "Falling back to fs device.");
            // The second call takes the other branch and stores SERIAL_DEVICE_FS, so the setting
            // shows the device in use and not the one asked for.
            return attach_set_device_type(SERIAL_DEVICE_FS, unit);
        }
        if (drive != nullptr && u->image != nullptr) {
            release_image(*u, n);
            ui_show_disk_attach(unit - 8, "");
            vdrive_setup(drive, n);
        }
        if (u != nullptr) {
            serial_set_unit_type(SERIAL_DEVICE_REAL, n);
        }
    } else {
        if (u != nullptr && device_types[unit - 8] == SERIAL_DEVICE_REAL) {
            realdrive_disable();
        }
        // While an image is attached the virtual drive keeps the unit. Only device_types changes
        // then, and detach_one applies the new type later.
        if (drive != nullptr && u->image == nullptr) {
            vdrive_setup(drive, n);
            serial_set_unit_type(value, n);
            register_unit(value, n);
        }
    }
    if (u != nullptr) {
        device_types[unit - 8] = value;
    }
    return 0;
}

int attach_set_readonly(int value, int unit)
{
    unit_record *u = record_of(unit);
    if (u == nullptr) {
        return -1;
    }
    int &key = readonly_keys[unit - 8];
    if (key == value) {
        return 0;
    }
    if (u->image == nullptr || u->image->device_kind != DISK_IMAGE_DEVICE_FS) {
        key = value;
        return 0;
    }
    const char *current = disk_image_file_name(u->image.get());
    // Copied because detach_one destroys the image that the name may live in.
    const std::string name = current != nullptr ? current : "";
    const bool playing_back = event_is_playing_back() != 0;
    if (!playing_back) {
        // detach_one records no event, so it is added here; attach_now records the attach that
        // follows, and a replay sees both.
        detach_one(unit);
        const uint8_t data[2] = {static_cast<uint8_t>(unit), 0};
        event_record(EVENT_DETACH, data, 2);
    }
    // Must be set before attach_now, because open_image takes the write protection from it.
    key = value;
    if (playing_back) {
        return -1;
    }
    return attach_now(unit, name.c_str());
}
