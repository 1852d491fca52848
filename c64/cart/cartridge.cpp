/*
 * Runs the cartridge port: it attaches and detaches images, keeps the GAME and EXROM lines and the
 * selected banks, and routes CPU accesses to the attached type. An attach releases the old
 * cartridge, loads the image into a temporary buffer, claims the areas its type needs and lets the
 * type's set-up copy the data into cart_banks. From then on port.active_type selects the handler
 * in each hook. Mode changes pass through cartridge_apply_config or cartridge_set_lines, which
 * first let pending video work finish under the old mapping. Keys may attach a cartridge until
 * cartridge_init has run.
 */
#include "c64/cart/cartridge.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/c64io.h"
#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"
#include "c64/cart/crt.h"
#include "c64/cart/ide64.h"
#include "c64/cart/tpi.h"
#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/machine_control.h"
#include "services/platform.h"
#include "video/vicii/vicii.h"

// Shared by all types, as one cartridge is active at a time. The contents outlive a detach; the
// next set-up writes over what it needs.
cartridge_banks cart_banks;

// The flags tell which of I/O-1, I/O-2, ROML and ROMH a type occupies. The name identifies the
// holder, so the two entries called "Generic Ultimax" do not block each other.
const cartridge_export cart_claim_retro_replay = {"Retro Replay", 1, 0, 1, 1};
const cartridge_export cart_claim_expert = {"Expert", 1, 1, 1, 1};
const cartridge_export cart_claim_super_snapshot_v4 = {"Super Snapshot V4", 1, 1, 1, 1};
const cartridge_export cart_claim_super_snapshot_v5 = {"Super Snapshot V5", 1, 0, 1, 1};
const cartridge_export cart_claim_action_replay = {"Action Replay", 1, 1, 1, 1};
const cartridge_export cart_claim_action_power = {"Action Power", 1, 1, 1, 1};
const cartridge_export cart_claim_generic_8kb = {"Generic 8KB", 0, 0, 1, 0};
const cartridge_export cart_claim_generic_16kb = {"Generic 16KB", 0, 0, 1, 1};
const cartridge_export cart_claim_ultimax = {"Generic Ultimax", 0, 0, 0, 1};
const cartridge_export cart_claim_ultimax_with_roml = {"Generic Ultimax", 0, 0, 1, 1};
const cartridge_export cart_claim_final_v1 = {"Final V1", 1, 1, 1, 0};
const cartridge_export cart_claim_final_v3 = {"Final V3", 1, 1, 1, 0};
const cartridge_export cart_claim_kcs_power = {"KCS Power", 1, 1, 1, 1};
const cartridge_export cart_claim_zaxxon = {"Zaxxon", 0, 0, 1, 1};
const cartridge_export cart_claim_super_games = {"Super Games", 0, 1, 1, 1};
const cartridge_export cart_claim_magic_formel = {"Magic Formel", 1, 1, 1, 1};
const cartridge_export cart_claim_epyx_fastload = {"Epyx Fastload", 0, 1, 0, 0};

namespace {

// Mask bits of the four keys.
enum : int { KEY_TYPE = 1, KEY_FILE = 2, KEY_MODE = 4, KEY_RESET = 8 };

// The freeze configuration follows the NMI by the cycles the CPU needs
// before it can take the NMI, so the vector fetch always sees it.
constexpr CLOCK FREEZE_DELAY = 2;

// Three types are kept apart: for a CRT file attached_type stays CARTRIDGE_CRT, crt_type is the
// hardware named in its header, and active_type is that hardware once it is set up.
struct port_state {
    int attached_type = CARTRIDGE_NONE;  // also the "CartridgeType" value
    int crt_type = CARTRIDGE_NONE;       // of the CRT header read last
    int active_type = CARTRIDGE_NONE;    // selects every hook
    char *file_name = nullptr;           // the attached image's
    char *file_key = nullptr;            // "CartridgeFile"
    int mode = 0;                        // "CartridgeMode"
    int reset_on_change = 1;             // "CartridgeReset"
    // One bit per key, toggled by key_changed; 0 means that each key has been set an even number
    // of times.
    int pending_mask = 0;
    // Set by cartridge_init: from then on key changes no longer attach.
    bool initialized = false;
    // From cartridge_init to the machine's shutdown attaches and detaches
    // may reset the machine.
    bool machine_live = false;
    // Set while a loader runs: a loader may set keys itself, and their setters must not start a
    // second attach inside the first.
    bool attaching = false;
    // Null when the attach claimed nothing, as for the IEEE-488 ROM; release gives back just what
    // is recorded here.
    const cartridge_export *claim = nullptr;  // what the attach claimed
    // The two views are separate because a configuration may show Ultimax mode to one side only.
    int ultimax_phi1 = 0;                     // the VIC-II's view
    int ultimax_phi2 = 0;                     // the CPU's view
    // Null outside the span from cartridge_init to cartridge_shutdown, which makes the freeze
    // button do nothing there.
    alarm_t *freeze_alarm = nullptr;
    int nmi_source = -1;
};
port_state port;

// The holders of I/O-1, I/O-2, ROML and ROMH; cleared on their own at the
// start of the machine's key registration.
struct claim_state {
    // Points at the name inside a claim, which therefore has to outlive the holding; the claims in
    // this program part are constants.
    const char *holder[4] = {};
};
claim_state claims;

// In the order of claim_state::holder and wanted_areas; the three must agree.
constexpr const char *blocked_messages[4] = {
    "Resource IO1 blocked by %s.",
    "Resource IO2 blocked by %s.",
    "Resource ROML blocked by %s.",
    "Resource ROMH blocked by %s.",
};

// Turns the named fields into an array, so that adding and removing a claim can loop over the
// areas.
void wanted_areas(const cartridge_export *claim, int (&wants)[4])
{
    wants[0] = claim->io1;
    wants[1] = claim->io2;
    wants[2] = claim->roml;
    wants[3] = claim->romh;
}

// Raw images: the exact size (plus an optional load address) or, mirrored,
// any smaller image repeated.
struct raw_image {
    int type;
    size_t size;
    // Allows a short file: a 32 KB Retro Replay image then fills both halves of the 64 KB.
    bool mirrored;
    const cartridge_export *claim;
};
// A raw file carries no type of its own, so the type the user chose decides the size expected and
// the areas claimed.
constexpr raw_image raw_images[] = {
    {CARTRIDGE_GENERIC_8KB, 0x2000, false, &cart_claim_generic_8kb},
    {CARTRIDGE_GENERIC_16KB, 0x4000, false, &cart_claim_generic_16kb},
    {CARTRIDGE_ACTION_REPLAY, 0x8000, false, &cart_claim_action_replay},
    {CARTRIDGE_ATOMIC_POWER, 0x8000, false, &cart_claim_action_power},
    {CARTRIDGE_EPYX_FASTLOAD, 0x2000, false, &cart_claim_generic_8kb},
    {CARTRIDGE_WESTERMANN, 0x4000, false, &cart_claim_generic_16kb},
    {CARTRIDGE_SUPER_SNAPSHOT_V4, 0x8000, false, &cart_claim_super_snapshot_v4},
    {CARTRIDGE_SUPER_SNAPSHOT_V5, 0x10000, false, &cart_claim_super_snapshot_v5},
    {CARTRIDGE_RETRO_REPLAY, 0x10000, true, &cart_claim_retro_replay},
};

int load_raw(int type, const char *name, uint8_t *buffer)
{
    for (const raw_image &r : raw_images) {
        if (r.type != type) {
            continue;
        }
        const int flags = LOAD_FILE_SKIP_ADDRESS | (r.mirrored ? LOAD_FILE_ALLOW_SHORT : 0);
        if (load_file(name, buffer, r.size, flags) < 0) {
            return -1;
        }
        // Claimed after the file has been read, so an unreadable file never occupies an area. A
        // refusal by another holder fails the attach as well.
        return cartridge_claim(r.claim);
    }
    // A type without a loader of its own cannot be attached.
    return -1;
}

// The IEEE-488 interface's ROM: the file's first 4 KB.
int load_ieee488(const char *name, uint8_t *buffer)
{
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) {
        return -1;
    }
    // A longer file is accepted and its rest ignored; a shorter one fails the attach. No areas are
    // claimed for this type.
    const size_t got = std::fread(buffer, 1, 0x1000, f);
    std::fclose(f);
    return got == 0x1000 ? 0 : -1;
}

// The Expert without an image: its RAM starts cleared, and it loads as a
// program.
int load_expert()
{
    if (cartridge_claim(&cart_claim_expert) < 0) {
        return -1;
    }
    // Runs the "CartridgeMode" setter. port.attaching keeps it from attaching again, and since the
    // old cartridge is already gone, the Expert is not yet active and is not told of the change;
    // its set-up follows.
    cartridge_set_mode_key(1);
    return 0;
}

// Fills the buffer and makes the claim, without touching the memory map. For a CRT file the
// header's hardware type must also reach port.crt_type, which cartridge_attach_file uses for the
// set-up.
int load(int type, const char *name, uint8_t *buffer)
{
    switch (type) {
    case CARTRIDGE_CRT:
        return cartridge_crt_attach(name, buffer);
    case CARTRIDGE_EXPERT:
        return load_expert();
    case CARTRIDGE_IDE64:
        return ide64_bin_attach(name, buffer);
    case CARTRIDGE_IEEE488:
        return load_ieee488(name, buffer);
    default:
        return load_raw(type, name, buffer);
    }
}

// Makes the type active and hands it the image. The buffer belongs to the attach and is freed when
// that returns, so a set-up has to copy what it wants to keep.
void set_up(int type, const uint8_t *buffer)
{
    port.active_type = type;
    cart_banks.roml_bank = 0;
    cart_banks.romh_bank = 0;
    switch (type) {
    case CARTRIDGE_RETRO_REPLAY:
        retroreplay_setup(buffer);
        break;
    case CARTRIDGE_ACTION_REPLAY:
    case CARTRIDGE_ATOMIC_POWER:
        actionreplay_setup(buffer);
        break;
    case CARTRIDGE_KCS_POWER:
        kcspower_setup(buffer);
        break;
    case CARTRIDGE_FINAL_V3:
        final3_setup(buffer);
        break;
    case CARTRIDGE_TYPE_4:
    case CARTRIDGE_WESTERMANN:
    case CARTRIDGE_FINAL_V1:
    case CARTRIDGE_TYPE_16:
    case CARTRIDGE_GENERIC_16KB:
        generic16_setup(buffer);
        break;
    // These share one store layout. The set-up selects 16 KB mode for all four; types 15 and 17
    // change to 8 KB mode in their power-up, called by cartridge_init_config.
    case CARTRIDGE_TYPE_5:
    case CARTRIDGE_TYPE_7:
    case CARTRIDGE_TYPE_15:
    case CARTRIDGE_TYPE_17:
        type5_setup(buffer);
        break;
    case CARTRIDGE_EXPERT:
        expert_setup(buffer);
        break;
    case CARTRIDGE_SUPER_GAMES:
        supergames_setup(buffer);
        break;
    case CARTRIDGE_EPYX_FASTLOAD:
    case CARTRIDGE_TYPE_12:
    case CARTRIDGE_GENERIC_8KB:
    case CARTRIDGE_IEEE488:
        generic8_setup(buffer);
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        magicformel_setup(buffer);
        break;
    case CARTRIDGE_ZAXXON:
        zaxxon_setup(buffer);
        break;
    case CARTRIDGE_TYPE_19:
        type19_setup(buffer);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        supersnapshot5_setup(buffer);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V4:
        supersnapshot4_setup(buffer);
        break;
    case CARTRIDGE_ULTIMAX:
        ultimax_setup(buffer);
        break;
    case CARTRIDGE_IDE64:
        ide64_setup(buffer);
        break;
    default:
        // A hardware type without a set-up leaves the port inactive, and the hooks fall back to
        // their defaults.
        port.active_type = CARTRIDGE_NONE;
        break;
    }
}

// Before the machine runs (an attach from the configuration file or the
// command line) there is nothing to reset: the machine starts anyway.
void request_reset()
{
    if (port.machine_live && port.reset_on_change) {
        machine_request_reset(MACHINE_RESET_HARD);
    }
}

// Takes the active cartridge out and returns the port to its empty state. With nothing active it
// leaves everything alone, including the type and file name that the keys have just set for a
// coming attach.
void release()
{
    if (port.active_type == CARTRIDGE_NONE) {
        return;
    }
    // These two have work of their own at a detach, done while their claim and mapping are still
    // in force.
    if (port.active_type == CARTRIDGE_IDE64) {
        ide64_detach();
    }
    if (port.active_type == CARTRIDGE_EXPERT) {
        expert_detach();
    }
    if (port.claim != nullptr) {
        cartridge_export_remove(port.claim);
        port.claim = nullptr;
    }
    // Lines, banks and both Ultimax flags are cleared before the two notifications, which make the
    // memory map and the VIC-II's bases follow the new values.
    mem_game_asserted = 0;
    mem_exrom_asserted = 0;
    cart_banks.roml_bank = 0;
    cart_banks.romh_bank = 0;
    cart_banks.ram_enabled = 0;
    port.ultimax_phi1 = 0;
    port.ultimax_phi2 = 0;
    mem_pla_config_changed();
    c64_video_bases_changed();
    port.active_type = CARTRIDGE_NONE;
    // Does nothing during cartridge_shutdown, which clears machine_live beforehand.
    request_reset();
    port.attached_type = CARTRIDGE_NONE;
    port.crt_type = CARTRIDGE_NONE;
    // "CartridgeFile" keeps its own copy, so a detach does not change the configured file.
    str_assign_copy(&port.file_name, nullptr);
}

// Each key's setter toggles its bit; the factory values set every bit and a
// configuration file holding every key clears them again, which attaches
// the configured cartridge once. Once the machine runs, key changes only
// take their own effect: the user attaches through the options and menus.
void key_changed(int bit)
{
    // The four keys here and the two of the IDE64 give 1+2+4+8+16+32 = 63 after the factory
    // values; a configuration file setting each once brings it back to 0, in any order. Leaving
    // one out keeps its bit set, and nothing is attached.
    port.pending_mask ^= bit;
    if (port.pending_mask == 0 && !port.initialized && !port.attaching) {
        // The result is dropped: a key keeps its new value even if the image cannot be loaded.
        cartridge_attach_file(port.attached_type, port.file_name);
    }
}

int set_type(int value, int)
{
    // Stored before key_changed, which may attach at once and reads it there. The file setter
    // below follows the same order.
    port.attached_type = value;
    key_changed(KEY_TYPE);
    return 0;
}

// Writes two copies: the key's own value, and the name a pending attach will use. The second is
// replaced by later attaches and cleared by a detach, the first is not.
int set_file(const char *value, int)
{
    str_assign_copy(&port.file_key, value);
    str_assign_copy(&port.file_name, value);
    key_changed(KEY_FILE);
    return 0;
}

// An active Expert is told at once, since its switch acts while the machine runs. For the other
// types only the value is stored.
int set_mode(int value, int)
{
    port.mode = value;
    if (port.active_type == CARTRIDGE_EXPERT) {
        expert_mode_changed(value);
    }
    key_changed(KEY_MODE);
    return 0;
}

int set_reset(int value, int)
{
    port.reset_on_change = value;
    key_changed(KEY_RESET);
    return 0;
}

// "CartridgeType" reads port.attached_type directly and so follows each attach, while
// "CartridgeFile" changes only when it is set; cartridge_make_default brings the two together.
const resource_declaration keys[] = {
    resource_int("CartridgeType", CARTRIDGE_NONE, &port.attached_type, set_type),
    resource_string("CartridgeFile", "", &port.file_key, set_file),
    resource_int("CartridgeMode", 0, &port.mode, set_mode),
    resource_int("CartridgeReset", 1, &port.reset_on_change, set_reset),
    RESOURCE_END,
};

// Swaps the arguments into the order of the attach. Before cartridge_init such an attach requests
// no reset, as machine_live is still false.
int attach_option(const char *name, int type) { return cartridge_attach_file(type, name); }

const cmdline_option options[] = {
    cmdline_set("-cartreset", "CartridgeReset", 1,
                "Reset machine if a cartridge is attached or detached"),
    cmdline_set("+cartreset", "CartridgeReset", 0,
                "Do not reset machine if a cartridge is attached or detached"),
    cmdline_call_arg("-cartcrt", attach_option, CARTRIDGE_CRT, "<name>",
                     "Attach CRT cartridge image"),
    cmdline_call_arg("-cart8", attach_option, CARTRIDGE_GENERIC_8KB, "<name>",
                     "Attach generic 8KB cartridge image"),
    cmdline_call_arg("-cart16", attach_option, CARTRIDGE_GENERIC_16KB, "<name>",
                     "Attach generic 16KB cartridge image"),
    cmdline_call_arg("-cartar", attach_option, CARTRIDGE_ACTION_REPLAY, "<name>",
                     "Attach raw 32KB Action Replay cartridge image"),
    cmdline_call_arg("-cartrr", attach_option, CARTRIDGE_RETRO_REPLAY, "<name>",
                     "Attach raw 64KB Retro Replay cartridge image"),
    cmdline_call_arg("-cartide", attach_option, CARTRIDGE_IDE64, "<name>",
                     "Attach raw 64KB IDE64 cartridge image"),
    cmdline_call_arg("-cartap", attach_option, CARTRIDGE_ATOMIC_POWER, "<name>",
                     "Attach raw 32KB Atomic Power cartridge image"),
    cmdline_call_arg("-cartepyx", attach_option, CARTRIDGE_EPYX_FASTLOAD, "<name>",
                     "Attach raw 8KB Epyx fastload cartridge image"),
    cmdline_call_arg("-cartss4", attach_option, CARTRIDGE_SUPER_SNAPSHOT_V4, "<name>",
                     "Attach raw 32KB Super Snapshot cartridge image"),
    cmdline_call_arg("-cartss5", attach_option, CARTRIDGE_SUPER_SNAPSHOT_V5, "<name>",
                     "Attach raw 64KB Super Snapshot cartridge image"),
    cmdline_call_arg("-cartieee488", attach_option, CARTRIDGE_IEEE488, "<name>",
                     "Attach CBM IEEE488 cartridge image"),
    cmdline_call_arg("-cartwestermann", attach_option, CARTRIDGE_WESTERMANN, "<name>",
                     "Attach raw 16KB Westermann learning cartridge image"),
    cmdline_call("-cartexpert", attach_option, CARTRIDGE_EXPERT, "Enable expert cartridge"),
    CMDLINE_END,
};

// The second half of a freeze, after the NMI has been raised. The type is looked up again here, so
// a cartridge removed in between gets no configuration.
void freeze_alarm_fired(int, void *)
{
    // The alarm serves a single press and would otherwise stay due.
    alarm_unset(port.freeze_alarm);
    switch (port.active_type) {
    case CARTRIDGE_ACTION_REPLAY:
        actionreplay_freeze();
        break;
    case CARTRIDGE_RETRO_REPLAY:
        retroreplay_freeze();
        break;
    case CARTRIDGE_ATOMIC_POWER:
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
    case CARTRIDGE_SUPER_SNAPSHOT_V4:
        // $23 is Ultimax mode (bits 1-0) with the RAM enabled (bit 5) and bank 0 (bits 4-3).
        cart_config(0x23);
        break;
    case CARTRIDGE_KCS_POWER:
    case CARTRIDGE_FINAL_V3:
    case CARTRIDGE_FINAL_V1:
        // Ultimax mode as well, but with the RAM off; the bank is again 0.
        cart_config(CART_MODE_ULTIMAX);
        break;
    default:
        break;
    }
}

// Keep in step with freeze_alarm_fired: a type listed here but not there would get the NMI without
// its freeze configuration. The Retro Replay decides at the time of the press.
bool has_freeze_button(int type)
{
    switch (type) {
    case CARTRIDGE_ACTION_REPLAY:
    case CARTRIDGE_KCS_POWER:
    case CARTRIDGE_FINAL_V3:
    case CARTRIDGE_ATOMIC_POWER:
    case CARTRIDGE_FINAL_V1:
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
    case CARTRIDGE_SUPER_SNAPSHOT_V4:
        return true;
    case CARTRIDGE_RETRO_REPLAY:
        return retroreplay_freeze_allowed() != 0;
    default:
        return false;
    }
}

// Enabled RAM hides the ROM in the whole window, whatever ROM bank is selected. Address $9ABC
// gives offset $1ABC of either.
uint8_t default_roml_read(uint16_t address)
{
    if (cart_banks.ram_enabled) {
        return cart_ram(off13(address));
    }
    return cart_rom(cart_banks.roml_bank, off13(address));
}

}  // namespace

uint8_t cart_open_bus(uint16_t address) { return vicii_get_phi1_byte(address); }

// Checks all four areas before taking any, so a refusal leaves the table as it was. The user is
// told of the first blocked area only.
int cartridge_export_add(const cartridge_export *claim)
{
    int wants[4];
    wanted_areas(claim, wants);
    for (int i = 0; i < 4; i++) {
        const char *holder = claims.holder[i];
        // A holder may claim its own areas again; holders are compared by name, not by the claim's
        // address.
        if (wants[i] && holder != nullptr && std::strcmp(holder, claim->name) != 0) {
            ui_error_box(blocked_messages[i], holder);
            return -1;
        }
    }
    for (int i = 0; i < 4; i++) {
        if (wants[i]) {
            claims.holder[i] = claim->name;
        }
    }
    return 0;
}

// Fails without a change if one of the areas is already free. The holder's name is not compared,
// so only a claim that was granted may be passed in.
int cartridge_export_remove(const cartridge_export *claim)
{
    int wants[4];
    wanted_areas(claim, wants);
    for (int i = 0; i < 4; i++) {
        if (wants[i] && claims.holder[i] == nullptr) {
            return -1;
        }
    }
    for (int i = 0; i < 4; i++) {
        if (wants[i]) {
            claims.holder[i] = nullptr;
        }
    }
    return 0;
}

// Drops every holder at once, without regard to port.claim.
void cartridge_export_clear_all() { claims = {}; }

int cartridge_claim(const cartridge_export *claim)
{
    if (cartridge_export_add(claim) < 0) {
        return -1;
    }
    // Recorded only when granted: after a refusal the clean-up in cartridge_attach_file must not
    // free areas that belong to another holder.
    port.claim = claim;
    return 0;
}

void cartridge_set_crt_type(int type) { port.crt_type = type; }

void cartridge_key_toggled(int bit) { key_changed(bit); }

int cartridge_get_active_type() { return port.active_type; }

const char *cartridge_get_file_name() { return port.file_name; }

int cartridge_mode() { return port.mode; }

void cartridge_set_mode_key(int mode) { resource_set_value("CartridgeMode", mode); }

int cartridge_attach_file(int type, const char *name)
{
    // No type or no name is not an error, as an empty configuration leads here too; the present
    // cartridge stays in place. The Expert needs no image and passes without a name.
    if (type != CARTRIDGE_EXPERT &&
        (type == CARTRIDGE_NONE || name == nullptr || name[0] == '\0')) {
        return 0;
    }
    // The name may be the port's own, which the detach frees.
    const std::string image = name != nullptr ? name : "";
    // Starts zeroed, so whatever a short image does not fill reads as 0. At 544 KB it is kept off
    // the stack.
    std::vector<uint8_t> buffer(CART_BUFFER_SIZE);
    // Comes before the load so that the old cartridge's areas are free for the new claim. The
    // price is that a failed load leaves the port empty.
    cartridge_detach();

    port.attaching = true;
    const int loaded = load(type, image.c_str(), buffer.data());
    port.attaching = false;
    if (loaded < 0) {
        // A loader may fail after it has made its claim; without this the areas would stay
        // blocked.
        if (port.claim != nullptr) {
            cartridge_export_remove(port.claim);
            port.claim = nullptr;
        }
        return -1;
    }

    // The detach cleared type and name, so both are set again once the load has succeeded. For a
    // CRT file the type recorded is CARTRIDGE_CRT, which lets cartridge_make_default store a pair
    // that attaches the same file again.
    port.attached_type = type;
    str_assign_copy(&port.file_name, name != nullptr ? image.c_str() : nullptr);
    set_up(type == CARTRIDGE_CRT ? port.crt_type : type, buffer.data());
    // Requested after the set-up, when the new image is already in place.
    request_reset();
    return 0;
}

int cartridge_detach()
{
    release();
    return 0;
}

void cartridge_make_default()
{
    // A copy is needed because the "CartridgeFile" setter assigns to port.file_name and would
    // release the text it is reading. No file gives an empty name, which attaches nothing.
    const std::string name = port.file_name != nullptr ? port.file_name : "";
    resource_set_value("CartridgeType", port.attached_type);
    resource_set_value("CartridgeFile", name.c_str());
}

// Raises the NMI now and lets the alarm change the memory map two cycles later: pressed at clock
// 1000, the freeze configuration arrives at 1002.
void cartridge_press_freeze()
{
    if (port.freeze_alarm == nullptr || !has_freeze_button(port.active_type)) {
        return;
    }
    cartridge_trigger_nmi();
    alarm_set(port.freeze_alarm, maincpu_clk + FREEZE_DELAY);
}

// The line stays asserted until cartridge_release_freeze, which a configuration byte with bit 6
// set calls.
void cartridge_trigger_nmi()
{
    interrupt_set_nmi(maincpu_int_status, port.nmi_source, 1, maincpu_clk);
}

void cartridge_release_freeze()
{
    interrupt_set_nmi(maincpu_int_status, port.nmi_source, 0, maincpu_clk);
}

int cartridge_save_expert(const char *name)
{
    if (port.active_type != CARTRIDGE_EXPERT) {
        return -1;
    }
    return cartridge_crt_write_expert(name);
}

// Applies a whole configuration: both lines, both banks and the RAM switch are replaced together.
// A type with more than four banks therefore has to select its bank after this call, as
// type5_io1_store does.
void cartridge_apply_config(uint8_t phi1, uint8_t phi2, int write_flag)
{
    // Must stay first, so that the VIC-II fetches up to this moment still use the old mapping. A
    // store passes 1, or 2 when maincpu_rmw_flag is 1.
    c64_handle_pending_alarms(write_flag ? maincpu_rmw_flag + 1 : 0);
    const int game = phi2 & 0x01;
    // Bit 1 works inverted: set, it releases EXROM. As GAME/EXROM the modes 00, 01, 10 and 11 thus
    // give 0/1, 1/1, 0/0 and 1/0.
    const int exrom = (phi2 & 0x02) ? 0 : 1;
    mem_game_asserted = static_cast<uint8_t>(game);
    mem_exrom_asserted = static_cast<uint8_t>(exrom);
    // $18 selects bank 3 in both stores; these two bits reach no higher.
    cart_banks.roml_bank = cart_banks.romh_bank = (phi2 >> 3) & 3;
    cart_banks.ram_enabled = (phi2 >> 5) & 1;
    mem_pla_config_changed();
    if (phi2 & 0x40) {
        cartridge_release_freeze();
    }
    // GAME without EXROM is Ultimax mode. Only the low two bits of the phi1 byte count, and they
    // change nothing but the VIC-II's flag.
    port.ultimax_phi2 = game && !exrom;
    port.ultimax_phi1 = (phi1 & 0x03) == 0x03;
    // Last, because the video bases depend on the Ultimax flag and the ROMH bank set above.
    c64_video_bases_changed();
}

// For types that drive the lines themselves. It is timed as a store in all cases, and CPU and
// VIC-II get the same view.
void cartridge_set_lines(int game, int exrom)
{
    c64_handle_pending_alarms(maincpu_rmw_flag + 1);
    mem_game_asserted = game ? 1 : 0;
    mem_exrom_asserted = exrom ? 1 : 0;
    mem_pla_config_changed();
    port.ultimax_phi1 = port.ultimax_phi2 = mem_game_asserted && !mem_exrom_asserted;
    c64_video_bases_changed();
}

int cartridge_ultimax_phi2() { return port.ultimax_phi2; }

// Neither setter checks the range: cart_rom and cart_romh mask the bank at each access, to 64 and
// 16 banks.
void cartridge_set_roml_bank(int bank) { cart_banks.roml_bank = bank; }
void cartridge_set_romh_bank(int bank) { cart_banks.romh_bank = bank; }

// Brings the port and the types back to their first state before any key is registered, since the
// factory values begin toggling pending_mask from 0.
int cartridge_resources_init()
{
    // Both strings are released first; the assignment to port would lose their pointers.
    str_assign_copy(&port.file_name, nullptr);
    str_assign_copy(&port.file_key, nullptr);
    port = {};
    retroreplay_forget();
    actionreplay_forget();
    supersnapshot_forget();
    expert_forget();
    magicformel_forget();
    // Comes after the port has been cleared, because the IDE64's setters toggle bits in the same
    // mask.
    if (ide64_resources_init() < 0) {
        return -1;
    }
    return resource_register_table(keys);
}

int cartridge_cmdline_options_init()
{
    if (ide64_cmdline_options_init() < 0) {
        return -1;
    }
    return cmdline_register_table(options);
}

void cartridge_resources_shutdown()
{
    str_assign_copy(&port.file_key, nullptr);
    str_assign_copy(&port.file_name, nullptr);
    ide64_resources_shutdown();
}

// Needs the main CPU's alarm context and interrupt status. It ends the phase in which keys attach
// cartridges and begins the one in which attaches and detaches may reset the machine.
void cartridge_init()
{
    port.freeze_alarm =
        alarm_create(maincpu_alarm_context, "Cartridge", freeze_alarm_fired, nullptr);
    port.nmi_source = interrupt_add_source(maincpu_int_status, "Cartridge");
    port.initialized = true;
    port.machine_live = true;
}

void cartridge_shutdown()
{
    // Cleared first, so that the release below does not ask a machine that is going down for a
    // reset.
    port.machine_live = false;
    release();
    // The alarm can be given back only while the CPU's alarm context still exists.
    if (port.freeze_alarm != nullptr && maincpu_alarm_context != nullptr) {
        alarm_destroy(port.freeze_alarm);
    }
    port.freeze_alarm = nullptr;
    port.nmi_source = -1;
}

// Handles just the types whose registers must come alive again, as the Action Replay's does after
// having been switched off; the mapping itself is set by cartridge_init_config.
void cartridge_reset()
{
    switch (port.active_type) {
    case CARTRIDGE_RETRO_REPLAY:
        retroreplay_reset();
        break;
    case CARTRIDGE_ACTION_REPLAY:
        actionreplay_reset();
        break;
    default:
        break;
    }
}

// Puts the active type's power-up mapping in force. Types with registers of their own go through
// their power-up function; for the rest one fixed mode is enough. With no cartridge the lines are
// left as they are.
void cartridge_init_config()
{
    switch (port.active_type) {
    case CARTRIDGE_RETRO_REPLAY:
        retroreplay_powerup();
        break;
    case CARTRIDGE_ACTION_REPLAY:
        actionreplay_powerup();
        break;
    case CARTRIDGE_ATOMIC_POWER:
        atomicpower_powerup();
        break;
    case CARTRIDGE_KCS_POWER:
    case CARTRIDGE_SUPER_GAMES:
    case CARTRIDGE_EPYX_FASTLOAD:
    case CARTRIDGE_TYPE_12:
    case CARTRIDGE_GENERIC_8KB:
    case CARTRIDGE_IEEE488:
        cart_config(CART_MODE_8KB);
        break;
    case CARTRIDGE_FINAL_V3:
    case CARTRIDGE_TYPE_4:
    case CARTRIDGE_WESTERMANN:
    case CARTRIDGE_FINAL_V1:
    case CARTRIDGE_TYPE_16:
    case CARTRIDGE_ZAXXON:
    case CARTRIDGE_GENERIC_16KB:
        cart_config(CART_MODE_16KB);
        break;
    case CARTRIDGE_TYPE_5:
        type5_powerup();
        break;
    case CARTRIDGE_EXPERT:
        expert_powerup();
        break;
    case CARTRIDGE_TYPE_7:
        type7_powerup();
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        magicformel_powerup();
        break;
    case CARTRIDGE_TYPE_15:
        type15_powerup();
        break;
    case CARTRIDGE_TYPE_17:
        type17_powerup();
        break;
    case CARTRIDGE_TYPE_19:
        type19_powerup();
        break;
    case CARTRIDGE_IDE64:
        ide64_powerup();
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        supersnapshot5_powerup();
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V4:
        supersnapshot4_powerup();
        break;
    case CARTRIDGE_ULTIMAX:
        cart_config(CART_MODE_ULTIMAX);
        break;
    default:
        break;
    }
}

int cartridge_video_ultimax() { return port.ultimax_phi1; }

// The address stays valid across attaches and detaches, since port is static and is only ever
// assigned to. A reader holding it sees mode changes without a call.
const int *cartridge_video_ultimax_flag() { return &port.ultimax_phi1; }

// The upper 4 KB of the ROMH bank selected at the time of the call. The pointer does not follow a
// later bank change and has to be fetched again.
uint8_t *cartridge_video_romh_upper() { return &cart_romh(cart_banks.romh_bank, 0x1000); }

// The hooks: each dispatches on the active type; a type with no reaction of
// its own gets the hook's default.

uint8_t cartridge_read_roml(uint16_t address)
{
    switch (port.active_type) {
    case CARTRIDGE_RETRO_REPLAY:
        return retroreplay_roml_read(address);
    case CARTRIDGE_EXPERT:
        return expert_rom_read(address);
    // This type leaves the window to the machine's own memory, for stores as well as for reads.
    case CARTRIDGE_MAGIC_FORMEL:
        return mem_read_without_cartridge(address);
    case CARTRIDGE_ZAXXON:
        return zaxxon_roml_read(address);
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        return supersnapshot5_roml_read(address);
    case CARTRIDGE_IDE64:
        return ide64_roml_read(address);
    default:
        return default_roml_read(address);
    }
}

// Without enabled RAM the default drops the store: the image in cart_banks.roml is never changed
// from here.
void cartridge_store_roml(uint16_t address, uint8_t value)
{
    switch (port.active_type) {
    case CARTRIDGE_RETRO_REPLAY:
        retroreplay_roml_store(address, value);
        break;
    case CARTRIDGE_EXPERT:
        expert_roml_store(address, value);
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        mem_store_without_cartridge(address, value);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        supersnapshot5_roml_store(address, value);
        break;
    default:
        if (cart_banks.ram_enabled) {
            cart_ram(off13(address)) = value;
        }
        break;
    }
}

// Type 5 takes this window from its ROML store, and the Atomic Power may show RAM here; the
// default reads the selected ROMH bank.
uint8_t cartridge_read_romh(uint16_t address)
{
    switch (port.active_type) {
    case CARTRIDGE_EXPERT:
        return expert_rom_read(address);
    case CARTRIDGE_TYPE_5:
        return type5_romh_read(address);
    case CARTRIDGE_ATOMIC_POWER:
        return atomicpower_romh_read(address);
    case CARTRIDGE_IDE64:
        return ide64_romh_read(address);
    default:
        return cart_romh(cart_banks.romh_bank, off13(address));
    }
}

// ROMH is read-only for the other types, so their stores end here without effect.
void cartridge_store_romh(uint16_t address, uint8_t value)
{
    if (port.active_type == CARTRIDGE_MAGIC_FORMEL) {
        magicformel_romh_store(address, value);
    }
}

// In Ultimax mode most of the machine's RAM is disconnected, so a type that supplies nothing reads
// the VIC-II's last byte.
uint8_t cartridge_read_ultimax_1000(uint16_t address)
{
    if (port.active_type == CARTRIDGE_MAGIC_FORMEL) {
        return mem_read_without_cartridge(address);
    }
    if (port.active_type == CARTRIDGE_IDE64) {
        return ide64_ram_read(address);
    }
    return cart_open_bus(address);
}

// The two tests exclude each other; for any other type the store is lost.
void cartridge_store_ultimax_1000(uint16_t address, uint8_t value)
{
    if (port.active_type == CARTRIDGE_MAGIC_FORMEL) {
        mem_store_without_cartridge(address, value);
    }
    if (port.active_type == CARTRIDGE_IDE64) {
        ide64_ram_store(address, value);
    }
}

// The Atomic Power's handler returns RAM or a fixed value, depending on its last register store;
// the IDE64 shows its ROMH data here.
uint8_t cartridge_read_ultimax_a000(uint16_t address)
{
    switch (port.active_type) {
    case CARTRIDGE_ATOMIC_POWER:
        return atomicpower_ultimax_a000_read(address);
    case CARTRIDGE_MAGIC_FORMEL:
        return mem_read_without_cartridge(address);
    case CARTRIDGE_IDE64:
        return ide64_romh_read(address);
    default:
        return cart_open_bus(address);
    }
}

// The IDE64 has a case for reading this area but none for storing, as what it shows there is ROM.
void cartridge_store_ultimax_a000(uint16_t address, uint8_t value)
{
    switch (port.active_type) {
    case CARTRIDGE_ATOMIC_POWER:
        atomicpower_ultimax_a000_store(address, value);
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        mem_store_without_cartridge(address, value);
        break;
    default:
        break;
    }
}

// Follows the same rule as the area from $1000: machine memory, IDE64 RAM or the open bus.
uint8_t cartridge_read_ultimax_c000(uint16_t address)
{
    if (port.active_type == CARTRIDGE_MAGIC_FORMEL) {
        return mem_read_without_cartridge(address);
    }
    if (port.active_type == CARTRIDGE_IDE64) {
        return ide64_ram_read(address);
    }
    return cart_open_bus(address);
}

void cartridge_store_ultimax_c000(uint16_t address, uint8_t value)
{
    if (port.active_type == CARTRIDGE_MAGIC_FORMEL) {
        mem_store_without_cartridge(address, value);
    }
    if (port.active_type == CARTRIDGE_IDE64) {
        ide64_ram_store(address, value);
    }
}

// The I/O chips remain reachable in Ultimax mode, so the default goes on to them instead of the
// open bus.
uint8_t cartridge_read_ultimax_d000(uint16_t address)
{
    if (port.active_type == CARTRIDGE_MAGIC_FORMEL) {
        return mem_read_without_cartridge(address);
    }
    return mem_read_io(address);
}

void cartridge_store_ultimax_d000(uint16_t address, uint8_t value)
{
    if (port.active_type == CARTRIDGE_MAGIC_FORMEL) {
        magicformel_ultimax_d000_store(address, value);
        return;
    }
    // Reached by all types but the Magic Formel, which takes the store over completely.
    mem_store_io(address, value);
}

// A read can change state: type 15 returns to 8 KB mode and type 17 selects its bank from the
// address. Do not use this hook to inspect memory. Types with a write-only register, such as the
// Action Replay, read the open bus.
uint8_t cartridge_read_io1(uint16_t address)
{
    switch (port.active_type) {
    case CARTRIDGE_RETRO_REPLAY:
        return retroreplay_io1_read(address);
    case CARTRIDGE_KCS_POWER:
        return kcspower_io1_read(address);
    case CARTRIDGE_FINAL_V3:
        return final3_io1_read(address);
    case CARTRIDGE_TYPE_4:
        return type4_io1_read(address);
    case CARTRIDGE_EXPERT:
        return expert_io1_read(address);
    case CARTRIDGE_FINAL_V1:
        return final1_io1_read(address);
    case CARTRIDGE_MAGIC_FORMEL:
        return magicformel_io1_read(address);
    case CARTRIDGE_TYPE_15:
        return type15_io1_read(address);
    case CARTRIDGE_TYPE_16:
        return type16_io1_read(address);
    case CARTRIDGE_TYPE_17:
        return type17_io1_read(address);
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        return supersnapshot5_io1_read(address);
    case CARTRIDGE_SUPER_SNAPSHOT_V4:
        return supersnapshot4_io1_read(address);
    case CARTRIDGE_IDE64:
        return ide64_io1_read(address);
    default:
        return cart_open_bus(address);
    }
}

// Type 17 has no case, since it switches banks on reads; a store to it is ignored.
void cartridge_store_io1(uint16_t address, uint8_t value)
{
    switch (port.active_type) {
    case CARTRIDGE_RETRO_REPLAY:
        retroreplay_io1_store(address, value);
        break;
    case CARTRIDGE_ACTION_REPLAY:
        actionreplay_io1_store(address, value);
        break;
    case CARTRIDGE_KCS_POWER:
        kcspower_io1_store(address, value);
        break;
    case CARTRIDGE_TYPE_4:
        type4_io1_store(address, value);
        break;
    case CARTRIDGE_TYPE_5:
        type5_io1_store(address, value);
        break;
    case CARTRIDGE_EXPERT:
        expert_io1_store(address, value);
        break;
    case CARTRIDGE_TYPE_7:
        type7_io1_store(address, value);
        break;
    case CARTRIDGE_ATOMIC_POWER:
        atomicpower_io1_store(address, value);
        break;
    case CARTRIDGE_FINAL_V1:
        final1_io1_store(address, value);
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        magicformel_io1_store(address, value);
        break;
    case CARTRIDGE_TYPE_15:
        type15_io1_store(address, value);
        break;
    case CARTRIDGE_TYPE_16:
        type16_io1_store(address, value);
        break;
    case CARTRIDGE_TYPE_19:
        type19_io1_store(address, value);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        supersnapshot5_io1_store(address, value);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V4:
        supersnapshot4_io1_store(address, value);
        break;
    case CARTRIDGE_IDE64:
        ide64_io1_store(address, value);
        break;
    default:
        break;
    }
}

// Here the freezers show a window of their ROM or RAM, and the IEEE-488 interface its TPI
// registers. The Super Games' register can only be written, so reading it gives the open bus.
uint8_t cartridge_read_io2(uint16_t address)
{
    switch (port.active_type) {
    case CARTRIDGE_RETRO_REPLAY:
        return retroreplay_io2_read(address);
    case CARTRIDGE_ACTION_REPLAY:
        return actionreplay_io2_read(address);
    case CARTRIDGE_KCS_POWER:
        return kcspower_io2_read(address);
    case CARTRIDGE_FINAL_V3:
        return final3_io2_read(address);
    case CARTRIDGE_ATOMIC_POWER:
        return atomicpower_io2_read(address);
    case CARTRIDGE_EPYX_FASTLOAD:
        return epyx_io2_read(address);
    case CARTRIDGE_WESTERMANN:
        return type11_io2_read(address);
    case CARTRIDGE_TYPE_12:
        return type12_io2_read(address);
    case CARTRIDGE_FINAL_V1:
        return final1_io2_read(address);
    case CARTRIDGE_MAGIC_FORMEL:
        return magicformel_io2_read(address);
    case CARTRIDGE_TYPE_16:
        return type16_io2_read(address);
    case CARTRIDGE_SUPER_SNAPSHOT_V4:
        return supersnapshot4_io2_read(address);
    case CARTRIDGE_IEEE488:
        return ieee488_tpi_read(address);
    default:
        return cart_open_bus(address);
    }
}

// The Super Games select bank and mode here rather than in I/O-1. Types that only read this page,
// such as the Epyx Fastload, have no case.
void cartridge_store_io2(uint16_t address, uint8_t value)
{
    switch (port.active_type) {
    case CARTRIDGE_RETRO_REPLAY:
        retroreplay_io2_store(address, value);
        break;
    case CARTRIDGE_ACTION_REPLAY:
        actionreplay_io2_store(address, value);
        break;
    case CARTRIDGE_KCS_POWER:
        kcspower_io2_store(address, value);
        break;
    case CARTRIDGE_FINAL_V3:
        final3_io2_store(address, value);
        break;
    case CARTRIDGE_SUPER_GAMES:
        supergames_io2_store(address, value);
        break;
    case CARTRIDGE_ATOMIC_POWER:
        atomicpower_io2_store(address, value);
        break;
    case CARTRIDGE_FINAL_V1:
        final1_io2_store(address, value);
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        magicformel_io2_store(address, value);
        break;
    case CARTRIDGE_TYPE_16:
        type16_io2_store(address, value);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V4:
        supersnapshot4_io2_store(address, value);
        break;
    case CARTRIDGE_IEEE488:
        ieee488_tpi_store(address, value);
        break;
    default:
        break;
    }
}

// Both peeks read bank 0 straight from the stores, whichever bank or RAM is selected. No type's
// handler runs, so looking at memory changes nothing.
uint8_t cartridge_peek_roml(uint16_t address) { return cart_rom(0, off13(address)); }
uint8_t cartridge_peek_romh(uint16_t address) { return cart_romh(0, off13(address)); }
