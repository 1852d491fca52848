// A cable library of our own for the tests: one drive that holds the file
// "P" (the bytes of "HELLO"), served the way the KERNAL's LOAD asks for it.
// Every call is logged. Built in a variant without cbm_reset
// (STANDIN_LACKS_cbm_reset).

#include <cstddef>
#include <cstdint>

#include "standin_log.h"

using CBM_FILE = intptr_t;

namespace {

const uint8_t file_p[] = {'H', 'E', 'L', 'L', 'O'};

// The channel whose name is being written, the channels that hold "P", and
// the talking channel's read position.
int naming_channel = -1;
uint8_t name[16];
size_t name_length = 0;
bool holds_p[16];
int talking_channel = -1;
size_t read_position = 0;
int eoi = 0;

}  // namespace

STANDIN_EXPORT int cbm_driver_open(CBM_FILE *f, int port)
{
    standin_log("cbm_driver_open %d", port);
    *f = 0x5EED;
    return 0;
}

STANDIN_EXPORT void cbm_driver_close(CBM_FILE f) { standin_log("cbm_driver_close %lx", long(f)); }

STANDIN_EXPORT int cbm_listen(CBM_FILE, uint8_t device, uint8_t secondary)
{
    standin_log("cbm_listen %u %u", device, secondary);
    return 0;
}

STANDIN_EXPORT int cbm_talk(CBM_FILE, uint8_t device, uint8_t secondary)
{
    standin_log("cbm_talk %u %u", device, secondary);
    talking_channel = secondary & 0x0F;
    read_position = 0;
    eoi = 0;
    return 0;
}

STANDIN_EXPORT int cbm_open(CBM_FILE, uint8_t device, uint8_t secondary, const void *,
                            size_t length)
{
    standin_log("cbm_open %u %u %u", device, secondary, unsigned(length));
    naming_channel = secondary & 0x0F;
    name_length = 0;
    return 0;
}

STANDIN_EXPORT int cbm_close(CBM_FILE, uint8_t device, uint8_t secondary)
{
    standin_log("cbm_close %u %u", device, secondary);
    holds_p[secondary & 0x0F] = false;
    return 0;
}

STANDIN_EXPORT int cbm_raw_read(CBM_FILE, void *buffer, size_t count)
{
    if (count != 1 || talking_channel < 0 || !holds_p[talking_channel] ||
        read_position == sizeof file_p) {
        standin_log("cbm_raw_read none");
        return 0;
    }
    uint8_t byte = file_p[read_position++];
    eoi = read_position == sizeof file_p;
    *static_cast<uint8_t *>(buffer) = byte;
    standin_log("cbm_raw_read %02x", byte);
    return 1;
}

STANDIN_EXPORT int cbm_raw_write(CBM_FILE, const void *buffer, size_t count)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    standin_log("cbm_raw_write %02x", count > 0 ? bytes[0] : 0);
    for (size_t i = 0; i < count && naming_channel >= 0 && name_length < sizeof name; i++) {
        name[name_length++] = bytes[i];
    }
    return int(count);
}

// UNLISTEN ends an OPEN: the name written since becomes the channel's file.
STANDIN_EXPORT int cbm_unlisten(CBM_FILE)
{
    standin_log("cbm_unlisten");
    if (naming_channel >= 0) {
        holds_p[naming_channel] = name_length == 1 && name[0] == 'P';
        naming_channel = -1;
    }
    return 0;
}

STANDIN_EXPORT int cbm_untalk(CBM_FILE)
{
    standin_log("cbm_untalk");
    talking_channel = -1;
    return 0;
}

STANDIN_EXPORT int cbm_get_eoi(CBM_FILE)
{
    standin_log("cbm_get_eoi %d", eoi);
    return eoi;
}

#ifndef STANDIN_LACKS_cbm_reset
STANDIN_EXPORT int cbm_reset(CBM_FILE)
{
    standin_log("cbm_reset");
    return 0;
}
#endif
