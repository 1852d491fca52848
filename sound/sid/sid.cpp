/*
 * Connects the machine's SID accesses to whatever makes the sound, and the sound system to the
 * chosen software engine. CPU reads and stores pass through a pair of hooks that lead to the sound
 * system, to a hardware device or, with sound off, to stand-alone fallbacks. The sid_engine_
 * functions forward to a table picked when an engine is opened, so a state must be used with the
 * table that opened it. Changed settings are stored at once, but the sound system is asked to
 * reopen or reconfigure later. A register image kept beside the engines seeds newly opened chips
 * and the basic snapshot module.
 */
#include "sound/sid/sid.h"

#include <cstring>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "services/platform.h"
#include "sound/sid/brisksid.h"
#include "sound/sid/quarn_engine.h"
#include "sound/sound.h"
#include "video/gfxoutput/screenshot.h"

int sid_stereo_address_start = 0xDE00;
int sid_filters_enabled = 1;
int sid_model = 0;

namespace {

using read_hook = int (*)(uint16_t reg, int chip);
using store_hook = void (*)(uint16_t reg, uint8_t value, int chip);

// Values of the "SidEngine" key. The fast engine, 0, needs no constant because it is what remains
// when no other number matches.
constexpr int ENGINE_QUARN = 1;
constexpr int ENGINE_CATWEASEL = 2;
constexpr int ENGINE_HARDSID = 3;

// The last value stored to each register of both chips, kept even with sound off. It holds what
// was written, not what a read would give.
uint8_t register_image[2][32];
// Shared by both chips and the mouse reads; store_chip replays it as the old value of a
// read-modify-write instruction.
uint8_t last_read_byte;
// Exclusive end, kept 32 bytes past the start.
int stereo_address_end = 0xDE20;
int sound_hooks_on;
// The last engine number sid_set_engine_hardware accepted, software ones included; just 2 and 3
// select hardware hooks.
int hardware_engine;
// A copy of the open engine's table. After the key changes it stays as it is until sid_open_engine
// runs again, so open states keep matching functions.
sid_engine current_engine = brisksid_hooks;
int cycle_based_engine;

int engine_key = 1;
int stereo = 0;
int quarn_sampling = 0;
int quarn_passband = 90;
int hardsid_main = 0;
int hardsid_right = 1;

// What a SID read gives when nothing produces a value: the POT lines float
// high and the oscillator and envelope registers show the clock's low bits.
int fallback_value(uint16_t reg)
{
    switch (reg) {
    case 0x19:
    case 0x1A:
        return 0xFF;
    case 0x1B:
    case 0x1C:
        // With the clock at 0x12345 both registers read 0x45.
        return maincpu_clk & 0xFF;
    default:
        return 0;
    }
}

int sound_off_read(uint16_t reg, int) { return fallback_value(reg); }
void sound_off_store(uint16_t, uint8_t, int) {}

read_hook sid_read_hook = sound_off_read;
store_hook sid_store_hook = sound_off_store;

int catweasel_read(uint16_t reg, int chip) { return catweasel_read_register(reg, chip); }
void catweasel_store(uint16_t reg, uint8_t value, int chip)
{
    catweasel_write_register(reg, value, chip);
}

// Must run after a change to sound_hooks_on or hardware_engine, as the hooks are not worked out
// per access. Sound off wins over a selected hardware engine.
void sid_install_io_hooks()
{
    if (!sound_hooks_on) {
        sid_read_hook = sound_off_read;
        sid_store_hook = sound_off_store;
    } else if (hardware_engine == ENGINE_CATWEASEL) {
        sid_read_hook = catweasel_read;
        sid_store_hook = catweasel_store;
    } else if (hardware_engine == ENGINE_HARDSID) {
        sid_read_hook = hardsid_read;
        sid_store_hook = hardsid_store;
    } else {
        sid_read_hook = sound_read;
        sid_store_hook = sound_store;
    }
}

// The hook runs with the clock one cycle ahead, and the clock is put back afterwards, so the CPU's
// own count does not change. Pending alarms are handled first, at the unshifted clock. The
// register number must already be masked to 0-31.
uint8_t read_chip(uint16_t reg, int chip)
{
    c64_handle_pending_alarms(0);
    maincpu_clk++;
    int value = sid_read_hook(reg, chip);
    maincpu_clk--;
    // A negative result means that the hook had no value to give.
    if (value < 0) {
        value = fallback_value(reg);
    }
    last_read_byte = uint8_t(value);
    return last_read_byte;
}

// For INC on a register, the preceding read left the old value in last_read_byte. That value goes
// to the chip one cycle early, then the new value follows at the current clock. Writing the image
// first keeps it up to date whichever hook is installed. The register must be 0-31, as it indexes
// the image unchecked.
void store_chip(uint16_t reg, uint8_t value, int chip)
{
    register_image[chip][reg] = value;
    c64_handle_pending_alarms(maincpu_rmw_flag + 1);
    if (maincpu_rmw_flag) {
        // The read-modify-write dummy cycle: the chip sees the old value first.
        maincpu_clk--;
        sid_store_hook(reg, last_read_byte, chip);
        maincpu_clk++;
    }
    sid_store_hook(reg, value, chip);
}

// By default this covers 0xDE00 to 0xDE1F: the start belongs to the window and the end does not.
// With the second SID disabled no address matches.
bool in_stereo_window(uint16_t address)
{
    return stereo && address >= sid_stereo_address_start && address < stereo_address_end;
}

// The unsigned comparison rejects negative numbers together with those above 3. The hardware is
// switched before the key is stored, so a device that fails to open leaves the key at its old
// value.
int set_engine(int value, int)
{
    if (static_cast<unsigned int>(value) > 3) {
        return -1;
    }
    if (sid_set_engine_hardware(value) < 0) {
        return -1;
    }
    engine_key = value;
    sound_request_reopen();
    return 0;
}

// The parameter is an index into the targets and must agree with the last argument in
// sid_resources: 0 filters, 1 model, 2 sampling. The value is stored unchecked; the Quarn engine
// treats a model other than 1 or 2 as a 6581.
int set_reconfiguring(int value, int param)
{
    int *targets[] = {&sid_filters_enabled, &sid_model, &quarn_sampling};
    *targets[param] = value;
    sound_request_reconfigure();
    return 0;
}

// Out-of-range values are clamped, not refused: 120 is stored as 90 and -5 as 0.
int set_passband(int value, int)
{
    quarn_passband = value < 0 ? 0 : value > 90 ? 90 : value;
    sound_request_reconfigure();
    return 0;
}

// A change in the number of chips needs a reopen, where the filter and model keys need just a
// reconfigure.
int set_stereo(int value, int)
{
    stereo = value;
    sound_request_reopen();
    return 0;
}

// The parameter is the chip number, 0 for the main SID and 1 for the right one. The mapping is
// passed on whether or not HardSID is the selected engine.
int set_hardsid_device(int value, int chip)
{
    (chip == 0 ? hardsid_main : hardsid_right) = value;
    hardsid_map_device(chip, value);
    return 0;
}

// The trailing number of an entry is handed to its setter, which lets several keys share one
// function.
const resource_declaration sid_resources[] = {
    resource_int("SidEngine", 1, &engine_key, set_engine),
    resource_int("SidFilters", 1, &sid_filters_enabled, set_reconfiguring, 0),
    resource_int("SidModel", 0, &sid_model, set_reconfiguring, 1),
    resource_int("SidStereo", 0, &stereo, set_stereo),
    resource_int("SidQuarnSampling", 0, &quarn_sampling, set_reconfiguring, 2),
    resource_int("SidQuarnPassband", 90, &quarn_passband, set_passband),
    resource_int("SidHardSIDMain", 0, &hardsid_main, set_hardsid_device, 0),
    resource_int("SidHardSIDRight", 1, &hardsid_right, set_hardsid_device, 1),
    RESOURCE_END,
};

const cmdline_option sid_options[] = {
    cmdline_set_arg("-sidengine", "SidEngine", "<engine>",
                    "Specify SID engine (0: BriskSID, 1: Quarn, 2: Catweasel, 3: HardSID)"),
    cmdline_set("-sidstereo", "SidStereo", 1, "Enable second SID"),
    cmdline_set_arg("-sidstereoaddress", "SidStereoAddressStart", "<base address>",
                    "Specify base address for 2nd SID"),
    cmdline_set_arg("-sidmodel", "SidModel", "<model>",
                    "Specify SID model (0: 6581, 1: 8580, 2: 8580 + digi boost)"),
    cmdline_set("-sidfilters", "SidFilters", 1, "Emulate SID filters"),
    cmdline_set("+sidfilters", "SidFilters", 0, "Do not emulate SID filters"),
    cmdline_set_arg("-quarnsamp", "SidQuarnSampling", "<method>",
                    "Quarn sampling method (0: fast, 1: interpolating, 2: resampling, 3: fast "
                    "resampling)"),
    cmdline_set_arg("-quarnpass", "SidQuarnPassband", "<percent>",
                    "Quarn resampling passband in percentage of total bandwidth (0 - 90)"),
    CMDLINE_END,
};

constexpr const char *snap_basic_name = "SID";
constexpr const char *snap_extended_name = "SIDEXTENDED";

// Accepts minor version 0 with major 0 or 1; for example, 1.1 and 2.0 are both refused.
bool version_ok(uint8_t major, uint8_t minor)
{
    if (major > 1 || minor != 0) {
        log_print_message(LOG_DEFAULT, "SID: Snapshot module version (%d.%d) newer than %d.%d.\n",
                          major, minor, 1, 0);
        return false;
    }
    return true;
}

// "SID": the "Sound" value and, with sound on, the "SidEngine" value and
// chip 0's registers (34 bytes); with sound off the value alone (1 byte).
// An older layout held the registers alone (32 bytes). Reading tells the
// layouts apart by the module's length.
enum class basic_layout { full, registers_only, sound_only };

struct basic_fields {
    uint8_t sound = 0;
    uint8_t engine = 0;
    uint8_t registers[32] = {};
    basic_layout layout = basic_layout::full;
};

// One function serves both directions, which keeps the saved and loaded layouts in step. Writing
// picks the layout from the sound value, reading from the length, so a full module read from a
// file may still hold a sound value of 0. The 34-byte test must come before the 32-byte one.
void basic_module_fields(snapshot_io &io, basic_fields &f)
{
    if (io.writing() ? f.sound != 0 : io.has(34)) {
        f.layout = basic_layout::full;
        io.byte(f.sound).byte(f.engine).bytes(f.registers);
    } else if (io.reading() && io.has(32)) {
        f.layout = basic_layout::registers_only;
        io.bytes(f.registers);
    } else {
        f.layout = basic_layout::sound_only;
        io.byte(f.sound);
    }
}

int save_basic_module(snapshot *s)
{
    basic_fields f;
    int sound = 0;
    resource_get_value("Sound", &sound);
    f.sound = static_cast<uint8_t>(sound);
    f.engine = static_cast<uint8_t>(engine_key);
    // The registers come from the image, so no engine has to be open to save them.
    memcpy(f.registers, register_image[0], 32);
    auto io = snapshot_io::create(s, snap_basic_name, 1, 0);
    basic_module_fields(io, f);
    return io.close();
}

int load_basic_failed()
{
    log_print_message(LOG_DEFAULT, "Failed reading SID snapshot");
    return -1;
}

// Fields are gathered in a local first and applied after the module closes without error, so a
// damaged module changes no settings. Unlike the extended module, this one is required.
int load_basic_module(snapshot *s)
{
    auto io = snapshot_io::open(s, snap_basic_name);
    if (io.missing() || !version_ok(uint8_t(io.major()), uint8_t(io.minor()))) {
        return load_basic_failed();
    }
    basic_fields f;
    basic_module_fields(io, f);
    if (io.close() < 0) {
        return load_basic_failed();
    }
    switch (f.layout) {
    case basic_layout::full:
        // The two recording calls bracket the closing of the devices; keep the three in this
        // order.
        screenshot_note_recording();
        sound_close_devices();
        screenshot_restart_recording();
        resource_set_value("Sound", int(f.sound));
        if (f.sound != 0) {
            // The engine key and the image must be in place before the devices open, because
            // sid_open_engine reads the key and passes the image to the new chip. With a sound
            // value of 0 the devices stay closed and the image is untouched.
            resource_set_value("SidEngine", int(f.engine));
            memcpy(register_image[0], f.registers, 32);
            sound_open_devices();
        }
        break;
    case basic_layout::registers_only:
        memcpy(register_image[0], f.registers, 32);
        break;
    case basic_layout::sound_only:
        sound_close_devices();
        break;
    }
    return 0;
}

// With keys 2 and 3 the stores go to hardware, whose internal state the record does not cover.
bool sound_on_with_software_engine()
{
    int sound = 0;
    resource_get_value("Sound", &sound);
    return sound && (engine_key == 0 || engine_key == 1);
}

// "SIDEXTENDED": the engine-independent state of chip 0.
void extended_module_fields(snapshot_io &io, sid_snapshot_state &r)
{
    // The order of these calls is the file format, with the two period arrays last. Reordering
    // them would make existing snapshots load into the wrong fields.
    io.bytes(r.registers)
        .byte(r.bus_value)
        .dword(r.bus_value_ttl)
        .dwords(r.accumulator)
        .dwords(r.shift_register)
        .words(r.rate_counter)
        .words(r.exponential_counter)
        .bytes(r.envelope_counter)
        .bytes(r.envelope_state)
        .bytes(r.hold_zero)
        .words(r.rate_counter_period)
        .words(r.exponential_counter_period);
}

// Having nothing to save counts as success, so the snapshot goes on without this module. The
// record starts zeroed because the export leaves it alone when chip 0 has no state.
int save_extended_module(snapshot *s)
{
    if (!sound_on_with_software_engine()) {
        return 0;
    }
    sid_snapshot_state record = {};
    sid_export_chip_state(0, &record);
    auto io = snapshot_io::create(s, snap_extended_name, 1, 0);
    extended_module_fields(io, record);
    return io.close();
}

// A refused version is skipped as success, while a missing or short module gives -1. The import
// comes after the close check, so a partly read record does not reach the chip.
int load_extended_module(snapshot *s)
{
    if (!sound_on_with_software_engine()) {
        return 0;
    }
    auto io = snapshot_io::open(s, snap_extended_name);
    if (io.missing()) {
        return -1;
    }
    if (!version_ok(uint8_t(io.major()), uint8_t(io.minor()))) {
        return 0;
    }
    sid_snapshot_state record = {};
    extended_module_fields(io, record);
    if (io.close() < 0) {
        return -1;
    }
    sid_import_chip_state(0, &record);
    return 0;
}

}  // namespace

// The stereo window is tested first, so the mouse can answer for the main SID alone. Masking with
// 0x1F repeats the 32 registers: 0xD43A reads the same register as 0xD41A.
uint8_t sid_read_register(uint16_t address)
{
    if (in_stereo_window(address)) {
        return sid_read_stereo_register(address);
    }
    uint16_t reg = address & 0x1F;
    if (reg == 0x19 || reg == 0x1A) {
        if (mouse_is_enabled()) {
            // The mouse path bypasses read_chip, so it has to handle the alarms and record the
            // byte itself.
            c64_handle_pending_alarms(0);
            last_read_byte = reg == 0x19 ? mouse_get_x() : mouse_get_y();
            return last_read_byte;
        }
    }
    return read_chip(reg, 0);
}

void sid_write_register(uint16_t address, uint8_t value)
{
    if (in_stereo_window(address)) {
        sid_write_stereo_register(address, value);
        return;
    }
    store_chip(address & 0x1F, value, 0);
}

uint8_t sid_read_stereo_register(uint16_t address) { return read_chip(address & 0x1F, 1); }

// The mask equals the offset into the window only if the window starts at a multiple of 32.
void sid_write_stereo_register(uint16_t address, uint8_t value)
{
    store_chip(address & 0x1F, value, 1);
}

int sid_stereo_window_contains(uint16_t address) { return in_stereo_window(address) ? 1 : 0; }

// Clears the images of both chips along with the reset, so a chip opened later does not start from
// the old values.
void sid_reset_registers()
{
    sound_reset_chips();
    memset(register_image, 0, sizeof register_image);
}

// Chooses the table for all open states at once, since both chips share current_engine. If the key
// cannot be read it returns null and keeps the previous table.
sid_engine_state *sid_open_engine(int chip)
{
    int engine = 0;
    if (resource_get_value("SidEngine", &engine) < 0) {
        return nullptr;
    }
    // The hardware engines' numbers synthesise with the fast engine.
    cycle_based_engine = engine == ENGINE_QUARN;
    current_engine = cycle_based_engine ? quarn_engine_hooks : brisksid_hooks;
    return current_engine.open(register_image[chip]);
}

int sid_engine_configure(sid_engine_state *state, int sample_rate, int cycles_per_second)
{
    return current_engine.configure(state, sample_rate, cycles_per_second);
}

void sid_engine_close(sid_engine_state *state) { current_engine.close(state); }

uint8_t sid_engine_read(sid_engine_state *state, unsigned int address)
{
    return uint8_t(current_engine.read(state, uint16_t(address)));
}

void sid_engine_store(sid_engine_state *state, unsigned int address, unsigned int value)
{
    current_engine.store(state, uint16_t(address), uint8_t(value));
}

void sid_engine_reset(sid_engine_state *state, CLOCK clock) { current_engine.reset(state, clock); }

int sid_engine_render(sid_engine_state *state, int16_t *buffer, int frames, int stride, int *cycles)
{
    return current_engine.render(state, buffer, frames, stride, cycles);
}

void sid_engine_rebase_clock(sid_engine_state *state, CLOCK amount)
{
    current_engine.rebase_clock(state, amount);
}

// A null state gives an empty string; the other forwarding calls pass the state on untested.
std::string sid_engine_describe_state(sid_engine_state *state)
{
    return state != nullptr ? current_engine.describe_state(state) : std::string();
}

// With no open state the record is left unchanged, so the caller has to initialise it.
void sid_export_chip_state(int chip, sid_snapshot_state *record)
{
    sid_engine_state *state = sound_get_chip_state(chip);
    if (state != nullptr) {
        current_engine.export_state(state, record);
    }
}

void sid_import_chip_state(int chip, const sid_snapshot_state *record)
{
    sid_engine_state *state = sound_get_chip_state(chip);
    if (state != nullptr) {
        current_engine.import_state(state, record);
    }
}

// Reflects the engine opened last, not the key, which may already hold a new number awaiting a
// reopen.
int sid_engine_is_cycle_based() { return cycle_based_engine; }

int sid_chip_count() { return stereo ? 2 : 1; }

uint8_t *sid_get_register_image(int chip) { return register_image[chip]; }

void sid_enable_sound_hooks(int on)
{
    sound_hooks_on = on;
    sid_install_io_hooks();
}

void sid_set_machine_clock(int cycles_per_second)
{
    catweasel_set_clock(cycles_per_second);
    hardsid_set_machine_clock(cycles_per_second);
}

// Devices are opened, closed or muted just on a change, so choosing the same engine again has no
// effect on them. Catweasel is opened before HardSID is muted, so a failure there leaves HardSID
// in use.
int sid_set_engine_hardware(int engine)
{
    if (engine == ENGINE_CATWEASEL && hardware_engine != ENGINE_CATWEASEL && catweasel_open() < 0) {
        return -1;
    }
    if (hardware_engine == ENGINE_CATWEASEL && engine != ENGINE_CATWEASEL) {
        catweasel_close();
    }
    if (engine == ENGINE_HARDSID && hardware_engine != ENGINE_HARDSID && hardsid_load() < 0) {
        return -1;
    }
    if (hardware_engine == ENGINE_HARDSID && engine != ENGINE_HARDSID) {
        hardsid_mute();
    }
    // The hooks depend on this number, so it is stored before they are reinstalled.
    hardware_engine = engine;
    sid_install_io_hooks();
    return 0;
}

// The address is checked before either bound changes, so a refused one keeps the old window. Both
// bounds must move together: 0xD500 gives an end of 0xD520.
int sid_set_stereo_address_start(int address, int)
{
    if (c64_check_sid_stereo_address(address) < 0) {
        return -1;
    }
    sid_stereo_address_start = address;
    stereo_address_end = address + 32;
    return 0;
}

int sid_register_resources() { return resource_register_table(sid_resources); }

int sid_register_options() { return cmdline_register_table(sid_options); }

// Returns the running state to its start values but leaves most resource variables, such as the
// engine key and stereo, as they are.
void sid_shutdown()
{
    memset(register_image, 0, sizeof register_image);
    last_read_byte = 0;
    sid_stereo_address_start = 0xDE00;
    stereo_address_end = 0xDE20;
    // The device must be released before hardware_engine is cleared, as that number tells which
    // one is in use.
    if (hardware_engine == ENGINE_CATWEASEL) {
        catweasel_close();
    } else if (hardware_engine == ENGINE_HARDSID) {
        hardsid_mute();
    }
    hardware_engine = 0;
    sound_hooks_on = 0;
    sid_install_io_hooks();
    current_engine = brisksid_hooks;
    cycle_based_engine = 0;
}

int sid_save_snapshot_modules(snapshot *s)
{
    if (save_basic_module(s) < 0 || save_extended_module(s) < 0) {
        return -1;
    }
    return 0;
}

// The basic module must come first: it sets the keys that the extended load tests and opens the
// devices whose chip receives the state. The extended result is ignored, so a snapshot without
// that module still loads from its registers.
int sid_load_snapshot_modules(snapshot *s)
{
    if (load_basic_module(s) < 0) {
        return -1;
    }
    load_extended_module(s);
    return 0;
}
