// The input layer on the host's own DirectInput, and its set-up and release
// on fed devices.
#include "win32/hostinput.h"

#include <gtest/gtest.h>

#include "support/fake_inputsource.h"
#include "win32/hostjoy.h"
#include "win32/hostmouse.h"

namespace {

class HostInputSystem : public HostInputSettingsFixture {
protected:
    // Releases the input layer before the registry that holds its keys. A test that ran to its end
    // has already shut the layer down, so this is then a second call.
    void TearDown() override
    {
        hostinput_shutdown();
        resource_free_registry();
        MainTimingFixture::TearDown();
    }
};

// Wine's DirectInput 5 exists, has a mouse and no game controllers.
TEST_F(HostInputSystem, DirectInputOfTheHost)
{
    // The second round shows that a shutdown leaves nothing behind that stops the layer from
    // coming up again.
    for (int round = 0; round < 2; round++) {
        // No explicit start is needed: applying the defaults is enough to bring the layer up.
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        EXPECT_TRUE(hostinput_initialised()) << "round " << round;
        EXPECT_TRUE(hostinput_have_dinput()) << "round " << round;
        EXPECT_EQ(hostinput_version(), DWORD(0x0500));
        EXPECT_TRUE(hostjoy_device_names().empty());
        EXPECT_TRUE(hostmouse_present());
        int value = -1;
        // Device 4 would be the first controller. With none attached the setter still reports
        // success, but the stored value stays 0.
        EXPECT_EQ(resource_set_value("JoyDevice1", 4), 0);
        ASSERT_EQ(resource_get_value("JoyDevice1", &value), 0);
        EXPECT_EQ(value, 0);
        hostjoy_update();
        hostmouse_update();
        hostinput_shutdown();
        EXPECT_FALSE(hostinput_initialised());
        EXPECT_FALSE(hostmouse_present());
    }
}

class HostInputSetUp : public HostInputFixture {};

TEST_F(HostInputSetUp, StartsOnceAndReleasesEverything)
{
    source.attached.push_back(make_controller("Pad A", 2, 1));
    source.attached.push_back(make_controller("Pad B", 2, 2));
    start();
    EXPECT_EQ(source.created, std::vector<DWORD>{0x0500});
    hostinput_start();
    EXPECT_EQ(source.created.size(), 1u) << "a started layer is not set up again";
    set("JoyDevice1", 4);
    set("JoyDevice2", 5);
    // Pad A is device 4 and Pad B device 5, each opened by its port's key.
    EXPECT_EQ(source.live_devices, 3);  // two controllers and the mouse

    hostinput_shutdown();
    EXPECT_EQ(source.live_devices, 0);
    EXPECT_FALSE(source.exists);
    EXPECT_TRUE(hostjoy_device_names().empty());
    // The keys stay; their controllers are gone until set again.
    EXPECT_EQ(get("JoyDevice1"), 4);
    hostjoy_update();

    // Started again, the controllers are listed anew and open again.
    source.attached.pop_back();
    // Pad B was taken away, so only number 4 has a controller behind it now.
    hostinput_start();
    EXPECT_EQ(source.created.size(), 2u);
    EXPECT_EQ(hostjoy_device_names(), std::vector<std::string>{"Pad A"});
    set("JoyDevice1", 4);
    // The far end of the Y range, 65535, reads as down.
    source.attached[0].state.lY = 65535;
    hostjoy_update();
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_DOWN);
    set("JoyDevice2", 5);
    EXPECT_EQ(get("JoyDevice2"), 5) << "kept from before: its controller is gone";
    // Pad A and the mouse; the key that still says 5 opened nothing.
    EXPECT_EQ(source.live_devices, 2);
}

TEST_F(HostInputSetUp, Version3WithoutDirectInputKeepsTheMultimediaJoysticks)
{
    // The "old version" answer to 5 leads to a second attempt with 3, which fails too. The layer
    // still reports version 3, and device numbers from 4 then mean multimedia joysticks.
    source.answer_version_5 = DIERR_OLDDIRECTINPUTVERSION;
    source.answer_version_3 = E_FAIL;
    source.plug_multimedia(0);
    start();
    EXPECT_EQ(hostinput_version(), DWORD(0x0300));
    EXPECT_FALSE(hostinput_have_dinput());
    EXPECT_FALSE(hostmouse_present());
    set("JoyDevice2", 4);
    EXPECT_EQ(get("JoyDevice2"), 4);
    source.mm_info[0].dwYpos = 0;
    hostjoy_update();
    EXPECT_EQ(joystick_port_get(2), JOYSTICK_UP);
    // Without DirectInput the call must return without opening a panel.
    hostjoy_run_control_panel(nullptr);
    EXPECT_EQ(source.control_panels, 0);
}

}  // namespace
