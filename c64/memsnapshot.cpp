#include "c64/memsnapshot.h"

#include <cstring>
#include <vector>

#include "c64/c64rom.h"
#include "c64/cart/acia.h"
#include "c64/cart/reu.h"
#include "c64/memory.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "services/platform.h"

namespace {

constexpr int mem_module_major = 0;
constexpr int mem_module_minor = 0;
constexpr int rom_module_major = 0;
constexpr int rom_module_minor = 0;

// The memory code's log channel is not open here, so the refusal below
// goes nowhere; the caller's failure is what the user sees.
constexpr log_channel mem_log = LOG_DISCARD;

int key_value(const char *name)
{
    int value = 0;
    if (resource_get_value(name, &value) < 0) {
        return 0;
    }
    return value;
}

// Keys of modules that are not fitted to this build are left alone.
void set_key_if_known(const char *name, int value)
{
    if (resource_get_type(name) >= 0) {
        resource_set_value(name, value);
    }
}

bool version_refused(snapshot_module *m, uint8_t major, uint8_t minor, int want_major,
                     int want_minor)
{
    if (major == want_major && minor == want_minor) {
        return false;
    }
    log_print_error(mem_log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                    want_major, want_minor);
    snapshot_module_close(m);
    return true;
}

int write_rom_module(snapshot *s)
{
    snapshot_module *m = snapshot_module_create(s, "C64ROM", rom_module_major, rom_module_minor);
    if (m == nullptr) {
        return -1;
    }
    // The trap image is not saved; it is rebuilt from the KERNAL on reading.
    int virtual_devices = key_value("VirtualDevices");
    resource_set_value("VirtualDevices", 0);
    int result = 0;
    if (snapshot_module_write_byte_array(m, mem_kernal_rom, sizeof mem_kernal_rom) < 0 ||
        snapshot_module_write_byte_array(m, mem_basic_rom, sizeof mem_basic_rom) < 0 ||
        snapshot_module_write_byte_array(m, mem_chargen_rom, sizeof mem_chargen_rom) < 0) {
        result = -1;
    }
    ui_settings_changed();
    if (snapshot_module_close(m) < 0) {
        result = -1;
    }
    resource_set_value("VirtualDevices", virtual_devices);
    return result;
}

// Reads the ROM images into scratch buffers and puts them in place only
// once the whole module was read: a cut-off module must not leave the
// machine with half-replaced ROMs.
int read_rom_module(snapshot *s)
{
    uint8_t major, minor;
    snapshot_module *m = snapshot_module_open(s, "C64ROM", &major, &minor);
    if (m == nullptr) {
        return 0;
    }
    if (version_refused(m, major, minor, rom_module_major, rom_module_minor)) {
        return -1;
    }

    int virtual_devices = key_value("VirtualDevices");
    resource_set_value("VirtualDevices", 0);

    std::vector<uint8_t> kernal(sizeof mem_kernal_rom);
    std::vector<uint8_t> basic(sizeof mem_basic_rom);
    std::vector<uint8_t> chargen(sizeof mem_chargen_rom);
    if (snapshot_module_read_byte_array(m, kernal.data(), kernal.size()) < 0 ||
        snapshot_module_read_byte_array(m, basic.data(), basic.size()) < 0 ||
        snapshot_module_read_byte_array(m, chargen.data(), chargen.size()) < 0) {
        snapshot_module_close(m);
        resource_set_value("VirtualDevices", virtual_devices);
        return -1;
    }
    snapshot_module_close(m);

    memcpy(mem_kernal_rom, kernal.data(), kernal.size());
    memcpy(mem_basic_rom, basic.data(), basic.size());
    memcpy(mem_chargen_rom, chargen.data(), chargen.size());
    memcpy(mem_kernal_trap_rom, mem_kernal_rom, sizeof mem_kernal_rom);
    mem_kernal_check();
    mem_basic_check();
    // Switching the traps back on installs them into the fresh trap image.
    resource_set_value("VirtualDevices", virtual_devices);
    return 0;
}

}  // namespace

int mem_snapshot_write_module(snapshot *s, int save_roms)
{
    snapshot_module *m = snapshot_module_create(s, "C64MEM", mem_module_major, mem_module_minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, mem_pport.data) < 0 ||
        snapshot_module_write_byte(m, mem_pport.dir) < 0 ||
        snapshot_module_write_byte(m, mem_exrom_asserted) < 0 ||
        snapshot_module_write_byte(m, mem_game_asserted) < 0 ||
        snapshot_module_write_byte_array(m, mem_ram, sizeof mem_ram) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }

    if (save_roms && write_rom_module(s) < 0) {
        return -1;
    }
    if (reu_is_enabled() && reu_write_snapshot(s) < 0) {
        return -1;
    }
    if (key_value("AciaDE") && acia_write_snapshot(s) < 0) {
        return -1;
    }
    return 0;
}

int mem_snapshot_read_module(snapshot *s)
{
    uint8_t major, minor;
    snapshot_module *m = snapshot_module_open(s, "C64MEM", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (version_refused(m, major, minor, mem_module_major, mem_module_minor)) {
        return -1;
    }

    uint8_t port_data, port_dir, exrom, game;
    if (snapshot_module_read_byte(m, &port_data) < 0 ||
        snapshot_module_read_byte(m, &port_dir) < 0 || snapshot_module_read_byte(m, &exrom) < 0 ||
        snapshot_module_read_byte(m, &game) < 0 ||
        snapshot_module_read_byte_array(m, mem_ram, sizeof mem_ram) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    mem_pport.data = port_data;
    mem_pport.dir = port_dir;
    mem_exrom_asserted = exrom;
    mem_game_asserted = game;
    mem_pla_config_changed();
    if (snapshot_module_close(m) < 0) {
        return -1;
    }

    if (read_rom_module(s) < 0) {
        return -1;
    }

    set_key_if_known("REU", reu_read_snapshot(s) < 0 ? 0 : 1);
    if (acia_read_snapshot(s) < 0) {
        set_key_if_known("AciaDE", 0);
    } else {
        acia_reset();
        set_key_if_known("AciaDE", 1);
    }
    ui_settings_changed();
    return 0;
}
