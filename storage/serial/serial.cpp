/*
 * Keeps the table of 16 serial devices and answers the KERNAL's serial routines through traps.
 * serial_init installs the traps; serial_trap_on_atn then records the device and secondary bytes
 * in serial_trap_state, and the send and receive traps use them to pick the channel for the serial
 * bus layer. A handler returns 1 when it has done the work and 0 when it leaves the call to the
 * emulated ROM. Results reach the KERNAL through its status byte, the CPU registers and the
 * receive address.
 */
#include "storage/serial/serial.h"

#include <array>
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/traps.h"
#include "services/drive.h"
#include "services/storage.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serialbus.h"

serial_trap_state_record serial_trap_state;

namespace {

constexpr uint16_t KERNAL_SEND_BYTE = 0x95;  // byte the KERNAL sends, under attention or as data
constexpr uint16_t KERNAL_STATUS = 0x90;

std::array<serial_device, 16> serial_devices{};
log_channel serial_log = LOG_DEFAULT;

// Gives the four main handlers a function that reports not present, so that a call through an
// empty slot does not jump through a null pointer. The flush and listen handlers stay null.
serial_device empty_device()
{
    serial_device d{};
    d.get = serial_device_absent;
    d.put = serial_device_absent;
    d.open = serial_device_absent;
    d.close = serial_device_absent;
    return d;
}

// Clears only the name and the mark; the handlers stay in the slot. The null pointer keeps a later
// mem_free from freeing the name twice.
void release_name(serial_device &d)
{
    mem_free(d.name);
    d.name = nullptr;
    d.registered = 0;
}

// With true drive emulation on only the printers 4 and 5 stay virtual; every
// other unit's own DOS answers the KERNAL on the IEC lines.
bool gate_declines(unsigned int device)
{
    if (!serial_trap_state.truedrive) {
        return false;
    }
    // The device may still carry its command bits: 0x28 is reduced to 8 and declined, 0x24 to 4
    // and kept.
    device &= 0x0F;
    return device != 4 && device != 5;
}

void clear_carry_and_interrupt()
{
    maincpu_registers.p &= static_cast<uint8_t>(~(P_CARRY | P_INTERRUPT));
}

}  // namespace

// One overload per handler signature, so that the assignments in empty_device pick the fitting one
// by type.
int serial_device_absent(vdrive *, uint8_t *, unsigned int) { return SERIAL_DEVICE_NOT_PRESENT; }
int serial_device_absent(vdrive *, uint8_t, unsigned int) { return SERIAL_DEVICE_NOT_PRESENT; }
int serial_device_absent(vdrive *, const uint8_t *, unsigned int, unsigned int)
{
    return SERIAL_DEVICE_NOT_PRESENT;
}
int serial_device_absent(vdrive *, unsigned int) { return SERIAL_DEVICE_NOT_PRESENT; }

void serial_devices_init()
{
    for (auto &d : serial_devices) {
        mem_free(d.name);
        d = empty_device();
    }
    iecbus_init();
}

// Registering over an existing device replaces its handlers and frees the old name; the new name
// is copied. All 16 channels start closed with no read-ahead byte, while the device type set
// earlier is kept. A number above 15 gives 1 and changes nothing.
int serial_device_register(unsigned int device, const char *name, serial_get_func get,
                           serial_put_func put, serial_open_func open, serial_close_func close,
                           serial_notify_func flush, serial_notify_func listen)
{
    if (device > 15) {
        return 1;
    }
    serial_device &d = serial_devices[device];
    if (d.registered) {
        release_name(d);
    }
    d.registered = 1;
    d.get = get;
    d.put = put;
    d.open = open;
    d.close = close;
    d.flush = flush;
    d.listen = listen;
    d.name = mem_strdup(name);
    for (int i = 0; i < 16; i++) {
        d.channel_state[i] = SERIAL_CHANNEL_CLOSED;
        d.read_ahead_valid[i] = 0;
    }
    return 0;
}

int serial_device_unregister(unsigned int device)
{
    if (device > 15) {
        log_print_error(LOG_DEFAULT, "Illegal device number %d.", static_cast<int>(device));
        return -1;
    }
    serial_device &d = serial_devices[device];
    if (d.registered) {
        release_name(d);
    }
    return 0;
}

serial_device *serial_device_get(unsigned int device) { return &serial_devices[device & 0x0F]; }

void serial_set_unit_type(int type, unsigned int unit)
{
    serial_devices[unit & 0x0F].device_type = type;
}

int serial_get_unit_type(unsigned int unit) { return serial_devices[unit & 0x0F].device_type; }

int serial_unit_is_emulated(unsigned int unit)
{
    // Units below 8 count as emulated whatever type is set for them.
    if (unit < 8) {
        return 1;
    }
    const int type = serial_get_unit_type(unit);
    return type != SERIAL_DEVICE_REAL && type != SERIAL_DEVICE_RAW;
}

int serial_unit_is_real_drive(unsigned int unit)
{
    return unit >= 8 && serial_get_unit_type(unit) == SERIAL_DEVICE_REAL;
}

void serial_shutdown()
{
    for (unsigned int i = 0; i < 16; i++) {
        serial_device_unregister(i);
    }
    // The traps stay in the trap table for the rest of the run (its own
    // shutdown drops them, possibly before this one): only the record of
    // them goes.
    serial_trap_state = serial_trap_state_record{};
    serial_bus_reset_state();
    if (serial_log != LOG_DEFAULT) {
        log_close_channel(serial_log);
        serial_log = LOG_DEFAULT;
    }
}

// Walks the table up to the entry whose func is null. The flag turns repeated calls into no-ops,
// so a trap is not entered twice.
int serial_install_traps()
{
    if (!serial_trap_state.traps_installed && serial_trap_state.traps != nullptr) {
        for (const trap_definition *t = serial_trap_state.traps; t->func != nullptr; t++) {
            trap_install(t);
        }
        serial_trap_state.traps_installed = 1;
    }
    return 0;
}

int serial_remove_traps()
{
    if (serial_trap_state.traps_installed && serial_trap_state.traps != nullptr) {
        for (const trap_definition *t = serial_trap_state.traps; t->func != nullptr; t++) {
            trap_uninstall(t);
        }
        serial_trap_state.traps_installed = 0;
    }
    return 0;
}

int serial_init(const trap_definition *traps)
{
    if (serial_log == LOG_DEFAULT) {
        serial_log = log_open_channel("Serial");
    }
    // The old traps go first, because removal walks the table that the next line replaces.
    serial_remove_traps();
    serial_trap_state.traps = traps;
    serial_install_traps();
    return printer_serial_attach() < 0 ? -1 : 0;
}

void serial_iec_devices_init(uint16_t receive_address)
{
    iec_device_init();
    serial_trap_state.receive_address = receive_address;
}

void serial_set_truedrive(int on) { serial_trap_state.truedrive = on; }

void serial_set_attention_callback(void (*callback)())
{
    serial_trap_state.attention_callback = callback;
}

void serial_set_eof_callback(void (*callback)()) { serial_trap_state.eof_callback = callback; }

void serial_reset()
{
    serial_close_all_channels();
    realdrive_reset();
    iec_device_reset();
}

// Adds bits to the KERNAL's status without clearing earlier ones: 0x02 followed by 0x40 leaves
// 0x42.
void serial_trap_set_status(uint8_t status)
{
    mem_store(KERNAL_STATUS, static_cast<uint8_t>(mem_read(KERNAL_STATUS) | status));
}

int serial_trap_on_atn()
{
    const uint8_t b = mem_read(KERNAL_SEND_BYTE);
    const int high = b & 0xF0;
    const bool listen_or_talk = high == 0x20 || high == 0x40;
    // A LISTEN or TALK byte names the new device itself, while device_byte still holds the
    // previous one; other commands concern the device already stored.
    if (gate_declines(listen_or_talk ? b : serial_trap_state.device_byte)) {
        return 0;
    }

    auto &s = serial_trap_state;
    if (b == 0x3F) {
        serial_bus_unlisten(s.device_byte, s.secondary_byte, serial_trap_set_status);
    } else if (b == 0x5F) {
        serial_bus_untalk(s.device_byte, s.secondary_byte, serial_trap_set_status);
    } else if (high == 0x60) {
        s.secondary_byte = b;
        serial_bus_listen_talk(s.device_byte, b, serial_trap_set_status);
    } else if (high == 0xE0) {
        s.secondary_byte = b;
        serial_bus_close(s.device_byte, b, serial_trap_set_status);
    } else if (high == 0xF0) {
        s.secondary_byte = b;
        serial_bus_open(s.device_byte, b, serial_trap_set_status);
    } else if (listen_or_talk) {
        // LISTEN and TALK only select the device; the bus layer is called when the secondary
        // address follows.
        s.device_byte = b;
    }

    // Checked after the command is handled, so a LISTEN such as 0x2B already tests slot 11 and
    // reports an empty one at once.
    if (!serial_devices[s.device_byte & 0x0F].registered) {
        serial_trap_set_status(SERIAL_DEVICE_NOT_PRESENT);
    }

    clear_carry_and_interrupt();
    if (s.attention_callback != nullptr) {
        s.attention_callback();
    }
    return 1;
}

int serial_trap_on_send_byte()
{
    auto &s = serial_trap_state;
    if (gate_declines(s.device_byte)) {
        return 0;
    }
    serial_bus_write(s.device_byte, s.secondary_byte, mem_read(KERNAL_SEND_BYTE),
                     serial_trap_set_status);
    clear_carry_and_interrupt();
    return 1;
}

int serial_trap_on_receive_byte()
{
    auto &s = serial_trap_state;
    if (gate_declines(s.device_byte)) {
        return 0;
    }
    const uint8_t byte = serial_bus_read(s.device_byte, s.secondary_byte, serial_trap_set_status);
    mem_store(s.receive_address, byte);
    // Looks at the accumulated status in memory, so an end-of-file bit still set from an earlier
    // read also triggers the callback.
    if ((mem_read(KERNAL_STATUS) & SERIAL_EOF) && s.eof_callback != nullptr) {
        s.eof_callback();
    }
    maincpu_registers.a = byte;
    // The n and z fields take the value itself, not a flag bit: N follows bit 7 and Z is set when
    // the value is 0, as after loading the byte into A.
    maincpu_registers.n = byte;
    maincpu_registers.z = byte;
    clear_carry_and_interrupt();
    return 1;
}

int serial_trap_on_ready()
{
    if (gate_declines(serial_trap_state.device_byte)) {
        return 0;
    }
    // Answers that the bus is ready with a non-zero A. Unlike the other traps it leaves the carry
    // as it was.
    maincpu_registers.p &= static_cast<uint8_t>(~P_INTERRUPT);
    maincpu_registers.a = 1;
    maincpu_registers.n = 1;  // N clear, Z clear
    maincpu_registers.z = 1;
    return 1;
}
