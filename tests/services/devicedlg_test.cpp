/*
 * Tests the logic behind the device settings dialogs by calling it directly: mapping key values to
 * list entries, enabling controls, parsing typed text and storing results. Pure rules run as plain
 * tests, while the store functions run under a fixture that registers resources. The setters of
 * those resources write the value and append "key=value" to a shared log, so a test can check what
 * was stored, in which order, and what was left alone. The fixture has to empty that log after
 * applying the defaults, and tests that store more than once empty it between steps.
 */
#include "services/devicedlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lib.h"
#include "core/resources.h"
#include "core/util.h"

namespace {

// Every key the dialogs store, recorded in the order of the stores.
constexpr const char *int_keys[] = {
    "SoundSampleRate",
    "SoundBufferSize",
    "SoundOversample",
    "SoundSpeedAdjustment",
    "SidFilters",
    "SidStereo",
    "SidStereoAddressStart",
    "SidQuarnSampling",
    "SidQuarnPassband",
    "SidHardSIDMain",
    "SidHardSIDRight",
    "JoyDevice1",
    "JoyDevice2",
    "JoyAutofire1Speed",
    "JoyAutofire1Axis",
    "JoyAutofire1Button",
    "JoyAutofire2Speed",
    "JoyAutofire2Axis",
    "JoyAutofire2Button",
    "KeySet2NorthWest",
    "KeySet2North",
    "KeySet2NorthEast",
    "KeySet2East",
    "KeySet2SouthEast",
    "KeySet2South",
    "KeySet2SouthWest",
    "KeySet2West",
    "KeySet2Fire",
    "DatasetteResetWithCPU",
    "DatasetteSpeedTuning",
    "DatasetteZeroGapDelay",
    "REU",
    "REUsize",
    "IDE64AutodetectSize",
    "IDE64Cylinders",
    "IDE64Heads",
    "IDE64Sectors",
    "ETHERNET_ACTIVE",
    "ETHERNET_AS_RR",
};
// Derived from the array, so the value slots and the resource table grow along with the key list.
constexpr int int_key_count = sizeof int_keys / sizeof int_keys[0];
constexpr const char *string_keys[] = {"REUfilename", "IDE64Image", "ETHERNET_INTERFACE"};
constexpr int string_key_count = sizeof string_keys / sizeof string_keys[0];

int int_values[int_key_count];
// Globals, because the registered resources keep pointers to these slots. They outlive the fixture
// object, so TearDown has to clear them.
char *string_values[string_key_count];
std::vector<std::string> stores;

// Setter for the integer keys. The index given at registration selects both the slot and the key
// name for the log. It returns 0 for whatever value it gets, so the tests see exactly what a
// dialog passed on.
int store_int(int value, int index)
{
    int_values[index] = value;
    stores.push_back(str_format("%s=%d", int_keys[index], value));
    return 0;
}

// Setter for the text keys: the slot gets its own copy, and the log records the text as it was
// handed in, which makes cut names visible.
int store_string(const char *value, int index)
{
    str_assign_copy(&string_values[index], value);
    stores.push_back(str_format("%s=%s", string_keys[index], value));
    return 0;
}

class DeviceDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry has to exist before the table is registered, and the table before its
        // defaults are applied. ASSERT ends SetUp at the first failing step.
        ASSERT_EQ(resource_init_registry("C64"), 0);
        int row = 0;
        for (int i = 0; i < int_key_count; ++i) {
            // Distinct starting values show which keys a store left alone.
            table[row++] = resource_int(int_keys[i], 1000 + i, &int_values[i], store_int, i);
        }
        for (int i = 0; i < string_key_count; ++i) {
            table[row++] =
                resource_string(string_keys[i], "old", &string_values[i], store_string, i);
        }
        // The end marker takes the extra element that the table's size reserves.
        table[row] = RESOURCE_END;
        ASSERT_EQ(resource_register_table(table), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // Drops whatever applying the defaults logged, so that a test compares only its own
        // stores.
        stores.clear();
    }
    void TearDown() override
    {
        // The registry goes first because its entries point at the string slots cleared next.
        resource_free_registry();
        for (char *&value : string_values) {
            str_assign_copy(&value, nullptr);
        }
    }
    // Starts from -1, which cannot be confused with the starting values from 1000 upwards.
    static int get(const char *name)
    {
        int value = -1;
        resource_get_value(name, &value);
        return value;
    }
    // A member rather than a local of SetUp, so it stays alive until after TearDown has freed the
    // registry.
    resource_declaration table[int_key_count + string_key_count + 1];
};

// Pairs a stored key value with the list text it should select.
struct mapping_case {
    const char *what;
    const devicedlg_list *list;
    int key_value;
    const char *shown;  // "" for no selection
};

TEST(DeviceDialogLists, KeyValuesSelectTheirEntryOrTheListsFallback)
{
    // What happens to an unlisted value depends on the list. Rate 32000 falls back to 44100 Hz and
    // a 400 msec buffer to 350 msec, but RAM start 128 selects nothing. For oversampling and tape
    // tuning the key value is itself the index, so 2 shows "4x".
    const mapping_case cases[] = {
        {"an unlisted rate", &sounddlg_rates, 32000, "44100 Hz"},
        {"a listed rate", &sounddlg_rates, 11025, "11025 Hz"},
        {"a listed buffer", &sounddlg_buffers, 200, "200 msec"},
        {"a buffer between steps", &sounddlg_buffers, 400, "350 msec"},
        {"the smallest buffer", &sounddlg_buffers, 100, "100 msec"},
        {"oversampling as index", &sounddlg_oversampling, 2, "4x"},
        {"oversampling beyond the list", &sounddlg_oversampling, 7, ""},
        {"exact synchronisation", &sounddlg_sync, 2, "Exact"},
        {"an unknown synchronisation", &sounddlg_sync, 7, "Flexible"},
        {"a negative synchronisation", &sounddlg_sync, -1, "Flexible"},
        {"the Quarn engine", &siddlg_engines, 1, "Quarn"},
        {"the last sampling method", &siddlg_quarn_sampling, 3, "fast resampling"},
        {"RAM start 255", &ramdlg_start_values, 255, "255"},
        {"RAM start 128", &ramdlg_start_values, 128, ""},
        {"RAM length 0", &ramdlg_lengths, 0, "0"},
        {"RAM length 1024", &ramdlg_lengths, 1024, "1024"},
        {"RAM length 3", &ramdlg_lengths, 3, ""},
        {"tape tuning as index", &datasettedlg_tunings, 7, "7"},
        {"an unlisted zero gap", &datasettedlg_zero_gaps, 3000, "20000"},
        {"a listed zero gap", &datasettedlg_zero_gaps, 100000, "100000"},
        {"an unlisted REU size", &reudlg_sizes, 300, "128 kB"},
        {"the largest REU", &reudlg_sizes, 16384, "16384 kB"},
    };
    for (const mapping_case &c : cases) {
        const int index = devicedlg_list_index(*c.list, c.key_value);
        // The index is negative when nothing is selected, so it must be tested before it is used
        // on items.
        const std::string shown = index >= 0 ? c.list->items[index] : "";
        EXPECT_EQ(shown, c.shown) << c.what;
        if (index >= 0) {
            // Going from index to value and back must reach the same entry. For a fallback this
            // differs from the starting key: 32000 selects an entry whose value is 44100.
            int value = -1;
            ASSERT_TRUE(devicedlg_list_value(*c.list, index, &value)) << c.what;
            EXPECT_EQ(devicedlg_list_index(*c.list, value), index) << c.what;
        }
    }
    // Index 4 is already out of range for the rates. A refused index leaves the output alone, so
    // the 5 survives both calls.
    int value = 5;
    EXPECT_FALSE(devicedlg_list_value(sounddlg_rates, -1, &value));
    EXPECT_FALSE(devicedlg_list_value(sounddlg_rates, 4, &value));
    EXPECT_EQ(value, 5);
}

TEST(DeviceDialogLists, TheDriverIsWaveOutOnlyForWmmInAnyCase)
{
    // The whole name has to match without regard to case: "wmmx" fails although it begins with the
    // right letters, and null counts as no match.
    EXPECT_TRUE(sounddlg_uses_wmm("wmm"));
    EXPECT_TRUE(sounddlg_uses_wmm("WMM"));
    EXPECT_TRUE(sounddlg_uses_wmm("wMm"));
    EXPECT_FALSE(sounddlg_uses_wmm("dx"));
    EXPECT_FALSE(sounddlg_uses_wmm(""));
    EXPECT_FALSE(sounddlg_uses_wmm("wmmx"));
    EXPECT_FALSE(sounddlg_uses_wmm(nullptr));
}

TEST(DeviceDialogLists, TheStereoAddressesRunFromD420ToDFE0WithoutTheFirstSid)
{
    std::vector<std::string> texts;
    for (int i = 0; i < siddlg_address_count; ++i) {
        texts.push_back(siddlg_address_text(i));
    }
    // Addresses advance by $20 in three runs: $D420 to $D4E0 gives 7 entries, $D500 to $D7E0 gives
    // 24 and $DE00 to $DFE0 gives 16, 47 in total. This is why index 7 starts $D500 and index 31
    // starts $DE00.
    ASSERT_EQ(texts.size(), 47u);
    EXPECT_EQ(texts.front(), "$D420");
    EXPECT_EQ(texts[6], "$D4E0");
    EXPECT_EQ(texts[7], "$D500");
    EXPECT_EQ(texts[30], "$D7E0");
    EXPECT_EQ(texts[31], "$DE00");
    EXPECT_EQ(texts[39], "$DF00");
    EXPECT_EQ(texts.back(), "$DFE0");
    for (int i = 0; i < siddlg_address_count; ++i) {
        EXPECT_EQ(siddlg_address_index(siddlg_address(i)), i) << texts[i];
    }
    // Three ways to miss the list: the excluded first address, one between two steps, and one in
    // the gap before $DE00. Each gives -1, the same value that siddlg_address returns for a bad
    // index.
    EXPECT_EQ(siddlg_address_index(0xD400), -1);
    EXPECT_EQ(siddlg_address_index(0xD430), -1);
    EXPECT_EQ(siddlg_address_index(0xD800), -1);
    EXPECT_EQ(siddlg_address(-1), -1);
    EXPECT_EQ(siddlg_address(47), -1);
}

TEST(DeviceDialogRules, TheQuarnAndHardSidControlsFollowTheEngine)
{
    for (int engine = 0; engine < 4; ++engine) {
        EXPECT_EQ(siddlg_quarn_enabled(engine), engine == 1) << engine;
    }
    // With engine 3, a count of 0 disables both controls and a count of 2 enables the main one;
    // the right one needs stereo as well. With engines 1 and 2 the count makes no difference.
    struct {
        int engine, count, stereo;
        bool main, right;
    } const cases[] = {
        {3, 0, 1, false, false}, {3, 2, 0, true, false},  {3, 2, 1, true, true},
        {1, 2, 1, false, false}, {2, 1, 1, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(siddlg_hardsid_main_enabled(c.engine, c.count), c.main)
            << c.engine << " " << c.count;
        EXPECT_EQ(siddlg_hardsid_right_enabled(c.engine, c.count, c.stereo), c.right)
            << c.engine << " " << c.count << " " << c.stereo;
    }
}

TEST(DeviceDialogRules, JoystickListsWorkOnlyForHostJoysticksAndSpeedOnlyWhenNumeric)
{
    // Devices 0 to 3 keep the lists and the speed disabled. From 4 on the lists work, and the
    // speed also needs 0 as its second argument.
    for (int device = 0; device < 4; ++device) {
        EXPECT_FALSE(joydlg_lists_enabled(device)) << device;
        EXPECT_FALSE(joydlg_speed_enabled(device, 0)) << device;
    }
    EXPECT_TRUE(joydlg_lists_enabled(4));
    EXPECT_TRUE(joydlg_speed_enabled(4, 0));
    EXPECT_FALSE(joydlg_speed_enabled(4, 1));
    EXPECT_TRUE(joydlg_speed_enabled(5, 0));
}

TEST(DeviceDialogRules, TheAutofireSpeedIsClampedToOneToThirtyTwo)
{
    // Text without a number counts as the lower limit. The twenty-digit entry must end at 32, so a
    // number too large for an int may not wrap to a small or negative one.
    const struct {
        const char *text;
        int speed;
    } cases[] = {
        {"0", 1}, {"40", 32}, {"32", 32},
        {"1", 1}, {"16", 16}, {"-5", 1},
        {"", 1},  {"x", 1},   {"99999999999999999999", 32},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(joydlg_clamp_speed_text(c.text), c.speed) << c.text;
    }
    EXPECT_EQ(joydlg_clamp_speed_text(nullptr), 1);
}

TEST(DeviceDialogRules, ThePromptTakesTheKeysCodeAndEscapeClearsIt)
{
    // Scan codes sit in bits 16-23, the extended flag in bit 24.
    constexpr unsigned int extended = 1u << 24;
    // The extended flag is what tells two keys with the same scan code apart: 0x48 alone stays 72,
    // but with bit 24 set it becomes 90. Escape has scan code 1 and yields 0, the value for no
    // key.
    EXPECT_EQ(keysetdlg_code_from_key_data(0x11u << 16), 0x11);             // W
    EXPECT_EQ(keysetdlg_code_from_key_data(0x48u << 16), 0x48);             // Numpad 8
    EXPECT_EQ(keysetdlg_code_from_key_data((0x48u << 16) | extended), 90);  // Up
    EXPECT_EQ(keysetdlg_code_from_key_data(0x01u << 16), 0);                // Escape
    EXPECT_EQ(keysetdlg_prompt_title(0), "Press key for NorthWest");
    EXPECT_EQ(keysetdlg_prompt_title(8), "Press key for Fire");
    // Both arguments count from zero while the set number in the name counts from one, so set 1
    // with key 7 is "KeySet2West".
    EXPECT_EQ(keysetdlg_key_name(0, 1), "KeySet1North");
    EXPECT_EQ(keysetdlg_key_name(1, 7), "KeySet2West");
}

TEST(DeviceDialogRules, CustomSpeedTakesOnlyWholeNumbersFromOneTo999999)
{
    // Values out of range are refused here, not clamped as the autofire speed is. A trailing space
    // is accepted, but other trailing text such as "%" is not.
    const struct {
        const char *text;
        bool taken;
        int speed;
    } cases[] = {
        {"75", true, 75},
        {"1", true, 1},
        {"999999", true, 999999},
        {"50 ", true, 50},
        {"0", false, 0},
        {"1000000", false, 0},
        {"-20", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"75%", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto &c : cases) {
        // A refused text must leave the output untouched, so -1 has to survive. The speed of 0 in
        // the refused rows is a filler that is not compared.
        int speed = -1;
        EXPECT_EQ(speeddlg_parse(c.text, &speed), c.taken) << c.text;
        EXPECT_EQ(speed, c.taken ? c.speed : -1) << c.text;
    }
    int speed = -1;
    EXPECT_FALSE(speeddlg_parse(nullptr, &speed));
}

TEST(DeviceDialogRules, TheIdeSizeCountsHalfKilobyteBlocks)
{
    // Cylinder and head are highest numbers counted from zero, while the sector argument is a
    // count: 1024 * 16 * 63 = 1032192 blocks, half of which is 516096 KB. The division drops the
    // remainder, so a single block shows as 0KB.
    EXPECT_EQ(ide64dlg_size_text(1023, 15, 63), "Total size: 516096KB");
    EXPECT_EQ(ide64dlg_size_text(1023, 15, 0), "Total size: 0KB");
    EXPECT_EQ(ide64dlg_size_text(0, 0, 1), "Total size: 0KB");
    EXPECT_EQ(ide64dlg_size_text(255, 3, 16), "Total size: 8192KB");
}

TEST(DeviceDialogRules, EthernetModesAndTheirControls)
{
    // The second key decides first: whenever it is set the mode is 2, even if the first key is 0.
    EXPECT_EQ(ethdlg_mode_from_keys(0, 0), 0);
    EXPECT_EQ(ethdlg_mode_from_keys(1, 0), 1);
    EXPECT_EQ(ethdlg_mode_from_keys(1, 1), 2);
    EXPECT_EQ(ethdlg_mode_from_keys(0, 1), 2);
    // The interface needs both an enabled dialog and a mode other than 0, whereas the mode list
    // depends on the disabled flag alone.
    const struct {
        int disabled, mode;
        bool mode_enabled, interface_enabled;
    } cases[] = {
        {0, 0, true, false},  {0, 1, true, true},   {0, 2, true, true},
        {1, 0, false, false}, {1, 2, false, false},
    };
    for (const auto &c : cases) {
        const ethdlg_state state = ethdlg_rule(c.disabled, c.mode);
        EXPECT_EQ(state.mode_enabled, c.mode_enabled) << c.disabled << " " << c.mode;
        EXPECT_EQ(state.interface_enabled, c.interface_enabled) << c.disabled << " " << c.mode;
    }
    // rfind with position 0 can match only at the start, so this checks the opening of the message
    // and leaves its remainder free.
    EXPECT_EQ(std::string(ethdlg_unavailable_text)
                  .rfind("TFE/RR-Net support is not available on your system,\n"
                         "there is some important part missing.",
                         0),
              0u);
}

TEST(DeviceDialogRules, ThePreviewEndsItsLinesWithCrLf)
{
    // Line feeds gain a carriage return in front of them, and a null preview is treated like an
    // empty one.
    EXPECT_EQ(ramdlg_preview_crlf("0000: 00\n0040: ff\n"), "0000: 00\r\n0040: ff\r\n");
    EXPECT_EQ(ramdlg_preview_crlf(""), "");
    EXPECT_EQ(ramdlg_preview_crlf(nullptr), "");
}

TEST_F(DeviceDialogs, SoundOkStoresTheFourListsInOrder)
{
    // 32000 is not in the list, so the index is that of the fallback and OK stores 44100 in place
    // of the old rate. The buffer index 2 becomes 200, while the oversampling index is stored as
    // it is.
    sounddlg_store(devicedlg_list_index(sounddlg_rates, 32000), 2, 1, 0);
    EXPECT_EQ(stores, (std::vector<std::string>{"SoundSampleRate=44100", "SoundBufferSize=200",
                                                "SoundOversample=1", "SoundSpeedAdjustment=0"}));
}

TEST_F(DeviceDialogs, LeavingTheGeneralPageStoresAnAddressOnlyWhenOneIsSelected)
{
    // $D400 is not in the list, so the index is -1 and the address key is skipped. It keeps 1006,
    // its starting value as entry 6 of int_keys.
    siddlg_store_general(1, 0, siddlg_address_index(0xD400));
    EXPECT_EQ(stores, (std::vector<std::string>{"SidFilters=1", "SidStereo=0"}));
    EXPECT_EQ(get("SidStereoAddressStart"), 1006);
    stores.clear();
    // $DE20 is listed and is stored as a plain number, 56864 in decimal.
    siddlg_store_general(0, 1, siddlg_address_index(0xDE20));
    EXPECT_EQ(stores, (std::vector<std::string>{"SidFilters=0", "SidStereo=1",
                                                "SidStereoAddressStart=56864"}));
}

TEST_F(DeviceDialogs, LeavingTheQuarnPageHandsTheFirstThreeCharactersToTheSetter)
{
    siddlg_store_quarn(2, "123");
    EXPECT_EQ(stores, (std::vector<std::string>{"SidQuarnSampling=2", "SidQuarnPassband=123"}));
    stores.clear();
    // The cut happens before the number is read, so "45678" is stored as 456. The test's setter
    // applies no range of its own.
    siddlg_store_quarn(0, "45678");
    EXPECT_EQ(stores, (std::vector<std::string>{"SidQuarnSampling=0", "SidQuarnPassband=456"}));
}

TEST_F(DeviceDialogs, EmptyHardSidListsKeepTheStoredDevices)
{
    // Gives both keys plausible device numbers first. These calls go through the logging setter
    // too, so the log is emptied before the step under test.
    resource_set_value("SidHardSIDMain", 0);
    resource_set_value("SidHardSIDRight", 1);
    stores.clear();
    // An index of -1 means that nothing is selected, and the key must then not be written at all.
    siddlg_store_hardsid(-1, -1);
    EXPECT_TRUE(stores.empty());
    EXPECT_EQ(get("SidHardSIDMain"), 0);
    EXPECT_EQ(get("SidHardSIDRight"), 1);
    siddlg_store_hardsid(1, 0);
    EXPECT_EQ(stores, (std::vector<std::string>{"SidHardSIDMain=1", "SidHardSIDRight=0"}));
}

TEST_F(DeviceDialogs, JoystickOkStoresEightKeysInOrderWithTheSpeedOfADisabledEdit)
{
    // Port 1 at an axis: its speed edit was disabled, its speed still counts.
    joydlg_store({4, 20, 1, 2}, {1, 5, 0, 0});
    // Both devices come first, then speed, axis and button of port 1, then those of port 2. The
    // arguments are grouped by port instead: device, speed, axis, button.
    EXPECT_EQ(stores, (std::vector<std::string>{"JoyDevice1=4", "JoyDevice2=1",
                                                "JoyAutofire1Speed=20", "JoyAutofire1Axis=1",
                                                "JoyAutofire1Button=2", "JoyAutofire2Speed=5",
                                                "JoyAutofire2Axis=0", "JoyAutofire2Button=0"}));
}

TEST_F(DeviceDialogs, KeySetsLoadAndStoreTheirNineKeysInDirectionOrder)
{
    int codes[keysetdlg_keys];
    keysetdlg_load(1, codes);
    // NorthWest is entry 19 of int_keys and Fire is entry 27, so their starting values are 1019
    // and 1027. Inserting a key ahead of them shifts these numbers.
    EXPECT_EQ(codes[0], 1000 + 19);
    EXPECT_EQ(codes[8], 1000 + 27);
    // Set A has no keys in this registry: they read as no key.
    int set_a[keysetdlg_keys];
    keysetdlg_load(0, set_a);
    for (int code : set_a) {
        EXPECT_EQ(code, 0);
    }
    // The codes run clockwise from NorthWest to West, with Fire last. A code of 0 is stored like
    // the others and not skipped, which is how a key gets cleared.
    const int chosen[keysetdlg_keys] = {71, 72, 73, 77, 81, 80, 79, 75, 0};
    keysetdlg_store(1, chosen);
    EXPECT_EQ(stores, (std::vector<std::string>{
                          "KeySet2NorthWest=71", "KeySet2North=72", "KeySet2NorthEast=73",
                          "KeySet2East=77", "KeySet2SouthEast=81", "KeySet2South=80",
                          "KeySet2SouthWest=79", "KeySet2West=75", "KeySet2Fire=0"}));
}

TEST_F(DeviceDialogs, DatasetteOkStoresTheFallbackZeroGap)
{
    // Pressing OK with an unlisted gap of 3000 replaces it by the fallback 20000, even if the user
    // did not touch the list.
    datasettedlg_store(0, 3, devicedlg_list_index(datasettedlg_zero_gaps, 3000));
    EXPECT_EQ(stores, (std::vector<std::string>{"DatasetteResetWithCPU=0", "DatasetteSpeedTuning=3",
                                                "DatasetteZeroGapDelay=20000"}));
}

TEST_F(DeviceDialogs, ReuAndIdeOkCutLongFileNames)
{
    const std::string long_name(300, 'r');
    // The size arrives as a list index: entry 3 stands for 1024 kB. The name is cut from 300 to
    // 259 characters before it reaches the setter.
    reudlg_store(1, 3, long_name.c_str());
    EXPECT_EQ(stores, (std::vector<std::string>{"REU=1", "REUsize=1024",
                                                "REUfilename=" + long_name.substr(0, 259)}));
    stores.clear();
    // Cylinders and heads arrive counted from zero and are stored one higher, 1024 and 16, while
    // the 63 sectors are stored unchanged. ide64dlg_size_text counts its arguments the same way.
    ide64dlg_store(long_name.c_str(), 0, 1023, 15, 63);
    EXPECT_EQ(stores, (std::vector<std::string>{"IDE64Image=" + long_name.substr(0, 259),
                                                "IDE64AutodetectSize=0", "IDE64Cylinders=1024",
                                                "IDE64Heads=16", "IDE64Sectors=63"}));
}

TEST_F(DeviceDialogs, EthernetOkStoresTheModeAsTwoKeysAndTheInterface)
{
    // Mode 2 sets both keys, so the dialog does not write the pair 0 and 1, although
    // ethdlg_mode_from_keys also reads that pair as mode 2.
    const struct {
        int mode;
        const char *active, *as_rr;
    } cases[] = {{0, "ETHERNET_ACTIVE=0", "ETHERNET_AS_RR=0"},
                 {1, "ETHERNET_ACTIVE=1", "ETHERNET_AS_RR=0"},
                 {2, "ETHERNET_ACTIVE=1", "ETHERNET_AS_RR=1"}};
    for (const auto &c : cases) {
        stores.clear();
        ethdlg_store(c.mode, "eth0");
        EXPECT_EQ(stores, (std::vector<std::string>{c.active, c.as_rr, "ETHERNET_INTERFACE=eth0"}));
    }
    stores.clear();
    // The interface name has a shorter limit than the file names, 254 characters instead of 259.
    // It is stored last, so back() finds it.
    const std::string long_name(300, 'e');
    ethdlg_store(1, long_name.c_str());
    EXPECT_EQ(stores.back(), "ETHERNET_INTERFACE=" + long_name.substr(0, 254));
}

}  // namespace
