// The host devices behind the Windows input layer: DirectInput with its game
// controllers and mouse, and the multimedia joysticks. The layer reaches them
// only through this interface, so a test can stand in for hardware its host
// lacks (Wine has no joysticks) and feed states of its own.
#pragma once

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0500
#endif

#include <windows.h>
#include <dinput.h>
#include <mmsystem.h>

#include <memory>
#include <string>
#include <vector>

// An axis or button of a game controller: its type identifier (DIDFT_ bits
// with the instance number), name and offset in the standard joystick state.
struct inputsource_object {
    DWORD type;
    std::string name;
    DWORD offset;
};

struct inputsource_controller_info {
    GUID instance;
    std::string name;
};

// The 12 bytes the mouse delivers: relative X and Y motion, then the first
// two buttons (bit 7 set while pressed) and two bytes of padding.
struct inputsource_mouse_state {
    LONG x;
    LONG y;
    BYTE buttons[4];
};
static_assert(sizeof(inputsource_mouse_state) == 12);

// A device of the DirectInput object; destroying it releases it.
class inputsource_device {
public:
    virtual ~inputsource_device() = default;
    virtual HRESULT acquire() = 0;
    virtual HRESULT unacquire() = 0;
};

// An opened game controller with the standard joystick data format.
class inputsource_controller : public inputsource_device {
public:
    // The axes (DIDFT_AXIS) or buttons (DIDFT_PSHBUTTON | DIDFT_TGLBUTTON),
    // in enumeration order.
    virtual std::vector<inputsource_object> objects(DWORD kind) = 0;
    // Polls the device, then reads its standard joystick state.
    virtual HRESULT read(DIJOYSTATE *state) = 0;
    // The range of an axis named by data offset (DIPH_BYOFFSET) or by type
    // identifier (DIPH_BYID).
    virtual HRESULT range(DWORD how, DWORD object, LONG *minimum, LONG *maximum) = 0;
};

class inputsource_mouse : public inputsource_device {
public:
    // The 12-byte format of inputsource_mouse_state.
    virtual HRESULT set_data_format() = 0;
    virtual HRESULT set_cooperative_level(HWND window, DWORD flags) = 0;
    virtual HRESULT read(inputsource_mouse_state *state) = 0;
};

class inputsource {
public:
    virtual ~inputsource() = default;
    // Creates the DirectInput object for an interface version (0x0500 or
    // 0x0300); DIERR_OLDDIRECTINPUTVERSION when the system has only an older one.
    virtual HRESULT create(HINSTANCE instance, DWORD version) = 0;
    // Releases the DirectInput object; its devices must be gone before.
    virtual void release() = 0;
    // The attached joystick-class devices, in enumeration order.
    virtual std::vector<inputsource_controller_info> controllers() = 0;
    // The controller with its polling interface, the standard joystick data
    // format and the cooperative level non-exclusive and background for the
    // window; nullptr when the device or its polling interface cannot be had.
    virtual std::unique_ptr<inputsource_controller> open_controller(const GUID &instance,
                                                                    HWND window) = 0;
    // The system mouse; nullptr when it cannot be created.
    virtual std::unique_ptr<inputsource_mouse> create_mouse() = 0;
    virtual HRESULT run_control_panel(HWND window) = 0;
    // Multimedia joysticks JOYSTICKID1 and JOYSTICKID2.
    virtual MMRESULT joystick_position(UINT id, JOYINFOEX *info) = 0;
    virtual MMRESULT joystick_caps(UINT id, JOYCAPSA *caps) = 0;
};

// The host's own DirectInput and multimedia joysticks.
inputsource &inputsource_system();
