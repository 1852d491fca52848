/*
 * Carries serial bus operations to one of two places: a unit whose type is SERIAL_DEVICE_REAL goes
 * to the realdevice calls, and other numbers go through the callbacks of their device table entry.
 * For table devices an OPEN takes several calls: serial_bus_open marks the channel,
 * serial_bus_write collects the name, and serial_bus_unlisten has fsdrive_command run the open
 * callback. The name buffer is shared, so one OPEN must be finished before the next begins. The
 * serial_iec functions drive the same primitives from the host side and take the status from
 * last_status.
 */
#include "storage/serial/serialbus.h"

#include <string>

#include "core/log.h"
#include "services/storage.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serial.h"

namespace {

// The buffer has one byte more than this limit, so the terminator still fits at index 255 behind
// the longest name.
constexpr unsigned int NAME_LIMIT = 255;

// The name of the OPEN in progress, shared by all devices.
uint8_t name_buffer[NAME_LIMIT + 1];
unsigned int name_length = 0;

// LOG_DEFAULT doubles as the mark for "channel not opened yet".
log_channel fsdrive_log = LOG_DEFAULT;

int listen_active = 0;
int talk_active = 0;
// Overwritten by each reported status, not ORed, so a later operation that reports 0 erases an
// earlier error.
uint8_t last_status = 0;

vdrive *context_of(unsigned int device)
{
    // Only the disk units 8 to 11 have a virtual drive.
    return device >= 8 && device <= 11 ? attach_get_vdrive(device) : nullptr;
}

bool is_real(unsigned int device) { return serial_get_unit_type(device) == SERIAL_DEVICE_REAL; }

void serial_iec_status(uint8_t status) { last_status = status; }

}  // namespace

// A repeated call keeps the open channel; after serial_bus_reset_state a new one is opened.
void fsdrive_init()
{
    if (fsdrive_log == LOG_DEFAULT) {
        fsdrive_log = log_open_channel("FSDrive");
    }
}

void serial_bus_reset_state()
{
    name_length = 0;
    listen_active = 0;
    talk_active = 0;
    last_status = 0;
    if (fsdrive_log != LOG_DEFAULT) {
        log_close_channel(fsdrive_log);
        fsdrive_log = LOG_DEFAULT;
    }
}

// The high nibble of the secondary byte selects the action and the low nibble the channel: $F2
// opens channel 2, $62 addresses it for data and $E2 closes it. CLOSE and unknown commands return
// early, so the flush callback runs just for data and OPEN bytes.
int fsdrive_command(unsigned int device, uint8_t secondary)
{
    device &= 0x0F;
    const unsigned int sa = secondary & 0x0F;
    serial_device *d = serial_device_get(device);
    vdrive *ctx = context_of(device);
    int status = 0;

    // A data byte resumes a channel that may be in the middle of a file, so its read-ahead byte
    // must survive. OPEN and CLOSE make it stale.
    if ((secondary & 0xF0) != 0x60) {
        d->read_ahead_valid[sa] = 0;
    }

    switch (secondary & 0xF0) {
    case 0xE0:
        d->channel_state[sa] = SERIAL_CHANNEL_CLOSED;
        return d->close(ctx, sa);
    case 0x60:
        if (d->channel_state[sa] == SERIAL_CHANNEL_OPEN_REQUESTED) {
            // A data channel addressed before UNLISTEN ended the OPEN: the
            // collected bytes become data of a channel opened without a name.
            d->channel_state[sa] = SERIAL_CHANNEL_OPEN;
            status = d->open(ctx, nullptr, 0, sa);
            for (unsigned int i = 0; i < name_length; i++) {
                d->put(ctx, name_buffer[i], sa);
            }
            name_length = 0;
        }
        break;
    case 0xF0:
        // No OPEN is pending here, so no name is taken and the status stays 0, but flush still
        // runs below.
        if (d->channel_state[sa] == SERIAL_CHANNEL_CLOSED) {
            break;
        }
        // The channel is already open: its old file is closed before the collected name opens a
        // new one.
        if (d->channel_state[sa] == SERIAL_CHANNEL_OPEN) {
            log_print_warning(fsdrive_log, "Bogus close?");
            d->close(ctx, sa);
        }
        d->channel_state[sa] = SERIAL_CHANNEL_OPEN;
        name_buffer[name_length] = 0;
        status = d->open(ctx, name_buffer, name_length, sa);
        name_length = 0;
        // The state goes back to closed, so that serial_close_all_channels does not close this
        // channel a second time.
        if (status != 0) {
            d->channel_state[sa] = SERIAL_CHANNEL_CLOSED;
            d->close(ctx, sa);
            log_print_error(fsdrive_log, "Cannot open file. Status $%02x.",
                            static_cast<unsigned int>(status));
        }
        break;
    default:
        log_print_error(fsdrive_log, "Unknown command %02X.", static_cast<unsigned int>(secondary));
        return 0;
    }

    if (d->flush != nullptr) {
        d->flush(ctx, sa);
    }
    return status;
}

// Reports no status, because a table device has not been asked to open anything yet; the result
// arrives with UNLISTEN.
void serial_bus_open(unsigned int device, uint8_t secondary, serial_status_func)
{
    device &= 0x0F;
    if (is_real(device)) {
        realdevice_open(device, secondary);
        return;
    }
    const unsigned int sa = secondary & 0x0F;
    serial_device *d = serial_device_get(device);
    if (d->channel_state[sa] == SERIAL_CHANNEL_OPEN) {
        d->close(context_of(device), sa);
    }
    d->channel_state[sa] = SERIAL_CHANNEL_OPEN_REQUESTED;
}

void serial_bus_close(unsigned int device, uint8_t secondary, serial_status_func st)
{
    device &= 0x0F;
    if (is_real(device)) {
        realdevice_close(device, secondary);
        return;
    }
    st(static_cast<uint8_t>(fsdrive_command(device, secondary)));
}

// The high nibble of the device tells LISTEN ($2x) from TALK ($4x), which matters to a real drive
// alone. For table devices both take the same path, and the listen callback comes after the
// command has run.
void serial_bus_listen_talk(unsigned int device, uint8_t secondary, serial_status_func st)
{
    const unsigned int unit = device & 0x0F;
    if (is_real(unit)) {
        if ((device & 0xF0) == 0x20) {
            realdevice_listen(unit, secondary);
        } else if ((device & 0xF0) == 0x40) {
            realdevice_talk(unit, secondary);
        }
        return;
    }
    st(static_cast<uint8_t>(fsdrive_command(unit, secondary)));
    serial_device *d = serial_device_get(unit);
    if (d->listen != nullptr && unit >= 8) {
        d->listen(context_of(unit), secondary & 0x0F);
    }
}

void serial_bus_unlisten(unsigned int device, uint8_t secondary, serial_status_func st)
{
    device &= 0x0F;
    if (is_real(device)) {
        realdevice_unlisten();
        return;
    }
    const unsigned int sa = secondary & 0x0F;
    serial_device *d = serial_device_get(device);
    // Two cases have work waiting at UNLISTEN: $Fx completes an OPEN whose name has been
    // collected, and channel 15 gets its flush, where pending commands run. With $62, for
    // instance, just the listen callback is told.
    if ((secondary & 0xF0) == 0xF0 || sa == 15) {
        st(static_cast<uint8_t>(fsdrive_command(device, secondary)));
        // For $6F, fsdrive_command keeps the read-ahead byte, so it is dropped here: it was
        // fetched before the command ran.
        d->read_ahead_valid[sa] = 0;
    } else if (d->listen != nullptr && device >= 8) {
        d->listen(context_of(device), sa);
    }
}

void serial_bus_untalk(unsigned int device, uint8_t, serial_status_func)
{
    device &= 0x0F;
    if (is_real(device)) {
        realdevice_untalk();
    }
}

void serial_bus_write(unsigned int device, uint8_t secondary, uint8_t data, serial_status_func st)
{
    device &= 0x0F;
    if (is_real(device)) {
        st(static_cast<uint8_t>(realdevice_write(data)));
        return;
    }
    const unsigned int sa = secondary & 0x0F;
    serial_device *d = serial_device_get(device);
    if (!d->registered) {
        st(SERIAL_WRITE_FAILED);
        return;
    }
    // While a name is being collected the byte does not reach the device and no status is
    // reported. Bytes past the 255th are dropped.
    if (d->channel_state[sa] == SERIAL_CHANNEL_OPEN_REQUESTED) {
        if (name_length < NAME_LIMIT) {
            name_buffer[name_length++] = data;
        }
        return;
    }
    st(static_cast<uint8_t>(d->put(context_of(device), data, sa)));
}

uint8_t serial_bus_read(unsigned int device, uint8_t secondary, serial_status_func st)
{
    device &= 0x0F;
    if (is_real(device)) {
        uint8_t data = 0;
        st(static_cast<uint8_t>(realdevice_read(&data)));
        return data;
    }
    const unsigned int sa = secondary & 0x0F;
    serial_device *d = serial_device_get(device);
    // The byte is fetched straight into the channel's read-ahead slot, which is then marked
    // invalid because the byte is handed out now.
    const int status = d->get(context_of(device), &d->read_ahead_byte[sa], sa);
    d->read_ahead_valid[sa] = 0;
    st(static_cast<uint8_t>(status));
    return d->read_ahead_byte[sa];
}

void serial_close_all_channels()
{
    for (unsigned int device = 0; device < 16; device++) {
        serial_device *d = serial_device_get(device);
        if (!d->registered) {
            continue;
        }
        for (unsigned int sa = 0; sa < 16; sa++) {
            // Also covers a channel whose OPEN is still waiting for its name.
            if (d->channel_state[sa] != SERIAL_CHANNEL_CLOSED) {
                d->channel_state[sa] = SERIAL_CHANNEL_CLOSED;
                d->close(context_of(device), sa);
            }
        }
    }
}

// Sends the whole OPEN sequence; secondary 2 becomes $F2. The return value is 0 even when the
// device refuses the file, and the device's answer is left in last_status.
int serial_iec_open(unsigned int device, unsigned int secondary, const char *name,
                    unsigned int length)
{
    const auto sa = static_cast<uint8_t>(0xF0 | (secondary & 0x0F));
    serial_bus_open(device, sa, serial_iec_status);
    for (unsigned int i = 0; i < length; i++) {
        serial_bus_write(device, sa, static_cast<uint8_t>(name[i]), serial_iec_status);
    }
    serial_bus_unlisten(device, sa, serial_iec_status);
    return 0;
}

int serial_iec_close(unsigned int device, unsigned int secondary)
{
    const auto data = static_cast<uint8_t>(0x60 | (secondary & 0x0F));
    if (listen_active) {
        serial_bus_unlisten(device, data, serial_iec_status);
        listen_active = 0;
    }
    // The talker is released before the CLOSE byte goes out, and clearing the flag makes the next
    // read send TALK again.
    if (talk_active) {
        serial_bus_untalk(device, data, serial_iec_status);
        talk_active = 0;
    }
    serial_bus_close(device, static_cast<uint8_t>(0xE0 | (secondary & 0x0F)), serial_iec_status);
    return 0;
}

int serial_iec_read(unsigned int device, unsigned int secondary, uint8_t *data)
{
    const auto sa = static_cast<uint8_t>(0x60 | (secondary & 0x0F));
    if (listen_active) {
        serial_bus_unlisten(device, sa, serial_iec_status);
        listen_active = 0;
    }
    // TALK is sent once per run of reads. The flag does not record device or channel, so close one
    // channel before reading from another.
    if (!talk_active) {
        serial_bus_listen_talk(device | 0x40, sa, serial_iec_status);
        talk_active = 1;
    }
    *data = serial_bus_read(device, sa, serial_iec_status);
    return last_status;
}

// The status is tested after the byte is stored, because the last byte of a file arrives together
// with SERIAL_EOF. A file whose third read reports $40 gives 3 bytes, and the result is never
// below 1.
int serial_iec_read_file(unsigned int device, const char *name, std::vector<uint8_t> &buffer)
{
    buffer.clear();
    serial_iec_open(device, 0, name,
                    static_cast<unsigned int>(std::char_traits<char>::length(name)));
    int status;
    do {
        uint8_t data = 0;
        status = serial_iec_read(device, 0, &data);
        buffer.push_back(data);
    } while (status == 0);
    serial_iec_close(device, 0);
    return static_cast<int>(buffer.size());
}

// Channel 2 must have its "#" buffer before the command on channel 15 names it. Track 18, sector 0
// gives "U1 2 0 18 0", which reads the block of drive 0 into that buffer. The 256 reads then fetch
// it; their statuses are not checked.
int serial_iec_read_block(unsigned int device, unsigned int track, unsigned int sector,
                          uint8_t *buffer)
{
    const std::string command = str_format("U1 2 0 %i %i", track, sector);
    serial_iec_open(device, 2, "#", 1);
    serial_iec_open(device, 15, command.c_str(), static_cast<unsigned int>(command.size()));
    for (int i = 0; i < 256; i++) {
        serial_iec_read(device, 2, &buffer[i]);
    }
    serial_iec_close(device, 15);
    serial_iec_close(device, 2);
    return 0;
}

int serial_iec_write_block(unsigned int, unsigned int, unsigned int, const uint8_t *) { return -1; }
