// The device settings dialogs' window-system independent part: the lists
// with the values they stand for, which controls are enabled, the clamps and
// the keys each dialog stores, in order, when it stores them. The Windows
// dialogs (win32/devicedlg.cpp) fill their controls from these and hand the
// controls' states back; the tests run them directly.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A drop list whose entries stand for numbers. A key value equal to none of
// them selects the fallback index (-1: no selection).
struct devicedlg_list {
    const char *const *items;
    const int *values;
    int count;
    int fallback;
};
int devicedlg_list_index(const devicedlg_list &list, int value);
// The value of an entry; false for an index outside the list.
bool devicedlg_list_value(const devicedlg_list &list, int index, int *value);

// Sound dialog.
extern const devicedlg_list sounddlg_rates;
extern const devicedlg_list sounddlg_buffers;
extern const devicedlg_list sounddlg_oversampling;
extern const devicedlg_list sounddlg_sync;
// "SoundDeviceName" names waveOut ("wmm" in any case) rather than DirectSound.
bool sounddlg_uses_wmm(const char *device_name);
// OK: "SoundSampleRate", "SoundBufferSize", "SoundOversample" and
// "SoundSpeedAdjustment" from the lists' selections, in this order.
void sounddlg_store(int rate_index, int buffer_index, int oversample_index, int sync_index);

// SID sheet.
extern const devicedlg_list siddlg_engines;
extern const devicedlg_list siddlg_quarn_sampling;
// The second SID's addresses: $D420 to $D4E0, then the $D5, $D6, $D7, $DE
// and $DF pages at every 32 bytes.
constexpr int siddlg_address_count = 47;
int siddlg_address(int index);
// "$D420" and the like.
std::string siddlg_address_text(int index);
// -1 for an address not in the list.
int siddlg_address_index(int address);
// Leaving the General page: "SidFilters" and "SidStereo" from their boxes,
// then "SidStereoAddressStart" when an address is selected.
void siddlg_store_general(int filters, int stereo, int address_index);
// The Quarn page's controls work only with the Quarn engine.
bool siddlg_quarn_enabled(int engine);
// Leaving the Quarn page: the sampling index, then the decimal value of the
// passband text's first three characters.
void siddlg_store_quarn(int sampling_index, const char *passband_text);
// The HardSID lists work with the HardSID engine and a device; the right one
// also needs the second SID.
bool siddlg_hardsid_main_enabled(int engine, int device_count);
bool siddlg_hardsid_right_enabled(int engine, int device_count, int stereo);
// Leaving the HardSID page: each key from its list, only when the list has a
// selection (an empty list leaves the stored device alone).
void siddlg_store_hardsid(int main_index, int right_index);

// Joystick dialog. The device list's first four entries; host joysticks
// follow from hostjoy_device_first_controller on.
constexpr int joydlg_fixed_devices = 4;
extern const char *const joydlg_device_items[joydlg_fixed_devices];
extern const char *const joydlg_axis_first_item;
extern const char *const joydlg_button_first_item;
// The axis and button lists work for a host joystick; the speed edit only
// while its axis list is at "numeric (see above)".
bool joydlg_lists_enabled(int device);
bool joydlg_speed_enabled(int device, int axis_index);
// The speed edit's text once it loses the focus: 1 to 32, 1 for no number.
int joydlg_clamp_speed_text(const char *text);
// OK: the two devices, then port 1's speed, axis and button, then port 2's.
struct joydlg_port {
    int device;
    int speed;
    int axis;
    int button;
};
void joydlg_store(const joydlg_port &port1, const joydlg_port &port2);

// Key-set dialog: the directions in key order (NorthWest, North, NorthEast,
// East, SouthEast, South, SouthWest, West, Fire).
constexpr int keysetdlg_keys = 9;
extern const char *const keysetdlg_directions[keysetdlg_keys];
// "KeySet1North" and the like; set 0 is A, 1 is B.
std::string keysetdlg_key_name(int set, int direction);
// "Press key for North" and the like.
std::string keysetdlg_prompt_title(int direction);
// The code a key message's data stands for at the prompt: the host key code,
// 0 (no key) for Escape.
int keysetdlg_code_from_key_data(unsigned int key_data);
// Reads the set's nine keys (0 for a key that cannot be read).
void keysetdlg_load(int set, int *codes);
// OK: the set's nine keys in key order.
void keysetdlg_store(int set, const int *codes);

// RAM dialog: both length lists share their entries.
extern const devicedlg_list ramdlg_start_values;
extern const devicedlg_list ramdlg_lengths;
// The preview text with CR LF line ends, as a multi-line edit shows it.
std::string ramdlg_preview_crlf(const char *preview);

// Datasette dialog.
extern const devicedlg_list datasettedlg_tunings;
extern const devicedlg_list datasettedlg_zero_gaps;
// OK: "DatasetteResetWithCPU", "DatasetteSpeedTuning", "DatasetteZeroGapDelay".
void datasettedlg_store(int reset_with_cpu, int tuning_index, int zero_gap_index);

// Custom speed: the percentage in the text, false unless it is a number
// from 1 to 999999.
bool speeddlg_parse(const char *text, int *speed);

// REU dialog.
extern const devicedlg_list reudlg_sizes;
// OK: "REU", "REUsize", "REUfilename" (at most 259 characters).
constexpr size_t reudlg_file_name_max = 259;
void reudlg_store(int enabled, int size_index, const char *file_name);

// IDE64 dialog: list indexes to geometry and back.
constexpr int ide64dlg_cylinder_items = 1024;
constexpr int ide64dlg_head_items = 16;
constexpr int ide64dlg_sector_items = 64;
// "Total size: %iKB" of the geometry the list indexes select.
std::string ide64dlg_size_text(int cylinder_index, int head_index, int sector_index);
constexpr size_t ide64dlg_file_name_max = 259;
// OK: "IDE64Image", "IDE64AutodetectSize", "IDE64Cylinders", "IDE64Heads",
// "IDE64Sectors".
void ide64dlg_store(const char *image, int autodetect, int cylinder_index, int head_index,
                    int sector_index);

// Ethernet dialog.
constexpr int ethdlg_mode_items = 3;
extern const char *const ethdlg_modes[ethdlg_mode_items];
// 2 (RR Net) with "ETHERNET_AS_RR", else 1 (TFE) with "ETHERNET_ACTIVE", else 0.
int ethdlg_mode_from_keys(int active, int as_rr);
// Which controls work: the mode list and OK without "ETHERNET_DISABLED",
// the interface controls besides only while a mode other than Disabled is
// chosen.
struct ethdlg_state {
    bool mode_enabled;
    bool interface_enabled;
};
ethdlg_state ethdlg_rule(int disabled, int mode);
constexpr size_t ethdlg_interface_max = 254;
// OK: "ETHERNET_ACTIVE", "ETHERNET_AS_RR", "ETHERNET_INTERFACE" (at most 254
// characters).
void ethdlg_store(int mode, const char *interface_name);
// The box shown when the cartridge's network back end is missing.
extern const char *const ethdlg_unavailable_title;
extern const char *const ethdlg_unavailable_text;
