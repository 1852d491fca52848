// The device settings dialogs on the real window system, driven from a
// thread timer that runs inside their modal loops as a user would: it picks
// list entries, ticks boxes, types, presses keys and buttons. The keys are
// the test's own, recording each store; the RAM keys are the machine's.
#include <gtest/gtest.h>

#include <windows.h>

#include <prsht.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "c64/raminit.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/util.h"
#include "services/platform.h"
#include "services/uidialogs.h"
#include "support/modal_user.h"
#include "support/scratch_files.h"
#include "support/standin_libraries.h"
#include "win32/devicedlg_res.h"

namespace {

// A box or radio button ticked as a click does it, with its notification.
void tick_box(HWND dialog, int control) { SendDlgItemMessageA(dialog, control, BM_CLICK, 0, 0); }

// CB_SETCURSEL from a program raises no CBN_SELCHANGE, so the notification is sent by hand;
// without it the dialog would show the new entry but never react to it. Both messages are sent,
// not posted, so the dialog's handler has finished when this returns.
void choose(HWND dialog, int control, int index)
{
    SendDlgItemMessageA(dialog, control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, control)));
}

// The selected entry's text, "" for none.
std::string chosen(HWND dialog, int control)
{
    const LRESULT index = SendDlgItemMessageA(dialog, control, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers CB_ERR, which is -1, when no entry is selected.
    if (index < 0) {
        return "";
    }
    // CB_GETLBTEXT takes no buffer length, so this size is the limit for an entry: 255 characters
    // and the terminator.
    char text[256] = "";
    SendDlgItemMessageA(dialog, control, CB_GETLBTEXT, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(text));
    return text;
}

int entries(HWND dialog, int control)
{
    return static_cast<int>(SendDlgItemMessageA(dialog, control, CB_GETCOUNT, 0, 0));
}

// EnumChildWindows hands its third argument through as data, here the address of the caller's
// string, which each static control's text is appended to.
BOOL CALLBACK collect_static(HWND window, LPARAM data)
{
    char kind[32] = "";
    GetClassNameA(window, kind, sizeof kind);
    if (std::string(kind) == "Static") {
        char text[1024] = "";
        GetWindowTextA(window, text, sizeof text);
        *reinterpret_cast<std::string *>(data) += text;
    }
    // Returning FALSE would end the enumeration at this control and lose the texts after it.
    return TRUE;
}

// The texts of a message box's static controls, one after the other.
std::string static_texts(HWND box)
{
    std::string texts;
    EnumChildWindows(box, collect_static, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool is_checked(HWND dialog, int control)
{
    // The indeterminate state of a three-state box counts as not checked, since only BST_CHECKED
    // compares equal.
    return IsDlgButtonChecked(dialog, control) == BST_CHECKED;
}

// This reads the control's own state: a control on a disabled parent still counts as enabled.
bool enabled(HWND dialog, int control) { return IsWindowEnabled(GetDlgItem(dialog, control)); }

// Every key the dialogs read or store besides the RAM keys.
constexpr const char *int_keys[] = {
    "SoundSampleRate",
    "SoundBufferSize",
    "SoundOversample",
    "SoundSpeedAdjustment",
    "SidEngine",
    "SidModel",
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
    "KeySet1NorthWest",
    "KeySet1North",
    "KeySet1NorthEast",
    "KeySet1East",
    "KeySet1SouthEast",
    "KeySet1South",
    "KeySet1SouthWest",
    "KeySet1West",
    "KeySet1Fire",
    "DatasetteResetWithCPU",
    "DatasetteSpeedTuning",
    "DatasetteZeroGapDelay",
    "Speed",
    "REU",
    "REUsize",
    "IDE64AutodetectSize",
    "IDE64Cylinders",
    "IDE64Heads",
    "IDE64Sectors",
    "ETHERNET_DISABLED",
    "ETHERNET_ACTIVE",
    "ETHERNET_AS_RR",
};
// A key's position in the list is its identity here: the same index finds its slot in int_values
// and reaches store_int as the callback's parameter.
constexpr int int_key_count = sizeof int_keys / sizeof int_keys[0];
constexpr const char *string_keys[] = {"SoundDeviceName", "REUfilename", "IDE64Image",
                                       "ETHERNET_INTERFACE"};
constexpr int string_key_count = sizeof string_keys / sizeof string_keys[0];

int int_values[int_key_count];
// Indexed like string_keys, separately from the integers. The slots start null as static storage,
// are written only through str_assign_copy, and are set back to null in TearDown.
char *string_values[string_key_count];
// One "key=value" entry for each accepted store, in the order made. Tests compare the whole
// vector, so an extra store, a missing one or a changed order fails them. A store of an unchanged
// value is logged too.
std::vector<std::string> stores;
// The SID engines the host can play: 2 and 3 need their cards.
bool hardware_engines = false;

// Store callback of all integer keys. A refusal returns before the value is written or logged, so
// it leaves neither a changed key nor an entry in stores.
int store_int(int value, int index)
{
    // With hardware_engines false, SidEngine accepts 0 and 1 but answers -1 for 3, which lets a
    // test see how the dialog takes a refused choice.
    if (std::string(int_keys[index]) == "SidEngine" && value >= 2 && !hardware_engines) {
        return -1;
    }
    int_values[index] = value;
    stores.push_back(str_format("%s=%d", int_keys[index], value));
    return 0;
}

// Store callback of the string keys; unlike store_int it refuses nothing.
int store_string(const char *value, int index)
{
    str_assign_copy(&string_values[index], value);
    stores.push_back(str_format("%s=%s", string_keys[index], value));
    return 0;
}

// Gives each test a freshly built registry whose keys write into the arrays above. The values and
// the log are file-level variables that outlive a fixture, so SetUp and TearDown have to reset
// them between tests.
class DeviceDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_WINDOWS();
        main_set_console_mode(0);
        // HardSidListsNeedTheEngineAndTheRightOneTheSecondSid sets this and leaves it set, so it
        // has to be reset before each test.
        hardware_engines = false;
        ASSERT_EQ(resource_init_registry("C64"), 0);
        // One running row fills the table with the integer keys, then the string keys, then the
        // end marker. The loop index, not the row, goes to the callbacks, so it starts from 0
        // again for the strings.
        int row = 0;
        for (int i = 0; i < int_key_count; ++i) {
            table[row++] = resource_int(int_keys[i], 0, &int_values[i], store_int, i);
        }
        for (int i = 0; i < string_key_count; ++i) {
            table[row++] = resource_string(string_keys[i], "", &string_values[i], store_string, i);
        }
        table[row] = RESOURCE_END;
        ASSERT_EQ(resource_register_table(table), 0);
        ASSERT_EQ(raminit_resources_init(), 0);
        // The defaults come after both registrations, the test's table and the RAM keys, so that
        // both groups are known by then.
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // A value other than the default 0 lets the SID tests tell a key that was kept from one
        // that was reset.
        resource_set_value("SidHardSIDRight", 1);
        // The joystick dialog limits speeds to 1 to 32, so the table's default of 0 would lie
        // outside what it accepts.
        resource_set_value("JoyAutofire1Speed", 16);
        resource_set_value("JoyAutofire2Speed", 16);
        // The defaults and the three values above went through the store callbacks as well; they
        // are dropped so that a test starts with an empty log.
        stores.clear();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, and the HardSID test
        // has already shut down by itself, so this call has to work with nothing loaded and when
        // repeated.
        hardsid_shutdown();
        // The registry was given the addresses of string_values, so it goes before the strings are
        // released.
        resource_free_registry();
        for (char *&value : string_values) {
            str_assign_copy(&value, nullptr);
        }
    }
    static int get(const char *name)
    {
        // A lookup that leaves the value alone shows up as -1, which no test here expects of a
        // key.
        int value = -1;
        resource_get_value(name, &value);
        return value;
    }
    static std::string get_text(const char *name)
    {
        const char *value = nullptr;
        resource_get_value(name, &value);
        return value != nullptr ? value : "<unset>";
    }
    // Room for 43 integer keys, 4 string keys and the end marker. As a member it lives until after
    // TearDown has freed the registry it was passed to.
    resource_declaration table[int_key_count + string_key_count + 1];
};

// None of the three numbers is in its list: 32000 falls back to 44100, 400 to 350 and 7 to the
// "Flexible" entry, stored as 0. Pressing OK without touching anything therefore changes the keys.
TEST_F(DeviceDialogs, SoundShowsUnlistedValuesAtTheirFallbacksAndStoresThemOnOk)
{
    resource_set_value("SoundSampleRate", 32000);
    resource_set_value("SoundBufferSize", 400);
    resource_set_value("SoundSpeedAdjustment", 7);
    // Written in capitals while the dialog itself stores "wmm", so the radio button must be found
    // without regard to case.
    resource_set_value("SoundDeviceName", "WMM");
    stores.clear();
    HWND dialog = nullptr;
    // The last lambda opens the modal dialog and the steps before it run while it is open, so one
    // of them has to close it. The steps capture by reference because the window handle is filled
    // in only once the dialog appears; a copy would still be null.
    run_as_user({wait_for("Configure Sound Device Settings", &dialog),
                 [&] {
                     EXPECT_EQ(chosen(dialog, IDC_SOUND_FREQUENCY), "44100 Hz");
                     EXPECT_EQ(chosen(dialog, IDC_SOUND_BUFFER), "350 msec");
                     EXPECT_EQ(chosen(dialog, IDC_SOUND_SYNCH), "Flexible");
                     EXPECT_TRUE(is_checked(dialog, IDC_SOUND_WMM));
                     click(dialog, IDOK);
                     return true;
                 }},
                [] { sounddlg_open(nullptr); });
    // SoundDeviceName is missing from the list on purpose: OK does not store the driver again.
    EXPECT_EQ(stores, (std::vector<std::string>{"SoundSampleRate=44100", "SoundBufferSize=350",
                                                "SoundOversample=0", "SoundSpeedAdjustment=0"}));
}

// The driver button stores as soon as it is ticked, and Cancel does not take that back. The
// frequency picked next waits for OK, so Cancel drops it and 22050 remains.
TEST_F(DeviceDialogs, SoundDriverChangesAtOnceAndStaysOnCancel)
{
    resource_set_value("SoundSampleRate", 22050);
    stores.clear();
    HWND dialog = nullptr;
    run_as_user({wait_for("Configure Sound Device Settings", &dialog),
                 [&] {
                     EXPECT_TRUE(is_checked(dialog, IDC_SOUND_DIRECTX));
                     tick_box(dialog, IDC_SOUND_WMM);
                     choose(dialog, IDC_SOUND_FREQUENCY, 0);
                     click(dialog, IDCANCEL);
                     return true;
                 }},
                [] { sounddlg_open(nullptr); });
    EXPECT_EQ(stores, (std::vector<std::string>{"SoundDeviceName=wmm"}));
    EXPECT_EQ(get("SoundSampleRate"), 22050);
}

// The sheet's page in front.
HWND current_page(HWND sheet)
{
    // Each page is a window of its own, so a handle fetched before show_page still means the
    // earlier page and must be fetched again.
    return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

// Pages count from 0; in the SID sheet 1 is the Quarn page and 2 the HardSID page. The message is
// sent, so the switch is done on return.
void show_page(HWND sheet, int index) { SendMessageA(sheet, PSM_SETCURSEL, index, 0); }

// An engine choice is tried at once, while the sheet is open. The stores expected ahead of
// SidEngine=1 therefore happen before OK, during the first visit to the pages, and the same four
// keys are written again after the change.
TEST_F(DeviceDialogs, TheQuarnPageFollowsTheEngineChosenOnTheGeneralPage)
{
    // 0xD400 matches none of the 47 listed addresses, so the list shows no selection. Such a list
    // must not write its key, which is why the address has to survive OK.
    resource_set_value("SidStereoAddressStart", 0xD400);
    resource_set_value("SidFilters", 1);
    stores.clear();
    HWND sheet = nullptr;
    HWND page = nullptr;
    run_as_user({wait_for("SID settings", &sheet),
                 [&] {
                     page = current_page(sheet);
                     EXPECT_EQ(entries(page, IDC_SID_STEREO_ADDRESS), 47);
                     EXPECT_EQ(chosen(page, IDC_SID_STEREO_ADDRESS), "");
                     EXPECT_FALSE(enabled(page, IDC_SID_STEREO_ADDRESS));
                     EXPECT_EQ(chosen(page, IDC_SID_ENGINE), "Fast SID");
                     // A HardSID engine without a card is refused.
                     choose(page, IDC_SID_ENGINE, 3);
                     EXPECT_EQ(chosen(page, IDC_SID_ENGINE), "Fast SID");
                     show_page(sheet, 1);
                     page = current_page(sheet);
                     // Engine 0 is still active because choice 3 was refused, so the Quarn
                     // controls stay locked. Only engine 1 unlocks them below.
                     EXPECT_FALSE(enabled(page, IDC_SID_QUARN_SAMPLING));
                     EXPECT_FALSE(enabled(page, IDC_SID_QUARN_PASSBAND));
                     show_page(sheet, 0);
                     choose(current_page(sheet), IDC_SID_ENGINE, 1);
                     show_page(sheet, 1);
                     page = current_page(sheet);
                     EXPECT_TRUE(enabled(page, IDC_SID_QUARN_SAMPLING));
                     EXPECT_TRUE(enabled(page, IDC_SID_QUARN_PASSBAND));
                     SetDlgItemTextA(page, IDC_SID_QUARN_PASSBAND, "123");
                     show_page(sheet, 2);
                     page = current_page(sheet);
                     // No HardSID library is installed in this test, so there are no devices to
                     // list. OK must then leave both device keys alone instead of storing an empty
                     // selection.
                     EXPECT_EQ(entries(page, IDC_SID_HARDSID_MAIN), 0);
                     EXPECT_EQ(entries(page, IDC_SID_HARDSID_RIGHT), 0);
                     EXPECT_FALSE(enabled(page, IDC_SID_HARDSID_MAIN));
                     EXPECT_FALSE(enabled(page, IDC_SID_HARDSID_RIGHT));
                     click(sheet, IDOK);
                     return true;
                 }},
                [] { siddlg_open(nullptr); });
    // No address stored, the passband as typed, the HardSID devices kept.
    EXPECT_EQ(stores, (std::vector<std::string>{"SidFilters=1", "SidStereo=0", "SidQuarnSampling=0",
                                                "SidQuarnPassband=0", "SidEngine=1", "SidFilters=1",
                                                "SidStereo=0", "SidQuarnSampling=0",
                                                "SidQuarnPassband=123"}));
    EXPECT_EQ(get("SidEngine"), 1);
    EXPECT_EQ(get("SidStereoAddressStart"), 0xD400);
    EXPECT_EQ(get("SidHardSIDMain"), 0);
    // The 1 comes from SetUp; a 0 or -1 here would mean that the empty list had been stored.
    EXPECT_EQ(get("SidHardSIDRight"), 1);
}

TEST_F(DeviceDialogs, HardSidListsNeedTheEngineAndTheRightOneTheSecondSid)
{
    ScratchDir dir;
    // Declared after the folder and so destroyed before it, as locals go in reverse order.
    StandinLibraries libraries{dir};
    libraries.install("hardsid", "HARDSID.DLL");
    // Without this store_int would refuse engine 3 and the HardSID lists would not be reached.
    hardware_engines = true;
    // The first pass has the second SID off, the second has it on. Only the right-hand list's
    // enabled state may differ between them.
    for (int stereo = 0; stereo < 2; ++stereo) {
        resource_set_value("SidEngine", 3);
        resource_set_value("SidStereo", stereo);
        stores.clear();
        HWND sheet = nullptr;
        run_as_user({wait_for("SID settings", &sheet),
                     [&] {
                         show_page(sheet, 2);
                         HWND page = current_page(sheet);
                         EXPECT_EQ(entries(page, IDC_SID_HARDSID_MAIN), 2);
                         EXPECT_EQ(chosen(page, IDC_SID_HARDSID_RIGHT), "1");
                         EXPECT_TRUE(enabled(page, IDC_SID_HARDSID_MAIN));
                         EXPECT_EQ(enabled(page, IDC_SID_HARDSID_RIGHT), stereo == 1) << stereo;
                         choose(page, IDC_SID_HARDSID_MAIN, 1);
                         click(sheet, IDOK);
                         return true;
                     }},
                    [] { siddlg_open(nullptr); });
        EXPECT_EQ(get("SidHardSIDMain"), 1);
        // The right device stays 1 in both passes, so OK must not lose it while its list is
        // locked.
        EXPECT_EQ(get("SidHardSIDRight"), 1);
    }
    // The library is freed before its folder goes.
    hardsid_shutdown();
}

// A device choice is stored at once, so it already reads 2 while the dialog is open. Cancel works
// by writing the old values back, and it does so for both devices, including the second one that
// was not touched.
TEST_F(DeviceDialogs, JoystickCancelRestoresTheDevicesChosenMeanwhile)
{
    HWND dialog = nullptr;
    run_as_user({wait_for("Joystick settings", &dialog),
                 [&] {
                     EXPECT_EQ(entries(dialog, IDC_JOY_DEVICE1), 4);
                     EXPECT_EQ(chosen(dialog, IDC_JOY_AXIS1), "numeric (see above)");
                     EXPECT_EQ(chosen(dialog, IDC_JOY_BUTTON1), "No button - Autofire disabled");
                     // With no autofire button chosen, the speed and axis have nothing to act on
                     // and are locked.
                     EXPECT_FALSE(enabled(dialog, IDC_JOY_SPEED1));
                     EXPECT_FALSE(enabled(dialog, IDC_JOY_AXIS1));
                     choose(dialog, IDC_JOY_DEVICE1, 2);
                     EXPECT_EQ(get("JoyDevice1"), 2);
                     click(dialog, IDCANCEL);
                     return true;
                 }},
                [] { joydlg_open(nullptr); });
    EXPECT_EQ(get("JoyDevice1"), 0);
    EXPECT_EQ(stores, (std::vector<std::string>{"JoyDevice1=2", "JoyDevice1=0", "JoyDevice2=0"}));
}

// Speeds are held to 1 to 32 when the field loses focus: "0" becomes "1" and "40" becomes "32".
// The corrected text is read before OK, so the clamping is seen apart from the storing.
TEST_F(DeviceDialogs, JoystickSpeedsAreClampedOnFocusLossAndOkStoresEightKeys)
{
    HWND dialog = nullptr;
    std::string low;
    std::string high;
    run_as_user({wait_for("Joystick settings", &dialog),
                 [&] {
                     choose(dialog, IDC_JOY_DEVICE1, 1);
                     for (auto [control, text, shown] : {std::tuple{IDC_JOY_SPEED1, "0", &low},
                                                         std::tuple{IDC_JOY_SPEED2, "40", &high}}) {
                         // Setting the text moves no focus, so the EN_KILLFOCUS that starts the
                         // clamping is sent by hand.
                         SetDlgItemTextA(dialog, control, text);
                         SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(control, EN_KILLFOCUS),
                                      reinterpret_cast<LPARAM>(GetDlgItem(dialog, control)));
                         *shown = item_text(dialog, control);
                     }
                     // Choosing the device has already logged JoyDevice1=1; clearing here leaves
                     // just the eight stores that OK makes.
                     stores.clear();
                     click(dialog, IDOK);
                     return true;
                 }},
                [] { joydlg_open(nullptr); });
    EXPECT_EQ(low, "1");
    EXPECT_EQ(high, "32");
    EXPECT_EQ(stores, (std::vector<std::string>{"JoyDevice1=1", "JoyDevice2=0",
                                                "JoyAutofire1Speed=1", "JoyAutofire1Axis=0",
                                                "JoyAutofire1Button=0", "JoyAutofire2Speed=32",
                                                "JoyAutofire2Axis=0", "JoyAutofire2Button=0"}));
}

// A key pressed at the open prompt, as the keyboard sends it.
user_step press_at_prompt(const char *title, unsigned int scan, bool extended)
{
    // The scan code and flag are captured by value, since the step runs after this function has
    // returned.
    return once_shown(title, [scan, extended](HWND prompt) {
        // Built as WM_KEYDOWN's lParam: repeat count 1 in the low word, scan code from bit 16,
        // extended flag in bit 24. Scan 0x11 gives 0x00110001, and 0x48 extended gives 0x01480001.
        const LPARAM data = static_cast<LPARAM>(1u | scan << 16 | (extended ? 1u << 24 : 0u));
        // The virtual key is 'W' for every press, so different results can only come from the scan
        // code and the extended flag. Posting puts the key in the queue for the prompt's own loop.
        PostMessageA(prompt, WM_KEYDOWN, 'W', data);
    });
}

// Each button opens a prompt on top of the key set dialog, which itself lies on the joystick
// dialog, so three modal loops are nested. The steps alternate between waiting for a prompt to
// show and waiting for it to close before the next button is pressed.
TEST_F(DeviceDialogs, KeySetPromptsTakeKeysEscapeClearsAndOkStoresTheNine)
{
    // Codes other than 0 make the two outcomes visible: Escape must turn 30 into 0, and the prompt
    // closed without a key must keep 57.
    resource_set_value("KeySet1NorthWest", 30);
    resource_set_value("KeySet1Fire", 57);
    HWND joystick = nullptr;
    HWND keys = nullptr;
    std::string north_name;
    std::string north_west_name;
    run_as_user({wait_for("Joystick settings", &joystick),
                 [&] {
                     click(joystick, IDC_JOY_KEYSET_A);
                     return true;
                 },
                 wait_for("Configure Keyset A", &keys),
                 [&] {
                     click(keys, IDC_KEYSET_N);
                     return true;
                 },
                 press_at_prompt("Press key for North", 0x11, false),
                 once_closed("Press key for North",
                             [&] {
                                 north_name = item_text(keys, IDC_KEYSET_N_TEXT);
                                 click(keys, IDC_KEYSET_NW);
                             }),
                 press_at_prompt("Press key for NorthWest", 0x01, false),
                 once_closed("Press key for NorthWest",
                             [&] {
                                 north_west_name = item_text(keys, IDC_KEYSET_NW_TEXT);
                                 click(keys, IDC_KEYSET_E);
                             }),
                 press_at_prompt("Press key for East", 0x48, true),
                 once_closed("Press key for East",
                             [&] {
                                 // Closing a prompt without a key keeps the old code.
                                 click(keys, IDC_KEYSET_FIRE);
                             }),
                 once_shown("Press key for Fire",
                            [&](HWND prompt) { PostMessageA(prompt, WM_CLOSE, 0, 0); }),
                 once_closed("Press key for Fire",
                             [&] {
                                 stores.clear();
                                 click(keys, IDOK);
                             }),
                 once_closed("Configure Keyset A", [&] { click(joystick, IDCANCEL); })},
                [] { joydlg_open(nullptr); });
    EXPECT_EQ(north_name, "W");
    EXPECT_EQ(north_west_name, "None");
    // Cancelling the joystick dialog afterwards restores only its devices.
    ASSERT_GE(stores.size(), 9u);
    // Only the first nine entries belong to the key set; the joystick dialog's Cancel adds its
    // device stores behind them. Scan 0x11 is stored as 17, while 0x48 (72) with the extended flag
    // becomes 90, so extended keys get codes of their own.
    EXPECT_EQ(
        std::vector<std::string>(stores.begin(), stores.begin() + 9),
        (std::vector<std::string>{"KeySet1NorthWest=0", "KeySet1North=17", "KeySet1NorthEast=0",
                                  "KeySet1East=90", "KeySet1SouthEast=0", "KeySet1South=0",
                                  "KeySet1SouthWest=0", "KeySet1West=0", "KeySet1Fire=57"}));
}

// The prompt accepts a key for South before Cancel, so there is a pending change to lose. The key
// must still read its default 0, which shows that codes wait in the dialog until OK.
TEST_F(DeviceDialogs, KeySetCancelStoresNothing)
{
    HWND keys = nullptr;
    HWND joystick = nullptr;
    run_as_user({wait_for("Joystick settings", &joystick),
                 [&] {
                     click(joystick, IDC_JOY_KEYSET_A);
                     return true;
                 },
                 wait_for("Configure Keyset A", &keys),
                 [&] {
                     click(keys, IDC_KEYSET_S);
                     return true;
                 },
                 press_at_prompt("Press key for South", 0x1F, false),
                 once_closed("Press key for South", [&] { click(keys, IDCANCEL); }),
                 once_closed("Configure Keyset A",
                             [&] {
                                 stores.clear();
                                 click(joystick, IDCANCEL);
                             })},
                [] { joydlg_open(nullptr); });
    EXPECT_EQ(get("KeySet1South"), 0);
}

// The lists store at once, so the keys and the preview change while the dialog is open. Cancel has
// to write the old values back, whereas the close box simply leaves the new ones.
TEST_F(DeviceDialogs, RamCancelRestoresTheThreeKeysAndTheCloseBoxKeepsThem)
{
    resource_set_value("RAMInitStartValue", 0);
    resource_set_value("RAMInitValueInvert", 64);
    resource_set_value("RAMInitPatternInvert", 0);
    // Cancel must come first: it restores 0, 64 and 0, which the second pass starts from. The
    // other way round, the second pass would find 2 instead of the expected 64.
    for (const bool cancel : {true, false}) {
        HWND dialog = nullptr;
        std::string before;
        std::string after;
        run_as_user({wait_for("RAM Settings", &dialog),
                     [&] {
                         before = item_text(dialog, IDC_RAM_PREVIEW);
                         EXPECT_EQ(chosen(dialog, IDC_RAM_VALUE_INVERT), "64");
                         // These are list positions, not values: position 1 of the start list is
                         // 255, and in the invert lists position 2 is 2 and position 11 is 1024.
                         choose(dialog, IDC_RAM_START, 1);
                         choose(dialog, IDC_RAM_VALUE_INVERT, 2);
                         choose(dialog, IDC_RAM_PATTERN_INVERT, 11);
                         EXPECT_EQ(get("RAMInitStartValue"), 255);
                         EXPECT_EQ(get("RAMInitValueInvert"), 2);
                         EXPECT_EQ(get("RAMInitPatternInvert"), 1024);
                         after = item_text(dialog, IDC_RAM_PREVIEW);
                         if (cancel) {
                             click(dialog, IDCANCEL);
                         } else {
                             // The close box is used as a click on it would, because the standard
                             // dialog handling turns a close into Cancel, and here the two must
                             // have different results.
                             PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                         }
                         return true;
                     }},
                    [] { ramdlg_open(nullptr); });
        EXPECT_NE(before, after);
        EXPECT_NE(after.find("\r\n"), std::string::npos);
        EXPECT_EQ(get("RAMInitStartValue"), cancel ? 0 : 255) << cancel;
        EXPECT_EQ(get("RAMInitValueInvert"), cancel ? 64 : 2) << cancel;
        EXPECT_EQ(get("RAMInitPatternInvert"), cancel ? 0 : 1024) << cancel;
    }
}

// A delay of 3000 is not in the list, so 20000 is shown and OK writes it over the old value. The
// tuning of 5 is listed and comes back unchanged.
TEST_F(DeviceDialogs, DatasetteShowsAnUnlistedZeroGapAs20000AndOkStoresIt)
{
    resource_set_value("DatasetteZeroGapDelay", 3000);
    resource_set_value("DatasetteSpeedTuning", 5);
    resource_set_value("DatasetteResetWithCPU", 1);
    stores.clear();
    HWND dialog = nullptr;
    run_as_user({wait_for("Datasette Settings", &dialog),
                 [&] {
                     EXPECT_EQ(chosen(dialog, IDC_DATASETTE_ZERO_GAP), "20000");
                     EXPECT_EQ(chosen(dialog, IDC_DATASETTE_TUNING), "5");
                     EXPECT_TRUE(is_checked(dialog, IDC_DATASETTE_RESET));
                     click(dialog, IDOK);
                     return true;
                 }},
                [] { datasettedlg_open(nullptr); });
    EXPECT_EQ(stores, (std::vector<std::string>{"DatasetteResetWithCPU=1", "DatasetteSpeedTuning=5",
                                                "DatasetteZeroGapDelay=20000"}));
}

// The cases build on each other: "0", "1000000" and "abc" are refused and leave the 75 stored by
// the first case. No step does more than press OK, so the dialog must close on a refused entry
// too.
TEST_F(DeviceDialogs, CustomSpeedStoresOnlyOneTo999999)
{
    const struct {
        const char *typed;
        int speed;
    } cases[] = {{"75", 75}, {"0", 75}, {"1000000", 75}, {"abc", 75}, {"999999", 999999}};
    resource_set_value("Speed", 100);
    int previous = 100;
    for (const auto &c : cases) {
        HWND dialog = nullptr;
        std::string shown;
        run_as_user({wait_for("Custom speed", &dialog),
                     [&] {
                         shown = item_text(dialog, IDC_SPEED_VALUE);
                         SetDlgItemTextA(dialog, IDC_SPEED_VALUE, c.typed);
                         click(dialog, IDOK);
                         return true;
                     }},
                    [] { speeddlg_run(nullptr); });
        // The field opens with the speed left by the case before, 100 for the first one, so a
        // refused text must not reappear.
        EXPECT_EQ(shown, std::to_string(previous)) << c.typed;
        EXPECT_EQ(get("Speed"), c.speed) << c.typed;
        previous = c.speed;
    }
}

// A size of 300 is not listed and shows as "128 kB". Ticking the box unlocks the controls but
// stores nothing; the three stores come with OK, the enabling key first.
TEST_F(DeviceDialogs, ReuControlsFollowTheBoxAndOkStoresInOrder)
{
    resource_set_value("REUsize", 300);
    resource_set_value("REUfilename", "reu.img");
    stores.clear();
    HWND dialog = nullptr;
    run_as_user({wait_for("REU Settings", &dialog),
                 [&] {
                     EXPECT_EQ(chosen(dialog, IDC_REU_SIZE), "128 kB");
                     EXPECT_EQ(item_text(dialog, IDC_REU_FILE), "reu.img");
                     for (int control : {IDC_REU_SIZE, IDC_REU_FILE, IDC_REU_BROWSE}) {
                         EXPECT_FALSE(enabled(dialog, control)) << control;
                     }
                     tick_box(dialog, IDC_REU_ENABLE);
                     for (int control : {IDC_REU_SIZE, IDC_REU_FILE, IDC_REU_BROWSE}) {
                         EXPECT_TRUE(enabled(dialog, control)) << control;
                     }
                     // The sizes double from 128 kB at position 0, so position 7 is 128 * 128 =
                     // 16384 kB.
                     choose(dialog, IDC_REU_SIZE, 7);
                     click(dialog, IDOK);
                     return true;
                 }},
                [] { reudlg_open(nullptr); });
    EXPECT_EQ(stores, (std::vector<std::string>{"REU=1", "REUsize=16384", "REUfilename=reu.img"}));
}

// The size is cylinders * heads * sectors of 512 bytes: 1024 * 16 * 63 = 1032192 sectors, or
// 516096 KB. Entry 0 of the sectors list stands for 0, which makes the product 0.
TEST_F(DeviceDialogs, IdeShowsTheGeometrysSizeAndLocksItsListsWhileAutodetecting)
{
    resource_set_value("IDE64Cylinders", 1024);
    resource_set_value("IDE64Heads", 16);
    resource_set_value("IDE64Sectors", 63);
    resource_set_value("IDE64Image", "hd.hdd");
    stores.clear();
    HWND dialog = nullptr;
    std::string full;
    std::string empty;
    run_as_user({wait_for("IDE64 Settings", &dialog),
                 [&] {
                     full = item_text(dialog, IDC_IDE64_SIZE);
                     EXPECT_TRUE(enabled(dialog, IDC_IDE64_CYLINDERS));
                     choose(dialog, IDC_IDE64_SECTORS, 0);
                     empty = item_text(dialog, IDC_IDE64_SIZE);
                     tick_box(dialog, IDC_IDE64_AUTODETECT);
                     EXPECT_FALSE(enabled(dialog, IDC_IDE64_CYLINDERS));
                     EXPECT_FALSE(enabled(dialog, IDC_IDE64_SECTORS));
                     // Locked lists are still stored: OK writes the geometry as last shown,
                     // including the 0 sectors, along with the autodetect flag.
                     click(dialog, IDOK);
                     return true;
                 }},
                [] { ide64dlg_open(nullptr); });
    EXPECT_EQ(full, "Total size: 516096KB");
    EXPECT_EQ(empty, "Total size: 0KB");
    EXPECT_EQ(stores,
              (std::vector<std::string>{"IDE64Image=hd.hdd", "IDE64AutodetectSize=1",
                                        "IDE64Cylinders=1024", "IDE64Heads=16", "IDE64Sectors=0"}));
}

// ETHERNET_DISABLED set to 1 leads to a message box in place of the settings dialog.
// ETHERNET_ACTIVE is set as well, so that a dialog switching it off would show in the log.
TEST_F(DeviceDialogs, EthernetWithoutPacketCaptureTellsTheUserAndChangesNoKey)
{
    resource_set_value("ETHERNET_DISABLED", 1);
    resource_set_value("ETHERNET_ACTIVE", 1);
    stores.clear();
    HWND box = nullptr;
    std::string text;
    run_as_user({wait_for("TFE/RR-Net support", &box),
                 [&] {
                     text = static_texts(box);
                     // The texts are read first, as the box and its controls are gone once it
                     // handles the OK. Posting lets this step return before that happens.
                     PostMessageA(box, WM_COMMAND, IDOK, 0);
                     return true;
                 }},
                [] { ethdlg_open(nullptr); });
    // Only a part is searched for, because static_texts joins the texts of all static controls
    // without a separator.
    EXPECT_NE(text.find("TFE/RR-Net support is not available on your system,"), std::string::npos)
        << text;
    EXPECT_TRUE(stores.empty());
    EXPECT_EQ(find_window("Ethernet Settings"), nullptr);
}

// ETHERNET_AS_RR alone is enough to show "RR Net", although ETHERNET_ACTIVE is still 0. Mode 0
// locks the interface field; mode 1 unlocks it and is stored as active without RR, so the old flag
// has to be cleared explicitly.
TEST_F(DeviceDialogs, EthernetOkStoresTheModeAndTheTypedInterface)
{
    resource_set_value("ETHERNET_AS_RR", 1);
    stores.clear();
    HWND dialog = nullptr;
    run_as_user({wait_for("Ethernet Settings", &dialog),
                 [&] {
                     EXPECT_EQ(chosen(dialog, IDC_ETH_MODE), "RR Net");
                     EXPECT_TRUE(enabled(dialog, IDC_ETH_INTERFACE));
                     choose(dialog, IDC_ETH_MODE, 0);
                     EXPECT_FALSE(enabled(dialog, IDC_ETH_INTERFACE));
                     choose(dialog, IDC_ETH_MODE, 1);
                     SetDlgItemTextA(dialog, IDC_ETH_INTERFACE, "eth9");
                     click(dialog, IDOK);
                     return true;
                 }},
                [] { ethdlg_open(nullptr); });
    EXPECT_EQ(stores, (std::vector<std::string>{"ETHERNET_ACTIVE=1", "ETHERNET_AS_RR=0",
                                                "ETHERNET_INTERFACE=eth9"}));
}

}  // namespace
