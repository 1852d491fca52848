/*
 * Keeps a list of ROM traps and patches or restores the ROM bytes behind them as the key
 * "VirtualDevices" changes. Rows may be installed before or after the key is switched on:
 * set_traps_enabled patches those already listed, and trap_install patches a new one at once when
 * traps are on. When the CPU meets the trap opcode, trap_dispatch looks up the row by address and
 * runs its function.
 */
#include "core/traps.h"

#include <vector>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "services/drive.h"

namespace {

constexpr uint8_t TRAP_OPCODE = 0x00;

log_channel traps_log = LOG_DEFAULT;
int traps_enabled = 0;
// Newest last; searches run from the back.
std::vector<const trap_definition *> trap_list;

// All three bytes are compared although one is replaced, so that a different ROM is not patched by
// chance.
bool check_bytes_match(const trap_definition *t)
{
    for (int i = 0; i < 3; i++) {
        if (t->readfunc(static_cast<uint16_t>(t->address + i)) != t->check[i]) {
            return false;
        }
    }
    return true;
}

void patch(const trap_definition *t)
{
    if (!check_bytes_match(t)) {
        log_print_error(traps_log, "Incorrect checkbyte for trap `%s'.  Not installed.", t->name);
        return;
    }
    t->storefunc(t->address, TRAP_OPCODE);
}

void restore(const trap_definition *t)
{
    // Guards against writing into a ROM that was never patched, for instance because its check
    // bytes differed.
    if (t->readfunc(t->address) != TRAP_OPCODE) {
        log_print_error(traps_log, "No trap `%s' installed?", t->name);
        return;
    }
    t->storefunc(t->address, t->check[0]);
}

int set_traps_enabled(int value, int)
{
    // Acts on a change of state alone. Patching a second time would fail the check bytes, since
    // the first one already reads as the opcode.
    if (traps_enabled && !value) {
        for (auto it = trap_list.rbegin(); it != trap_list.rend(); ++it) {
            restore(*it);
        }
    } else if (!traps_enabled && value) {
        for (auto it = trap_list.rbegin(); it != trap_list.rend(); ++it) {
            patch(*it);
        }
    }
    traps_enabled = value;
    c64_iec_virtual_devices_hook(value);
    return 0;
}

constexpr resource_declaration trap_resources[] = {
    resource_int("VirtualDevices", 1, &traps_enabled, set_traps_enabled),
    RESOURCE_END,
};

constexpr cmdline_option trap_options[] = {
    cmdline_set("-virtualdev", "VirtualDevices", 1,
                "Enable general mechanisms for fast disk/tape emulation"),
    cmdline_set("+virtualdev", "VirtualDevices", 0,
                "Disable general mechanisms for fast disk/tape emulation"),
    CMDLINE_END,
};

}  // namespace

int trap_register_resources() { return resource_register_table(trap_resources); }

int trap_register_options() { return cmdline_register_table(trap_options); }

void trap_table_init()
{
    // LOG_DEFAULT doubles as "not open yet", so a repeated call opens no second channel.
    if (traps_log == LOG_DEFAULT) {
        traps_log = log_open_channel("Traps");
    }
}

void trap_table_shutdown()
{
    trap_list.clear();
    trap_list.shrink_to_fit();
    if (traps_log != LOG_DEFAULT) {
        log_close_channel(traps_log);
        traps_log = LOG_DEFAULT;
    }
}

int trap_install(const trap_definition *t)
{
    // The row is listed even if patch then refuses it.
    trap_list.push_back(t);
    if (traps_enabled) {
        patch(t);
    }
    return 0;
}

int trap_uninstall(const trap_definition *t)
{
    for (auto it = trap_list.rbegin(); it != trap_list.rend(); ++it) {
        if ((*it)->address == t->address) {
            // The base of a reverse iterator lies one element further on, so the next one's base
            // is the element itself: for the newest row, end() - 1.
            trap_list.erase(std::next(it).base());
            if (traps_enabled) {
                restore(t);
            }
            return 0;
        }
    }
    log_print_error(traps_log, "Trap `%s' not found.", t->name);
    return -1;
}

int trap_dispatch(uint32_t *pc)
{
    for (auto it = trap_list.rbegin(); it != trap_list.rend(); ++it) {
        const trap_definition *t = *it;
        if (t->address != *pc) {
            continue;
        }
        if (t->func()) {
            *pc = t->resume_address;
            return 0;
        }
        // Bytes $A9 $00 $8D are returned as $8D00A9; pc stays unchanged.
        return t->check[0] | t->check[1] << 8 | t->check[2] << 16;
    }
    return -1;
}
