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

// Any version but 0.0 is refused.
bool version_refused(snapshot_io &io, int want_major, int want_minor)
{
    if (io.major() == want_major && io.minor() == want_minor) {
        return false;
    }
    io.refuse_version(mem_log, want_major, want_minor);
    return true;
}

// "C64ROM": the three ROM images. The trap image is not saved; it is
// rebuilt from the KERNAL on reading.
void rom_fields(snapshot_io &io, uint8_t *kernal, uint8_t *basic, uint8_t *chargen)
{
    io.bytes(kernal, sizeof mem_kernal_rom)
        .bytes(basic, sizeof mem_basic_rom)
        .bytes(chargen, sizeof mem_chargen_rom);
}

int write_rom_module(snapshot *s)
{
    auto io = snapshot_io::create(s, "C64ROM", rom_module_major, rom_module_minor);
    if (io.missing()) {
        return -1;
    }
    int virtual_devices = key_value("VirtualDevices");
    resource_set_value("VirtualDevices", 0);
    rom_fields(io, mem_kernal_rom, mem_basic_rom, mem_chargen_rom);
    ui_settings_changed();
    const int result = io.close();
    resource_set_value("VirtualDevices", virtual_devices);
    return result;
}

// Reads the ROM images into scratch buffers and puts them in place only
// once the whole module was read: a cut-off module must not leave the
// machine with half-replaced ROMs.
int read_rom_module(snapshot *s)
{
    auto io = snapshot_io::open(s, "C64ROM");
    if (io.missing()) {
        return 0;
    }
    if (version_refused(io, rom_module_major, rom_module_minor)) {
        return io.close();
    }

    int virtual_devices = key_value("VirtualDevices");
    resource_set_value("VirtualDevices", 0);

    std::vector<uint8_t> kernal(sizeof mem_kernal_rom);
    std::vector<uint8_t> basic(sizeof mem_basic_rom);
    std::vector<uint8_t> chargen(sizeof mem_chargen_rom);
    rom_fields(io, kernal.data(), basic.data(), chargen.data());
    if (io.close() < 0) {
        resource_set_value("VirtualDevices", virtual_devices);
        return -1;
    }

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

// "C64MEM": the processor port, the cartridge lines and the RAM. The port
// and the lines are applied together, once they are all read.
struct port_fields {
    uint8_t data;
    uint8_t dir;
    uint8_t exrom;
    uint8_t game;
};

void mem_fields(snapshot_io &io, port_fields &p)
{
    io.byte(p.data).byte(p.dir).byte(p.exrom).byte(p.game).bytes(mem_ram);
}

}  // namespace

int mem_snapshot_write_module(snapshot *s, int save_roms)
{
    port_fields p = {mem_pport.data, mem_pport.dir, mem_exrom_asserted, mem_game_asserted};
    auto io = snapshot_io::create(s, "C64MEM", mem_module_major, mem_module_minor);
    mem_fields(io, p);
    if (io.close() < 0) {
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
    auto io = snapshot_io::open(s, "C64MEM");
    if (io.missing()) {
        return -1;
    }
    if (version_refused(io, mem_module_major, mem_module_minor)) {
        return io.close();
    }

    port_fields p;
    mem_fields(io, p);
    if (!io.ok()) {
        return io.close();
    }
    mem_pport.data = p.data;
    mem_pport.dir = p.dir;
    mem_exrom_asserted = p.exrom;
    mem_game_asserted = p.game;
    mem_pla_config_changed();
    if (io.close() < 0) {
        return -1;
    }

    if (read_rom_module(s) < 0) {
        return -1;
    }

    set_key_if_known("REU", reu_read_snapshot(s) < 0 ? 0 : 1);
    // The chip is reset before its module is read, so what the module
    // restores stands; without one it stays reset and switched off.
    acia_reset();
    set_key_if_known("AciaDE", acia_read_snapshot(s) < 0 ? 0 : 1);
    ui_settings_changed();
    return 0;
}
