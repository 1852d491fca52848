/*
 * Translates between what the device dialogs' controls show and the numbers and strings kept under
 * the resource keys. A list pairs shown entries with values: devicedlg_list_index finds the entry
 * for a stored value, and the store functions go back through store_entry, which leaves a key as
 * it was when the index lies outside its list. Joystick, key-set, HardSID, IDE64 and ethernet
 * settings have no value list and are written directly or by simple arithmetic. The module holds
 * constant tables and no changing state, so its functions can be called in whatever order the
 * dialogs need.
 */
#include "services/devicedlg.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/resources.h"
#include "core/lib.h"
#include "services/hostinputmath.h"

namespace {

// Both arrays share N, so a list with more entries than values, or the reverse, does not compile.
template <int N>
constexpr devicedlg_list list_of(const char *const (&items)[N], const int (&values)[N],
                                 int fallback)
{
    // The list keeps pointers to the arrays and copies nothing, so the arrays must outlive it; the
    // tables below have static storage.
    return {items, values, N, fallback};
}

// Sets an integer key from a list entry; nothing for an index outside it.
void store_entry(const char *key, const devicedlg_list &list, int index)
{
    int value = 0;
    if (devicedlg_list_value(list, index, &value)) {
        resource_set_value(key, value);
    }
}

// Limits a text to max bytes, with null read as an empty text.
std::string cut(const char *text, size_t max)
{
    return std::string(text != nullptr ? text : "").substr(0, max);
}

constexpr const char *rate_items[] = {"8000 Hz", "11025 Hz", "22050 Hz", "44100 Hz"};
constexpr int rate_values[] = {8000, 11025, 22050, 44100};
constexpr const char *buffer_items[] = {"100 msec", "150 msec", "200 msec",
                                        "250 msec", "300 msec", "350 msec"};
constexpr int buffer_values[] = {100, 150, 200, 250, 300, 350};
constexpr const char *oversampling_items[] = {"None", "2x", "4x", "8x"};
// For lists whose stored value is the entry's own index; the tunings use the full eight, the
// shorter arrays below serve lists of four and three.
constexpr int index_values[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int four_indexes[] = {0, 1, 2, 3};
constexpr int three_indexes[] = {0, 1, 2};
constexpr const char *sync_items[] = {"Flexible", "Adjusting", "Exact"};

constexpr const char *engine_items[] = {"Fast SID", "Quarn", "Catweasel MK3", "HardSID"};
constexpr const char *sampling_items[] = {"fast", "interpolating", "resampling", "fast resampling"};

constexpr const char *ram_start_items[] = {"0", "255"};
constexpr int ram_start_values[] = {0, 255};
constexpr const char *ram_length_items[] = {"0",  "1",  "2",   "4",   "8",   "16",
                                            "32", "64", "128", "256", "512", "1024"};
constexpr int ram_length_values[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};

constexpr const char *tuning_items[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
constexpr const char *zero_gap_items[] = {"1000",  "2000",  "5000",  "10000",
                                          "20000", "50000", "100000"};
constexpr int zero_gap_values[] = {1000, 2000, 5000, 10000, 20000, 50000, 100000};
// Entry 4 is 20000, the gap shown when the stored delay is not in the list.
constexpr int zero_gap_default_index = 4;

constexpr const char *reu_size_items[] = {"128 kB",  "256 kB",  "512 kB",  "1024 kB",
                                          "2048 kB", "4096 kB", "8192 kB", "16384 kB"};
constexpr int reu_size_values[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384};

// The second SID's pages; $D400 itself is the first SID.
constexpr int address_pages[] = {0xD4, 0xD5, 0xD6, 0xD7, 0xDE, 0xDF};
// Eight slots of 32 bytes fill a 256-byte page. Six pages give 48 slots, and leaving out $D400
// makes the 47 of siddlg_address_count; a change to the pages must change that count too.
constexpr int addresses_per_page = 8;
constexpr int address_step = 32;

constexpr const char *keyset_prefixes[] = {"KeySet1", "KeySet2"};
constexpr int escape_code = 1;

constexpr int speed_max = 999999;

}  // namespace

// The first match wins. With a fallback other than -1 an unlisted value shows as a real entry: a
// rate of 48000 selects index 3, and storing that selection writes 44100.
int devicedlg_list_index(const devicedlg_list &list, int value)
{
    for (int i = 0; i < list.count; ++i) {
        if (list.values[i] == value) {
            return i;
        }
    }
    return list.fallback;
}

bool devicedlg_list_value(const devicedlg_list &list, int index, int *value)
{
    // This also catches -1, the index of a list without a selection, and leaves *value untouched.
    if (index < 0 || index >= list.count) {
        return false;
    }
    *value = list.values[index];
    return true;
}

// The header's extern declarations give these const objects external linkage; without them each
// would be local to this source.
const devicedlg_list sounddlg_rates = list_of(rate_items, rate_values, 3);
const devicedlg_list sounddlg_buffers = list_of(buffer_items, buffer_values, 5);
// The oversampling key is the list index itself; a value beyond it selects nothing.
const devicedlg_list sounddlg_oversampling = list_of(oversampling_items, four_indexes, -1);
const devicedlg_list sounddlg_sync = list_of(sync_items, three_indexes, 0);

// The length is compared first, so "WMM" matches but "wmm2" and "wm" do not.
bool sounddlg_uses_wmm(const char *device_name)
{
    if (device_name == nullptr) {
        return false;
    }
    const std::string name = device_name;
    if (name.size() != 3) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        // tolower is undefined for negative values, which a plain char may hold, hence the cast.
        if (std::tolower(static_cast<unsigned char>(name[i])) != "wmm"[i]) {
            return false;
        }
    }
    return true;
}

// Each selection stands alone: a rate index of 2 writes 22050, while an index of -1 skips just its
// own key.
void sounddlg_store(int rate_index, int buffer_index, int oversample_index, int sync_index)
{
    store_entry("SoundSampleRate", sounddlg_rates, rate_index);
    store_entry("SoundBufferSize", sounddlg_buffers, buffer_index);
    store_entry("SoundOversample", sounddlg_oversampling, oversample_index);
    store_entry("SoundSpeedAdjustment", sounddlg_sync, sync_index);
}

const devicedlg_list siddlg_engines = list_of(engine_items, four_indexes, -1);
const devicedlg_list siddlg_quarn_sampling = list_of(sampling_items, four_indexes, -1);

// Counts slots across the page table. Index 0 is slot 1, $D420; index 6 is slot 7, $D4E0; index 7
// is slot 8, the start of the second page, $D500; index 46 is slot 47, $DFE0.
int siddlg_address(int index)
{
    if (index < 0 || index >= siddlg_address_count) {
        return -1;
    }
    // The first page lacks its first slot.
    const int slot = index + 1;
    return address_pages[slot / addresses_per_page] * 256 +
           (slot % addresses_per_page) * address_step;
}

std::string siddlg_address_text(int index)
{
    const int address = siddlg_address(index);
    return address < 0 ? "" : str_format("$%02X%02X", address >> 8, address & 0xFF);
}

// Searches by way of siddlg_address, so the two directions cannot drift apart when the pages
// change. $D400 gives -1.
int siddlg_address_index(int address)
{
    for (int i = 0; i < siddlg_address_count; ++i) {
        if (siddlg_address(i) == address) {
            return i;
        }
    }
    return -1;
}

// Filters and stereo are written whatever the address selection; only the address depends on one.
void siddlg_store_general(int filters, int stereo, int address_index)
{
    resource_set_value("SidFilters", filters);
    resource_set_value("SidStereo", stereo);
    const int address = siddlg_address(address_index);
    if (address >= 0) {
        resource_set_value("SidStereoAddressStart", address);
    }
}

// Engine numbers are indexes into engine_items: 1 is "Quarn", and 3 in the HardSID rules below is
// "HardSID".
bool siddlg_quarn_enabled(int engine) { return engine == 1; }

void siddlg_store_quarn(int sampling_index, const char *passband_text)
{
    store_entry("SidQuarnSampling", siddlg_quarn_sampling, sampling_index);
    // Three characters keep the number far inside atoi's range: "1000" is stored as 100, and a
    // text that starts with no number as 0.
    const std::string digits = cut(passband_text, 3);
    resource_set_value("SidQuarnPassband", std::atoi(digits.c_str()));
}

bool siddlg_hardsid_main_enabled(int engine, int device_count)
{
    return engine == 3 && device_count > 0;
}

bool siddlg_hardsid_right_enabled(int engine, int device_count, int stereo)
{
    return siddlg_hardsid_main_enabled(engine, device_count) && stereo != 0;
}

// The list index itself is the stored device number, so no value table is consulted.
void siddlg_store_hardsid(int main_index, int right_index)
{
    if (main_index >= 0) {
        resource_set_value("SidHardSIDMain", main_index);
    }
    if (right_index >= 0) {
        resource_set_value("SidHardSIDRight", right_index);
    }
}

const char *const joydlg_device_items[joydlg_fixed_devices] = {"None", "Numpad + RCtrl", "Keyset A",
                                                               "Keyset B"};
const char *const joydlg_axis_first_item = "numeric (see above)";
const char *const joydlg_button_first_item = "No button - Autofire disabled";

bool joydlg_lists_enabled(int device) { return device >= joydlg_fixed_devices; }

// Axis entry 0 is joydlg_axis_first_item, the one that defers to the typed speed.
bool joydlg_speed_enabled(int device, int axis_index)
{
    return joydlg_lists_enabled(device) && axis_index == 0;
}

// strtol skips leading blanks and stops at the first character that is no digit, so "12x" gives
// 12, "0" gives 1 and "99" gives 32.
int joydlg_clamp_speed_text(const char *text)
{
    const char *digits = text != nullptr ? text : "";
    char *end = nullptr;
    // Out of range reads as LONG_MIN or LONG_MAX, which clamp as they should.
    const long value = std::strtol(digits, &end, 10);
    if (end == digits) {
        return 1;
    }
    // The clamp comes before the cast, so the long is already between 1 and 32 when it narrows to
    // int.
    return value > 32 ? 32 : value < 1 ? 1 : static_cast<int>(value);
}

void joydlg_store(const joydlg_port &port1, const joydlg_port &port2)
{
    resource_set_value("JoyDevice1", port1.device);
    resource_set_value("JoyDevice2", port2.device);
    resource_set_value("JoyAutofire1Speed", port1.speed);
    resource_set_value("JoyAutofire1Axis", port1.axis);
    resource_set_value("JoyAutofire1Button", port1.button);
    resource_set_value("JoyAutofire2Speed", port2.speed);
    resource_set_value("JoyAutofire2Axis", port2.axis);
    resource_set_value("JoyAutofire2Button", port2.button);
}

const char *const keysetdlg_directions[keysetdlg_keys] = {
    "NorthWest", "North", "NorthEast", "East", "SouthEast", "South", "SouthWest", "West", "Fire",
};

// Any set other than 0 means the second prefix: set 1 with direction 8 gives "KeySet2Fire". The
// direction is used as an array index unchecked and must be 0 to 8.
std::string keysetdlg_key_name(int set, int direction)
{
    return std::string(keyset_prefixes[set != 0 ? 1 : 0]) + keysetdlg_directions[direction];
}

std::string keysetdlg_prompt_title(int direction)
{
    return std::string("Press key for ") + keysetdlg_directions[direction];
}

int keysetdlg_code_from_key_data(unsigned int key_data)
{
    const int code = hostkbd_code_from_key_data(key_data);
    // Compared after the translation to a host key code, so Escape itself can never be assigned to
    // a direction.
    return code == escape_code ? 0 : code;
}

// codes must have room for keysetdlg_keys entries.
void keysetdlg_load(int set, int *codes)
{
    for (int i = 0; i < keysetdlg_keys; ++i) {
        // Cleared before the read, so an entry the read does not fill holds 0 instead of what the
        // caller's array had.
        codes[i] = 0;
        resource_get_value(keysetdlg_key_name(set, i).c_str(), &codes[i]);
    }
}

void keysetdlg_store(int set, const int *codes)
{
    for (int i = 0; i < keysetdlg_keys; ++i) {
        resource_set_value(keysetdlg_key_name(set, i).c_str(), codes[i]);
    }
}

const devicedlg_list ramdlg_start_values = list_of(ram_start_items, ram_start_values, -1);
const devicedlg_list ramdlg_lengths = list_of(ram_length_items, ram_length_values, -1);

// Expects bare LF line ends: "a\nb" becomes "a\r\nb". Null gives an empty text.
std::string ramdlg_preview_crlf(const char *preview)
{
    std::string shown;
    for (const char *c = preview != nullptr ? preview : ""; *c != '\0'; ++c) {
        if (*c == '\n') {
            shown += '\r';
        }
        shown += *c;
    }
    return shown;
}

const devicedlg_list datasettedlg_tunings = list_of(tuning_items, index_values, -1);
const devicedlg_list datasettedlg_zero_gaps =
    list_of(zero_gap_items, zero_gap_values, zero_gap_default_index);

// The reset flag is written as given; the two list keys change only with a valid selection, so a
// gap index of 2 writes 5000.
void datasettedlg_store(int reset_with_cpu, int tuning_index, int zero_gap_index)
{
    resource_set_value("DatasetteResetWithCPU", reset_with_cpu);
    store_entry("DatasetteSpeedTuning", datasettedlg_tunings, tuning_index);
    store_entry("DatasetteZeroGapDelay", datasettedlg_zero_gaps, zero_gap_index);
}

// Stricter than the joystick speed: a bad text is refused, not clamped, and *speed then keeps its
// value. "150" and "150  " give 150; "150%", "0" and "1000000" fail.
bool speeddlg_parse(const char *text, int *speed)
{
    if (text == nullptr) {
        return false;
    }
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an earlier ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < 1 || value > speed_max) {
        return false;
    }
    // Only spaces may follow the number; anything else left over fails the check below.
    while (*end == ' ') {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    *speed = static_cast<int>(value);
    return true;
}

// A stored size not in the list shows as the first entry, 128 kB.
const devicedlg_list reudlg_sizes = list_of(reu_size_items, reu_size_values, 0);

// A size index of 2 writes 512, the number of kilobytes and not the index.
void reudlg_store(int enabled, int size_index, const char *file_name)
{
    resource_set_value("REU", enabled);
    store_entry("REUsize", reudlg_sizes, size_index);
    resource_set_value("REUfilename", cut(file_name, reudlg_file_name_max).c_str());
}

// Cylinder and head indexes start at a count of 1, while the sector index is the count itself.
// Indexes 1023, 15 and 63 make 1024 * 16 * 63 = 1032192 blocks, shown as 516096KB; an odd block
// count rounds down.
std::string ide64dlg_size_text(int cylinder_index, int head_index, int sector_index)
{
    // Blocks of 512 bytes: two to the kilobyte.
    const long long blocks =
        static_cast<long long>(cylinder_index + 1) * (head_index + 1) * sector_index;
    return str_format("Total size: %iKB", static_cast<int>(blocks / 2));
}

// Uses the same index-to-count steps as ide64dlg_size_text, so what is stored matches the size
// shown; change both together.
void ide64dlg_store(const char *image, int autodetect, int cylinder_index, int head_index,
                    int sector_index)
{
    resource_set_value("IDE64Image", cut(image, ide64dlg_file_name_max).c_str());
    resource_set_value("IDE64AutodetectSize", autodetect);
    resource_set_value("IDE64Cylinders", cylinder_index + 1);
    resource_set_value("IDE64Heads", head_index + 1);
    resource_set_value("IDE64Sectors", sector_index);
}

const char *const ethdlg_modes[ethdlg_mode_items] = {"Disabled", "TFE", "RR Net"};

// as_rr wins even when active is 0. The pairs that ethdlg_store writes, 0/0, 1/0 and 1/1, read
// back as modes 0, 1 and 2.
int ethdlg_mode_from_keys(int active, int as_rr)
{
    if (as_rr != 0) {
        return 2;
    }
    return active != 0 ? 1 : 0;
}

// disabled overrides the mode, so the interface controls are off even if a mode is chosen.
ethdlg_state ethdlg_rule(int disabled, int mode)
{
    if (disabled != 0) {
        return {false, false};
    }
    return {true, mode > 0};
}

// Mode 2 sets both flags, as RR Net is stored as a variant of the active cartridge. The interface
// name is stored in mode 0 too, so it outlasts switching ethernet off.
void ethdlg_store(int mode, const char *interface_name)
{
    resource_set_value("ETHERNET_ACTIVE", mode > 0 ? 1 : 0);
    resource_set_value("ETHERNET_AS_RR", mode == 2 ? 1 : 0);
    resource_set_value("ETHERNET_INTERFACE", cut(interface_name, ethdlg_interface_max).c_str());
}

const char *const ethdlg_unavailable_title = "TFE/RR-Net support";
const char *const ethdlg_unavailable_text =
    "TFE/RR-Net support is not available on your system,\n"
    "there is some important part missing.\n\n"
    "The note on packet capture in TAVO's README (\"What TAVO does not do\")\n"
    "names the possible reasons and how to make ethernet work.";
