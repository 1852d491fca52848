// DirectInput (version 5, or 3 on systems that have only that) and the
// multimedia joystick calls, as the input layer's device source.
#include "win32/inputsource.h"

namespace {

// COM objects are reference counted, so the smart pointer gives its reference back with Release
// and must not delete the object.
template <class T>
struct com_release {
    void operator()(T *object) const
    {
        if (object != nullptr) {
            object->Release();
        }
    }
};
template <class T>
using com_ptr = std::unique_ptr<T, com_release<T>>;

// Relative X and Y, then the first two buttons: the 1351 needs no more.
DIOBJECTDATAFORMAT mouse_objects[] = {
    {&GUID_XAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_YAxis, 4, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {nullptr, 8, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, 9, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
};
// The object offsets 0, 4, 8 and 9 match x, y, buttons[0] and buttons[1] of
// inputsource_mouse_state, and the data size must equal the size passed to GetDeviceState.
// Relative axes report motion since the last read, which is why hostmouse_update adds the values
// up.
DIDATAFORMAT mouse_format = {
    sizeof(DIDATAFORMAT),
    sizeof(DIOBJECTDATAFORMAT),
    DIDF_RELAXIS,
    sizeof(inputsource_mouse_state),
    sizeof mouse_objects / sizeof mouse_objects[0],
    mouse_objects,
};

// Runs inside EnumObjects, so the caller's list is still alive. The name is copied into a string
// because DirectInput's structure is only good during the callback.
BOOL CALLBACK add_object(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID list)
{
    static_cast<std::vector<inputsource_object> *>(list)->push_back(
        {object->dwType, object->tszName, object->dwOfs});
    return DIENUM_CONTINUE;
}

BOOL CALLBACK add_controller(LPCDIDEVICEINSTANCEA device, LPVOID list)
{
    static_cast<std::vector<inputsource_controller_info> *>(list)->push_back(
        {device->guidInstance, device->tszInstanceName});
    return DIENUM_CONTINUE;
}

// Takes over one reference to each of the two interfaces, which belong to the same device, and
// releases both when destroyed.
class dinput_controller final : public inputsource_controller {
public:
    dinput_controller(IDirectInputDeviceA *device, IDirectInputDevice2A *polling)
        : device_(device), polling_(polling)
    {
    }
    HRESULT acquire() override { return device_->Acquire(); }
    HRESULT unacquire() override { return device_->Unacquire(); }
    std::vector<inputsource_object> objects(DWORD kind) override
    {
        std::vector<inputsource_object> list;
        device_->EnumObjects(add_object, &list, kind);
        return list;
    }
    HRESULT read(DIJOYSTATE *state) override
    {
        // Devices that need no polling answer DI_NOEFFECT; the state is read anyway.
        polling_->Poll();
        return device_->GetDeviceState(sizeof *state, state);
    }
    // Both outputs stay untouched when the property cannot be read, so the caller has to check the
    // result first.
    HRESULT range(DWORD how, DWORD object, LONG *minimum, LONG *maximum) override
    {
        DIPROPRANGE property{};
        // DirectInput checks both sizes: dwSize covers the whole range structure, dwHeaderSize
        // only the header it starts with.
        property.diph.dwSize = sizeof property;
        property.diph.dwHeaderSize = sizeof property.diph;
        property.diph.dwObj = object;
        property.diph.dwHow = how;
        const HRESULT result = device_->GetProperty(DIPROP_RANGE, &property.diph);
        if (SUCCEEDED(result)) {
            *minimum = property.lMin;
            *maximum = property.lMax;
        }
        return result;
    }

private:
    // Released in reverse order: the polling interface first.
    com_ptr<IDirectInputDeviceA> device_;
    com_ptr<IDirectInputDevice2A> polling_;
};

class dinput_mouse final : public inputsource_mouse {
public:
    explicit dinput_mouse(IDirectInputDeviceA *device) : device_(device) {}
    HRESULT acquire() override { return device_->Acquire(); }
    HRESULT unacquire() override { return device_->Unacquire(); }
    HRESULT set_data_format() override { return device_->SetDataFormat(&mouse_format); }
    HRESULT set_cooperative_level(HWND window, DWORD flags) override
    {
        return device_->SetCooperativeLevel(window, flags);
    }
    // Reading uses up the motion: the next call reports only what the mouse moved since this one.
    HRESULT read(inputsource_mouse_state *state) override
    {
        return device_->GetDeviceState(sizeof *state, state);
    }

private:
    com_ptr<IDirectInputDeviceA> device_;
};

class system_source final : public inputsource {
public:
    HRESULT create(HINSTANCE instance, DWORD version) override
    {
        // The old object goes first, so after a failed call there is none at all: controllers() is
        // then empty and the open and create methods return nullptr.
        release();
        IDirectInputA *object = nullptr;
        const HRESULT result = DirectInputCreateA(instance, version, &object, nullptr);
        if (SUCCEEDED(result)) {
            dinput_.reset(object);
        }
        return result;
    }
    void release() override { dinput_.reset(); }
    std::vector<inputsource_controller_info> controllers() override
    {
        std::vector<inputsource_controller_info> list;
        if (dinput_) {
            dinput_->EnumDevices(DIDEVTYPE_JOYSTICK, add_controller, &list, DIEDFL_ATTACHEDONLY);
        }
        return list;
    }
    std::unique_ptr<inputsource_controller> open_controller(const GUID &instance,
                                                            HWND window) override
    {
        if (!dinput_) {
            return nullptr;
        }
        IDirectInputDeviceA *device = nullptr;
        if (FAILED(dinput_->CreateDevice(instance, &device, nullptr))) {
            return nullptr;
        }
        void *polling = nullptr;
        // CreateDevice hands out the base interface, but Poll belongs to the second version. A
        // successful query adds a reference of its own; after a failed one only the base reference
        // is left to release.
        if (FAILED(device->QueryInterface(IID_IDirectInputDevice2A, &polling))) {
            device->Release();
            return nullptr;
        }
        device->SetDataFormat(&c_dfDIJoystick);
        // Non-exclusive background access lets the controller be read while another window is in
        // front, and leaves it usable by other programs.
        device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        return std::make_unique<dinput_controller>(device,
                                                   static_cast<IDirectInputDevice2A *>(polling));
    }
    // The mouse comes back without data format or cooperative level. The caller sets the format
    // before hostmouse_attach, and hostmouse_mode_changed sets the level before acquiring.
    std::unique_ptr<inputsource_mouse> create_mouse() override
    {
        if (!dinput_) {
            return nullptr;
        }
        IDirectInputDeviceA *device = nullptr;
        if (FAILED(dinput_->CreateDevice(GUID_SysMouse, &device, nullptr))) {
            return nullptr;
        }
        return std::make_unique<dinput_mouse>(device);
    }
    HRESULT run_control_panel(HWND window) override
    {
        return dinput_ ? dinput_->RunControlPanel(window, 0) : E_FAIL;
    }
    // The multimedia calls do not go through dinput_, so they work even when no DirectInput object
    // could be created.
    MMRESULT joystick_position(UINT id, JOYINFOEX *info) override { return joyGetPosEx(id, info); }
    MMRESULT joystick_caps(UINT id, JOYCAPSA *caps) override
    {
        return joyGetDevCapsA(id, caps, sizeof *caps);
    }

private:
    com_ptr<IDirectInputA> dinput_;
};

}  // namespace

inputsource &inputsource_system()
{
    // Never destroyed: hostinput_shutdown may run from an exit handler after
    // static objects are gone, and still has to release DirectInput.
    static system_source *source = new system_source;
    return *source;
}
