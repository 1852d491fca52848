// Stand-in host devices for the Windows input layer: game controllers,
// multimedia joysticks and a mouse whose states a test sets, behaving as
// DirectInput does where the layer depends on it (no state while not
// acquired, no new cooperative level while acquired, lost input), and a
// fixture that brings the control ports and the layer up on them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "c64/joystick.h"
#include "core/cmdline.h"
#include "core/resources.h"
#include "services/platform.h"
#include "support/input_fixture.h"
#include "win32/hostinput.h"
#include "win32/hostjoy.h"
#include "win32/hostkbd.h"
#include "win32/hostmouse.h"
#include "win32/inputsource.h"

// Answers the input layer's device calls from plain fields that a test sets and reads back, with
// no real hardware involved. The source holds the controller list, the mouse record and the
// multimedia joystick arrays; the device objects it hands out keep only a reference to it, so a
// change a test makes is seen on the next read. Constructors and destructors of the devices keep
// live counts, which are checked when the source is released and again at fixture teardown. The
// fixture installs its source first, lets start() bring the layer up, and takes everything down in
// reverse dependency order.
struct fake_controller {
    GUID instance{};
    std::string name;
    std::vector<inputsource_object> axes;
    std::vector<inputsource_object> buttons;
    DIJOYSTATE state{};
    HRESULT read_result = DI_OK;
    // Ranges by data offset (DIPH_BYOFFSET) and by type identifier (DIPH_BYID).
    std::map<DWORD, std::pair<LONG, LONG>> offset_ranges;
    std::map<DWORD, std::pair<LONG, LONG>> id_ranges;
};

// A controller of the usual kind: X and Y from 0 to 65535, a Z axis, and
// the given number of buttons at the standard joystick state's offsets.
inline fake_controller make_controller(const std::string &name, int buttons, BYTE guid_tag)
{
    fake_controller c;
    // Only Data1 differs between controllers, so two made with the same tag compare equal and the
    // second can't be opened.
    c.instance.Data1 = 0x7A500000u + guid_tag;
    c.name = name;
    c.axes = {{DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), "X Axis", DIJOFS_X},
              {DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1), "Y Axis", DIJOFS_Y},
              {DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(2), "Z Axis", DIJOFS_Z}};
    for (int i = 0; i < buttons; i++) {
        c.buttons.push_back({DWORD(DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i)),
                             "Button " + std::to_string(i), DWORD(DIJOFS_BUTTON(i))});
    }
    // X and Y have ranges by offset only and Z by type identifier only; asking the other way gives
    // DIERR_OBJECTNOTFOUND.
    c.offset_ranges[DIJOFS_X] = {0, 65535};
    c.offset_ranges[DIJOFS_Y] = {0, 65535};
    c.id_ranges[c.axes[2].type] = {0, 65535};
    // Half of 65535, rounded down, so both axes start centred. The Z axis stays at 0.
    c.state.lX = c.state.lY = 32767;
    return c;
}

// Kept in the source, not in the device, so what a test set or wants to check outlives the device.
struct fake_mouse_record {
    HRESULT format_result = DI_OK;
    HRESULT cooperative_result = DI_OK;
    bool acquired = false;
    bool lost = false;
    int cooperative_calls = 0;
    HWND window = nullptr;
    DWORD flags = 0;
    std::deque<inputsource_mouse_state> moves;
    BYTE buttons[2] = {0, 0};
    HRESULT other_error = DI_OK;
};

class fake_inputsource final : public inputsource {
public:
    HRESULT answer_version_5 = DI_OK;
    HRESULT answer_version_3 = DI_OK;
    std::vector<DWORD> created;
    bool exists = false;
    bool mouse_creatable = true;
    std::vector<fake_controller> attached;
    fake_mouse_record mouse;
    // Devices created and not yet released.
    int live_devices = 0;
    int live_controllers = 0;
    int opened_controllers = 0;
    int control_panels = 0;
    // Multimedia joysticks 1 and 2.
    JOYINFOEX mm_info[2]{};
    JOYCAPSA mm_caps[2]{};
    MMRESULT mm_result[2] = {JOYERR_UNPLUGGED, JOYERR_UNPLUGGED};
    DWORD mm_flags_asked[2] = {0, 0};

    HRESULT create(HINSTANCE instance, DWORD version) override
    {
        created.push_back(version);
        // Version 0x0500 has its own answer and any other version takes the second one, so a test
        // can refuse the first and accept the fallback.
        const HRESULT answer = version == 0x0500 ? answer_version_5 : answer_version_3;
        // Follows the latest attempt: a failed create leaves this false, and create_mouse() then
        // returns null.
        exists = SUCCEEDED(answer);
        return answer;
    }
    void release() override
    {
        EXPECT_EQ(live_devices, 0) << "DirectInput released before its devices";
        exists = false;
    }
    std::vector<inputsource_controller_info> controllers() override
    {
        std::vector<inputsource_controller_info> list;
        for (const fake_controller &c : attached) {
            list.push_back({c.instance, c.name});
        }
        return list;
    }
    std::unique_ptr<inputsource_controller> open_controller(const GUID &instance, HWND) override;
    std::unique_ptr<inputsource_mouse> create_mouse() override;
    HRESULT run_control_panel(HWND) override
    {
        control_panels++;
        return DI_OK;
    }
    MMRESULT joystick_position(UINT id, JOYINFOEX *info) override
    {
        // Ids count from 0 here and index the two-element arrays, so this check must come before
        // any access.
        if (id > 1) {
            return JOYERR_PARMS;
        }
        // Noted even when the joystick is unplugged, so a test can see what was asked for.
        mm_flags_asked[id] = info->dwFlags;
        if (mm_result[id] == JOYERR_NOERROR) {
            const DWORD flags = info->dwFlags;
            *info = mm_info[id];
            // The copy above overwrites the caller's size and flags with the test's values,
            // usually zero, so both are put back.
            info->dwSize = sizeof *info;
            info->dwFlags = flags;
        }
        return mm_result[id];
    }
    MMRESULT joystick_caps(UINT id, JOYCAPSA *caps) override
    {
        if (id > 1) {
            return JOYERR_PARMS;
        }
        *caps = mm_caps[id];
        // The capabilities are copied even when this is an error; only the result tells the caller
        // whether to use them.
        return mm_result[id];
    }

    // A multimedia joystick with X and Y from 0 to 65535, centred.
    void plug_multimedia(int id)
    {
        mm_result[id] = JOYERR_NOERROR;
        // The minimums stay 0 from the arrays' initialisation.
        mm_caps[id].wXmax = mm_caps[id].wYmax = 65535;
        mm_info[id].dwXpos = mm_info[id].dwYpos = 32767;
    }
};

class fake_controller_device final : public inputsource_controller {
public:
    // Holds an index, not a pointer, so growing the attached list doesn't leave it dangling.
    // Entries at or before the index must not be removed while the device is open.
    fake_controller_device(fake_inputsource &source, std::size_t index)
        : source_(source), index_(index)
    {
        source_.live_devices++;
        source_.live_controllers++;
    }
    ~fake_controller_device() override
    {
        source_.live_devices--;
        source_.live_controllers--;
    }
    HRESULT acquire() override { return DI_OK; }
    HRESULT unacquire() override { return DI_OK; }
    std::vector<inputsource_object> objects(DWORD kind) override
    {
        // Any kind other than DIDFT_AXIS gets the buttons.
        return kind == DIDFT_AXIS ? attached().axes : attached().buttons;
    }
    HRESULT read(DIJOYSTATE *state) override
    {
        // On failure the caller's state is left as it was.
        if (SUCCEEDED(attached().read_result)) {
            *state = attached().state;
        }
        return attached().read_result;
    }
    HRESULT range(DWORD how, DWORD object, LONG *minimum, LONG *maximum) override
    {
        const auto &ranges = how == DIPH_BYOFFSET ? attached().offset_ranges : attached().id_ranges;
        const auto found = ranges.find(object);
        if (found == ranges.end()) {
            return DIERR_OBJECTNOTFOUND;
        }
        *minimum = found->second.first;
        *maximum = found->second.second;
        return DI_OK;
    }

private:
    fake_controller &attached() { return source_.attached[index_]; }
    fake_inputsource &source_;
    std::size_t index_;
};

class fake_mouse_device final : public inputsource_mouse {
public:
    explicit fake_mouse_device(fake_inputsource &source) : source_(source)
    {
        source_.live_devices++;
    }
    ~fake_mouse_device() override
    {
        source_.live_devices--;
        // A device created later starts unacquired, while a pending loss and queued moves stay in
        // the record.
        record().acquired = false;
    }
    HRESULT acquire() override
    {
        record().acquired = true;
        // Acquiring is the one thing here that ends a loss; until then each read reports lost
        // input again.
        record().lost = false;
        return DI_OK;
    }
    HRESULT unacquire() override
    {
        const bool was = record().acquired;
        record().acquired = false;
        // DI_NOEFFECT is a success code, so SUCCEEDED() holds for a repeated unacquire as well.
        return was ? DI_OK : DI_NOEFFECT;
    }
    HRESULT set_data_format() override { return record().format_result; }
    HRESULT set_cooperative_level(HWND window, DWORD flags) override
    {
        // Counted before the checks, so refused calls show up too.
        record().cooperative_calls++;
        if (record().acquired) {
            return DIERR_ACQUIRED;
        }
        if (FAILED(record().cooperative_result)) {
            return record().cooperative_result;
        }
        // Window and flags change only when the call succeeds, so they show the level in force.
        record().window = window;
        record().flags = flags;
        return DI_OK;
    }
    HRESULT read(inputsource_mouse_state *state) override
    {
        fake_mouse_record &m = record();
        // Loss is tested first and drops the acquisition, so a lost mouse answers DIERR_INPUTLOST
        // and not DIERR_NOTACQUIRED.
        if (m.lost) {
            m.acquired = false;
            return DIERR_INPUTLOST;
        }
        if (!m.acquired) {
            return DIERR_NOTACQUIRED;
        }
        // Reported only while acquired, and no queued move is used up by it.
        if (FAILED(m.other_error)) {
            return m.other_error;
        }
        inputsource_mouse_state s{};
        // Each successful read takes one queued move. With two queued, the third read reports no
        // movement.
        if (!m.moves.empty()) {
            s = m.moves.front();
            m.moves.pop_front();
        }
        // Buttons come from the record and replace whatever the queued move held, so they stay
        // pressed across reads until the test changes them.
        s.buttons[0] = m.buttons[0];
        s.buttons[1] = m.buttons[1];
        *state = s;
        return DI_OK;
    }

private:
    fake_mouse_record &record() { return source_.mouse; }
    fake_inputsource &source_;
};

inline std::unique_ptr<inputsource_controller>
fake_inputsource::open_controller(const GUID &instance, HWND)
{
    // The first match wins, and its position ties the device to that entry.
    for (std::size_t i = 0; i < attached.size(); i++) {
        if (IsEqualGUID(attached[i].instance, instance)) {
            opened_controllers++;
            return std::make_unique<fake_controller_device>(*this, i);
        }
    }
    return nullptr;
}

inline std::unique_ptr<inputsource_mouse> fake_inputsource::create_mouse()
{
    // Needs an earlier successful create(), besides the test's own switch.
    if (!exists || !mouse_creatable) {
        return nullptr;
    }
    return std::make_unique<fake_mouse_device>(*this);
}

// "Mouse" and the host joystick settings registered, and the input layer
// set to its source: the host's own DirectInput unless a fixture names one.
class HostInputSettingsFixture : public MainTimingFixture {
protected:
    virtual inputsource *layer_source() { return nullptr; }

    void SetUp() override
    {
        MainTimingFixture::SetUp();
        // The registry has to exist before the two calls below add their settings to it.
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(mouse_resources_init(), 0);
        ASSERT_EQ(hostjoy_register_settings(), 0);
        hostinput_set_source(layer_source());
    }
};

// The control ports, "Mouse" and the host joystick keys on a fake source.
// A test sets up the source, then calls start(): the factory values bring
// the layer up as the program's start does.
class HostInputFixture : public HostInputSettingsFixture {
protected:
    // SetUp() runs after construction, so the base's virtual call reaches this override and the
    // member is already built.
    inputsource *layer_source() override { return &source; }

    // The order matters: the ports stop while the alarm context still exists, the layer shuts down
    // before the device checks, and the source pointer is cleared before the member it points to
    // is destroyed with the fixture.
    void TearDown() override
    {
        // A test that never called start() has no joystick set-up to undo.
        if (started) {
            joystick_shutdown();
        }
        hostinput_shutdown();
        EXPECT_EQ(source.live_devices, 0) << "devices left after shutdown";
        EXPECT_FALSE(source.exists) << "DirectInput left after shutdown";
        hostinput_set_window_active(0);
        hostinput_set_input_window(nullptr);
        resource_free_registry();
        hostinput_set_source(nullptr);
        MainTimingFixture::TearDown();
    }

    void start()
    {
        // A failure here returns before the flag is set, so teardown skips the joystick shutdown.
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        joystick_init();
        started = true;
    }

    static int get(const char *name)
    {
        // Gives a failed lookup a fixed, unlikely value instead of an uninitialised one.
        int value = -12345;
        EXPECT_EQ(resource_get_value(name, &value), 0) << name;
        return value;
    }

    static void set(const char *name, int value)
    {
        EXPECT_EQ(resource_set_value(name, value), 0) << name;
    }

    // Lets the port's delayed change become live.
    static void settle() { run_cycles(0x4000); }

    fake_inputsource source;
    bool started = false;
};
