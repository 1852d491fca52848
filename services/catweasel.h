// The host calls behind the CatWeasel MK3 back end: the driver's device
// files and device I/O control, and the program's exit hook. The Windows
// program opens the files with CreateFile (win32/catweaseldev.cpp); the
// native build finds no device (posix/catweaseldev.cpp). A test replaces the
// calls to play the card.
#pragma once

#include <cstdint>

using catweasel_handle = intptr_t;
inline constexpr catweasel_handle CATWEASEL_NO_DEVICE = -1;

struct catweasel_host {
    // An existing device file opened for reading, shared for reading and
    // writing; CATWEASEL_NO_DEVICE when there is none.
    catweasel_handle (*open)(const char *name);
    // A device I/O control with its input and output buffers; 0 on failure.
    int (*control)(catweasel_handle device, uint32_t code, const void *input, uint32_t input_size,
                   void *output, uint32_t output_size);
    void (*close)(catweasel_handle device);
    // Runs the hook when the program exits; 0 on success.
    int (*at_exit)(void (*hook)());
};

// The host's own calls.
const catweasel_host &catweasel_host_calls();
// Replaces the calls; nullptr restores the host's own. The exit hook counts
// as not yet registered with the new calls.
void catweasel_set_host(const catweasel_host *host);
