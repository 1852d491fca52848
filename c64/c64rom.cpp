/*
 * Loads the KERNAL, BASIC and character images, identifies the first two by checksum and can turn
 * one KERNAL revision into another. mem_load_roms has to run first: it fills RAM, enables the
 * loaders and calls them with the configured names, and until then a loader returns success
 * without doing anything. Each image is read into a buffer and copied over the old one only on
 * success. A loaded KERNAL is also copied to the trap image, and a patch writes to both so that
 * they stay alike.
 */
#include "c64/c64rom.h"

#include <array>
#include <cctype>
#include <cstring>

#include "c64/memory.h"
#include "c64/raminit.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/romset.h"
#include "core/sysfile.h"

namespace {

constexpr int KERNAL_SIZE = 0x2000;
constexpr int BASIC_SIZE = 0x2000;
constexpr uint16_t KERNAL_REVISION_ADDRESS = 0xFF80;
constexpr int BASIC_SUM = 15702;

log_channel c64mem_log = LOG_DEFAULT;
bool c64mem_log_open;
// Set by mem_load_roms and cleared at shutdown. It lets the name resources be set while the
// machine is not up without touching any image.
bool loading_enabled;

constexpr const char *romset_keys[] = {
    "ChargenName", "KernalName",  "BasicName",   "DosName1541", "DosName1541ii",
    "DosName1570", "DosName1571", "DosName1581", "DosName2031", "DosName2040",
    "DosName3040", "DosName4040", "DosName1001", nullptr,
};

struct kernal_id {
    uint8_t revision;
    uint16_t sum;
};
// Revision and sum have to match as a pair: revision $03 has two accepted sums, and 50955 is
// accepted for both $00 and $43.
constexpr kernal_id known_kernals[] = {
    {0x00, 50955}, {0x03, 50954}, {0x03, 50633}, {0x43, 50955}, {0x64, 49680},
};
// A revision byte outside this list is not judged at all, and kernal_is_known lets such an image
// through.
constexpr uint8_t checked_revisions[] = {0x00, 0x03, 0x43, 0x64};

// The differences between the revisions that are known byte for byte; the
// banner text, screen code, colour table and tape prompt differ too, but
// their bytes are not known, so no patch can complete with this table.
constexpr uint8_t e42d[4][3] = {
    {0x20, 0x1E, 0xAB}, {0x20, 0x1E, 0xAB}, {0x20, 0x1E, 0xAB}, {0x4C, 0x41, 0xE4}};
// The outer index of these tables is the group from revision_group: 0, 3, $43 and $64 in that
// order. Here revisions 0 and 3 get $0E, $43 gets $06 and $64 gets $01.
constexpr uint8_t e535[4][1] = {{0x0E}, {0x0E}, {0x06}, {0x01}};
constexpr uint8_t e5ef[4][1] = {{0x09}, {0x09}, {0x0F}, {0x09}};
constexpr uint8_t e5f4[4][2] = {{0xE6, 0xEC}, {0xE6, 0xEC}, {0xD7, 0xF0}, {0xE6, 0xEC}};
constexpr uint8_t e622[4][2] = {{0xED, 0xE6}, {0x91, 0xE5}, {0x91, 0xE5}, {0x91, 0xE5}};
constexpr uint8_t ef94[4][3] = {
    {0x85, 0xA9, 0x60}, {0x4C, 0xD3, 0xE4}, {0x4C, 0xD4, 0xE4}, {0x85, 0xA9, 0x60}};
constexpr uint8_t f387[4][1] = {{0x03}, {0x03}, {0x08}, {0x03}};
constexpr uint8_t f4b7[4][1] = {{0x7B}, {0x7B}, {0xF7}, {0x7B}};
constexpr uint8_t f5f9[4][1] = {{0x5F}, {0x5F}, {0xF7}, {0x5F}};
constexpr uint8_t f81f[4][1] = {{0x2F}, {0x2F}, {0x2F}, {0x2B}};
constexpr uint8_t f82c[4][1] = {{0x2F}, {0x2F}, {0x2F}, {0x2B}};
constexpr uint8_t ff80[4][1] = {{0x00}, {0x03}, {0x43}, {0x64}};
constexpr uint8_t fff8[4][2] = {{0x42, 0x59}, {0x42, 0x59}, {0x42, 0x59}, {0x00, 0x00}};

// The byte count is taken from the array type, so it cannot disagree with the data. The row keeps
// pointers into the tables, which therefore have to outlive it.
template <size_t N>
constexpr kernal_patch_row row(uint16_t address, const uint8_t (&bytes)[4][N])
{
    return {address, static_cast<uint16_t>(N), {bytes[0], bytes[1], bytes[2], bytes[3]}};
}
// Null pointers mark a stretch whose bytes are missing; patch_rom_with_table refuses a table with
// such a row for the wanted group.
constexpr kernal_patch_row unknown_row(uint16_t address, uint16_t count)
{
    return {address, count, {nullptr, nullptr, nullptr, nullptr}};
}

constexpr kernal_patch_row kernal_patches[] = {
    row(0xE42D, e42d),       unknown_row(0xE477, 54), unknown_row(0xE4C8, 21),
    row(0xE535, e535),       unknown_row(0xE57C, 30), row(0xE5EF, e5ef),
    row(0xE5F4, e5f4),       row(0xE622, e622),       unknown_row(0xEA07, 12),
    unknown_row(0xECD9, 14), row(0xEF94, ef94),       unknown_row(0xF0D8, 15),
    row(0xF387, f387),       row(0xF4B7, f4b7),       row(0xF5F9, f5f9),
    row(0xF81F, f81f),       row(0xF82C, f82c),       row(0xFF80, ff80),
    row(0xFFF8, fff8),
};

// The checks can run before mem_load_roms, so each entry point asks for the channel and only the
// first call opens it. Shutdown clears the flag, and a later start opens it anew.
void open_log()
{
    if (!c64mem_log_open) {
        c64mem_log = log_open_channel("C64MEM");
        c64mem_log_open = true;
    }
}

// 8192 bytes of $FF add up to 2088960, which fits the unsigned total. The result keeps the low 16
// bits, the form in which the known sums are listed.
uint16_t image_sum(const uint8_t *image, int size)
{
    unsigned sum = 0;
    for (int i = 0; i < size; ++i) {
        sum += image[i];
    }
    return static_cast<uint16_t>(sum);
}

// Revision and sum of the loaded KERNAL, logged; false for an image that
// claims a checked revision with a sum of none of its releases.
bool kernal_is_known()
{
    const uint16_t sum = image_sum(mem_kernal_rom, KERNAL_SIZE);
    // The mask turns the CPU address into an offset in the 8K image: $FF80 becomes $1F80.
    const uint8_t revision = mem_kernal_rom[KERNAL_REVISION_ADDRESS & 0x1FFF];
    log_print_message(c64mem_log, "Kernal rev #%d.", revision);
    bool checked = false;
    for (uint8_t r : checked_revisions) {
        checked = checked || r == revision;
    }
    if (!checked) {
        return true;
    }
    for (const kernal_id &id : known_kernals) {
        if (id.revision == revision && id.sum == sum) {
            return true;
        }
    }
    log_print_warning(c64mem_log, "Warning: Unknown Kernal image.  Sum: %d ($%04X).", sum, sum);
    return false;
}

// Steps shared by a load and a snapshot's check: -1 only for a failed patch.
int check_and_patch_kernal()
{
    // An unrecognised image is left unpatched and still counts as success, as the patch bytes fit
    // only known contents.
    if (!kernal_is_known()) {
        return 0;
    }
    const char *wanted = nullptr;
    if (resource_get_value("KernalRev", &wanted) < 0 || wanted == nullptr || *wanted == '\0') {
        return 0;
    }
    return patch_rom(wanted) < 0 ? -1 : 0;
}

// The numbers are the decimal forms of the revision byte, 67 for $43 and 100 for $64; 4064 is a
// second name for the last group. Any other revision has no patch data and gives -1.
int revision_group(int revision)
{
    switch (revision) {
    case 0:
        return 0;
    case 3:
        return 1;
    case 67:
        return 2;
    case 100:
    case 4064:
        return 3;
    default:
        return -1;
    }
}

// Decimal digits, or "sx" in any case; -1 otherwise.
int parse_revision(const char *text)
{
    // Nine digits at most keep atoi within the range of int, and a sign or a space fails the digit
    // test.
    if (strlen(text) <= 9 && strspn(text, "0123456789") == strlen(text)) {
        return atoi(text);
    }
    if (strlen(text) == 2 && tolower(static_cast<unsigned char>(text[0])) == 's' &&
        tolower(static_cast<unsigned char>(text[1])) == 'x') {
        return 0x43;
    }
    return -1;
}

// Keeps the image as it was when the file cannot be loaded whole.
template <size_t N>
bool load_image(const char *name, uint8_t (&image)[N])
{
    std::array<uint8_t, N> buffer;
    // A null name counts as a failed load, so callers can pass on whatever the resource lookup
    // gave them.
    if (name == nullptr || sysfile_load_rom(name, buffer.data(), N, N) < 0) {
        return false;
    }
    memcpy(image, buffer.data(), N);
    return true;
}

}  // namespace

int mem_load_kernal(const char *name)
{
    if (!loading_enabled) {
        return 0;
    }
    // With the traps taken out first, the check bytes are compared against
    // the new ROM when they go back in.
    int virtual_devices = 0;
    // When the resource cannot be read there is nothing to switch off, and the later steps leave
    // it alone too.
    const bool have_traps = resource_get_value("VirtualDevices", &virtual_devices) == 0;
    if (have_traps) {
        resource_set_value("VirtualDevices", 0);
    }

    if (!load_image(name, mem_kernal_rom)) {
        log_print_error(c64mem_log, "Couldn't load kernal ROM `%s'.", name ? name : "");
        // The failure path puts the setting back as well; otherwise a wrong file name would leave
        // the virtual devices switched off.
        if (have_traps) {
            resource_set_value("VirtualDevices", virtual_devices);
        }
        return -1;
    }
    // The trap image takes the new contents before the patch and before the traps return, since
    // both build on it. A patch that fails does not fail the load: the result is ignored and the
    // unpatched KERNAL stays in use.
    memcpy(mem_kernal_trap_rom, mem_kernal_rom, sizeof mem_kernal_trap_rom);
    check_and_patch_kernal();

    if (have_traps) {
        resource_set_value("VirtualDevices", virtual_devices);
    }
    return 0;
}

int mem_load_basic(const char *name)
{
    if (!loading_enabled) {
        return 0;
    }
    if (!load_image(name, mem_basic_rom)) {
        log_print_error(c64mem_log, "Couldn't load basic ROM `%s'.", name ? name : "");
        return -1;
    }
    // An unknown sum only brings a warning; the image remains loaded.
    mem_basic_check();
    return 0;
}

int mem_load_chargen(const char *name)
{
    if (!loading_enabled) {
        return 0;
    }
    if (!load_image(name, mem_chargen_rom)) {
        log_print_error(c64mem_log, "Couldn't load character ROM `%s'.", name ? name : "");
        return -1;
    }
    return 0;
}

// Loading stops at the first failure, so a missing KERNAL leaves BASIC and the character ROM
// unloaded. The loaders must be enabled before the first call, or each would report success with
// nothing read.
int mem_load_roms()
{
    raminit_fill(mem_ram, sizeof mem_ram);
    open_log();
    loading_enabled = true;

    const char *name = nullptr;
    resource_get_value("KernalName", &name);
    if (mem_load_kernal(name) < 0) {
        return -1;
    }
    // Cleared before each lookup, so that a failed one gives the loader null and not the previous
    // ROM's name.
    name = nullptr;
    resource_get_value("BasicName", &name);
    if (mem_load_basic(name) < 0) {
        return -1;
    }
    name = nullptr;
    resource_get_value("ChargenName", &name);
    return mem_load_chargen(name) < 0 ? -1 : 0;
}

// From here on a changed ROM name is stored without loading, until mem_load_roms runs again.
void mem_roms_shutdown()
{
    loading_enabled = false;
    c64mem_log_open = false;
    c64mem_log = LOG_DEFAULT;
}

int mem_kernal_check()
{
    open_log();
    return check_and_patch_kernal();
}

int mem_basic_check()
{
    open_log();
    const uint16_t sum = image_sum(mem_basic_rom, BASIC_SIZE);
    if (sum != BASIC_SUM) {
        log_print_warning(c64mem_log, "Warning: Unknown Basic image.  Sum: %d ($%04X).", sum, sum);
    }
    return 0;
}

int patch_rom(const char *revision) { return patch_rom_with_table(revision, kernal_patches); }

// Returns 0 when the patch is installed or there is nothing to do, and -1 when the text is no
// revision or the table cannot supply it. All checks come before the first store, so a refusal
// leaves both images untouched.
int patch_rom_with_table(const char *text, std::span<const kernal_patch_row> table)
{
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    const int revision = parse_revision(text);
    if (revision < 0) {
        log_print_error(LOG_DEFAULT, "Invalid ROM revision `%s'.", text);
        return -1;
    }
    // The byte in the image is compared with the parsed number: "67" and "sx" both match an image
    // holding $43, and nothing is written.
    if (mem_kernal_rom[KERNAL_REVISION_ADDRESS & 0x1FFF] == revision) {
        log_print_warning(c64mem_log, "ROM not patched: Already revision #%d.", revision);
        return 0;
    }
    const int group = revision_group(revision);
    bool complete = group >= 0;
    for (const kernal_patch_row &r : table) {
        // Once complete is false the AND stops before the lookup, which keeps a group of -1 from
        // being used as an index.
        complete = complete && r.bytes[group] != nullptr;
    }
    if (!complete) {
        // A half-applied patch would leave a KERNAL of no revision at all.
        log_print_error(c64mem_log, "Cannot patch ROM to revision #%d.", revision);
        return -1;
    }

    log_print_message(c64mem_log, "Installing ROM patch for revision #%d:", revision);
    for (const kernal_patch_row &r : table) {
        log_print_message(c64mem_log, "%.4X (%d byte%s)", r.address, r.count,
                          r.count > 1 ? "s" : "");
        for (int i = 0; i < r.count; ++i) {
            // A row covers consecutive addresses: the three bytes of the $EF94 row go to $EF94,
            // $EF95 and $EF96.
            const auto address = static_cast<uint16_t>(r.address + i);
            // Both images: the CPU fetches its instructions from the trap copy.
            mem_rom_store(address, r.bytes[group][i]);
            kernal_trap_store(address, r.bytes[group][i]);
        }
    }
    log_print_message(c64mem_log, "Patch installed.");
    return 0;
}

int c64_romset_file_load(const char *name) { return romset_load_file(name); }

// Saving, listing and archiving share one key list, so all three cover the same ROMs. The list
// ends with a null pointer, and new keys belong before it.
int c64_romset_file_save(const char *name) { return romset_save_file(name, romset_keys); }

std::string c64_romset_file_list() { return romset_format_keys(romset_keys); }

int c64_romset_archive_item_create(const char *name)
{
    return romset_archive_add_entry(name, romset_keys);
}
