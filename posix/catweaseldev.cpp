// The native build has no CatWeasel MK3 driver: no device is ever found, so
// nothing else is ever called.

#include "services/catweasel.h"

#include <cstdlib>

namespace {

catweasel_handle open_device(const char *) { return CATWEASEL_NO_DEVICE; }

int control_device(catweasel_handle, uint32_t, const void *, uint32_t, void *, uint32_t)
{
    return 0;
}

void close_device(catweasel_handle) {}

int register_exit_hook(void (*hook)()) { return std::atexit(hook); }

const catweasel_host host_calls = {open_device, control_device, close_device, register_exit_hook};

}  // namespace

const catweasel_host &catweasel_host_calls() { return host_calls; }
