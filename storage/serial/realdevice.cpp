/*
 * Passes serial bus operations on to hardware drives through the cable library's function table.
 * realdrive_enable loads the library and opens the driver, whose handle the later calls share. A
 * transfer call needs both the open driver and its own table entry; without them the bus commands
 * do nothing, while reading and writing return an error status.
 */
#include "storage/serial/realdevice.h"

#include "core/log.h"
#include "core/vsync.h"
#include "services/cbmlib.h"
#include "storage/serial/serialbus.h"

namespace {

cbmlib_table cbm{};
CBM_FILE cbm_handle = 0;
int realdrive_available = 0;
int realdrive_open_flag = 0;
log_channel realdevice_log = LOG_DEFAULT;

// The cable transfer holds the emulation still: it must not count as lost speed.
bool ready()
{
    vsync_restart_speed_measure();
    return realdrive_open_flag != 0;
}

}  // namespace

int realdrive_init()
{
    if (realdevice_log == LOG_DEFAULT) {
        realdevice_log = log_open_channel("Real Device");
    }
    const int result = cbmlib_open(&cbm);
    if (result == 0) {
        realdrive_available = 1;
    }
    return result;
}

int serial_realdrive_init()
{
    fsdrive_init();
    return realdrive_init();
}

int realdrive_enable()
{
    // Loads the library again because realdrive_disable unloads it.
    if (cbmlib_open(&cbm) == 0) {
        realdrive_available = 1;
    }
    if (!realdrive_available) {
        log_print_message(realdevice_log, "Real device emulation is not available!");
        return -1;
    }
    // Opening a second time would overwrite the handle of the driver that is already open.
    if (realdrive_open_flag) {
        return 0;
    }
    if (cbm.p_cbm_driver_open == nullptr || cbm.p_cbm_driver_open(&cbm_handle, 0) < 0) {
        log_print_message(realdevice_log, "Cannot open s, realdevice not available");
        return -1;
    }
    realdrive_open_flag = 1;
    log_print_message(realdevice_log, "s opened");
    return 0;
}

void realdrive_disable()
{
    // The driver is closed before the library is unloaded, since the close function belongs to
    // that library. The unload itself runs even if no driver was open.
    if (realdrive_open_flag) {
        if (cbm.p_cbm_driver_close != nullptr) {
            cbm.p_cbm_driver_close(cbm_handle);
        }
        realdrive_open_flag = 0;
        log_print_message(realdevice_log, "s closed");
    }
    cbmlib_unload();
}

void realdrive_reset()
{
    if (realdrive_open_flag && cbm.p_cbm_reset != nullptr) {
        cbm.p_cbm_reset(cbm_handle);
    }
}

int realdrive_is_available() { return realdrive_available; }

int realdrive_is_open() { return realdrive_open_flag; }

void realdevice_open(unsigned int device, uint8_t secondary)
{
    if (ready() && cbm.p_cbm_open != nullptr) {
        // Only the low four bits count, so raw bus bytes can be passed: 0x28 becomes device 8 and
        // 0xF2 channel 2.
        cbm.p_cbm_open(cbm_handle, static_cast<uint8_t>(device & 0x0F),
                       static_cast<uint8_t>(secondary & 0x0F), nullptr, 0);
    }
}

void realdevice_close(unsigned int device, uint8_t secondary)
{
    if (ready() && cbm.p_cbm_close != nullptr) {
        cbm.p_cbm_close(cbm_handle, static_cast<uint8_t>(device & 0x0F),
                        static_cast<uint8_t>(secondary & 0x0F));
    }
}

void realdevice_listen(unsigned int device, uint8_t secondary)
{
    if (ready() && cbm.p_cbm_listen != nullptr) {
        cbm.p_cbm_listen(cbm_handle, static_cast<uint8_t>(device & 0x0F),
                         static_cast<uint8_t>(secondary & 0x0F));
    }
}

void realdevice_talk(unsigned int device, uint8_t secondary)
{
    if (ready() && cbm.p_cbm_talk != nullptr) {
        cbm.p_cbm_talk(cbm_handle, static_cast<uint8_t>(device & 0x0F),
                       static_cast<uint8_t>(secondary & 0x0F));
    }
}

void realdevice_unlisten()
{
    if (ready() && cbm.p_cbm_unlisten != nullptr) {
        cbm.p_cbm_unlisten(cbm_handle);
    }
}

void realdevice_untalk()
{
    if (ready() && cbm.p_cbm_untalk != nullptr) {
        cbm.p_cbm_untalk(cbm_handle);
    }
}

int realdevice_write(uint8_t data)
{
    if (!ready() || cbm.p_cbm_raw_write == nullptr) {
        return 0x83;
    }
    // Anything but exactly one byte written is reported as an error.
    return cbm.p_cbm_raw_write(cbm_handle, &data, 1) == 1 ? 0 : 0x83;
}

int realdevice_read(uint8_t *data)
{
    if (!ready() || cbm.p_cbm_raw_read == nullptr) {
        return 0x02;
    }
    int status = cbm.p_cbm_raw_read(cbm_handle, data, 1) == 1 ? 0 : 0x02;
    // The end mark is asked for even when no byte arrived, so a failed read can return 0x42. On
    // the early return above, *data is left untouched.
    if (cbm.p_cbm_get_eoi != nullptr && cbm.p_cbm_get_eoi(cbm_handle)) {
        status |= 0x40;
    }
    return status;
}

void realdevice_shutdown()
{
    // Runs first, as it still needs the table and the handle. Clearing the table afterwards leaves
    // no pointers into the unloaded library, and resetting the log channel lets the next
    // realdrive_init open a new one.
    realdrive_disable();
    cbm = cbmlib_table{};
    cbm_handle = 0;
    realdrive_available = 0;
    if (realdevice_log != LOG_DEFAULT) {
        log_close_channel(realdevice_log);
        realdevice_log = LOG_DEFAULT;
    }
}
