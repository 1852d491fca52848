// The CatWeasel MK3 driver's device files, opened and controlled through the
// Win32 file calls.

#include "services/catweasel.h"

#include <windows.h>

#include <cstdlib>

namespace {

// Wraps opening, controlling and closing a device, plus exit registration, in plain functions, and
// hands them out as one constant table of calls.
catweasel_handle open_device(const char *name)
{
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? CATWEASEL_NO_DEVICE : reinterpret_cast<catweasel_handle>(h);
}

int control_device(catweasel_handle device, uint32_t code, const void *input, uint32_t input_size,
                   void *output, uint32_t output_size)
{
    // With no OVERLAPPED argument, DeviceIoControl needs somewhere to store the byte count, even
    // though the count is dropped here.
    DWORD returned = 0;
    return DeviceIoControl(reinterpret_cast<HANDLE>(device), code, const_cast<void *>(input),
                           input_size, output, output_size, &returned, nullptr)
               ? 1
               : 0;
}

void close_device(catweasel_handle device) { CloseHandle(reinterpret_cast<HANDLE>(device)); }

// Zero means success here, as atexit defines it, whereas control_device returns 1 for success.
int register_exit_hook(void (*hook)()) { return std::atexit(hook); }

const catweasel_host host_calls = {open_device, control_device, close_device, register_exit_hook};

}  // namespace

const catweasel_host &catweasel_host_calls() { return host_calls; }
